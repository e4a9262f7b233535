// connection.cpp - the connection string "PORT,BAUD" and the port-name
// rules.
//
//   "COMn:"  (n = 1 .. 99, no leading zero) is the line its mapping names
//            (port_map.cpp: TOLV_COMn, then the user's and the system's
//            ports file), an absolute device path or a URL; without one,
//            /dev/ttyS(n-1).
//   URL      a network line (line_url.cpp): socket://HOST:PORT,
//            rfc2217://HOST:PORT, modbus-tcp://HOST[:PORT].
//   other    a device under /dev: letters, digits, '_', '-', '.' and '/',
//            with no ".." and no leading '/'  ("ttyUSB0", "pts/3").
// Anything else is refused before any device is touched.
#include <cstring>
#include <string>
#include <string_view>

#include "connection.h"

#include "baud.h"
#include "line_target.h"
#include "line_url.h"
#include "port_map.h"
#include "reasons.h"

namespace tolv {
namespace {

// The program's connection string has at most 19 characters; anything much
// longer is no port name.
constexpr std::size_t kMaxConnectionLength = 255;
constexpr int kFirstCom = 1;
constexpr int kLastCom = 99;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits only: no sign, no blanks, at most 9 digits so that the
// value fits an int.
bool ParseDecimal(std::string_view text, int* value) {
    if (text.empty() || text.size() > 9) return false;
    int result = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        result = result * 10 + (c - '0');
    }
    *value = result;
    return true;
}

bool IsDeviceNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_' || c == '-' ||
           c == '.' || c == '/';
}

bool IsDeviceName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos) return false;
    for (char c : name)
        if (!IsDeviceNameChar(c)) return false;
    return true;
}

// An absolute path of printable characters, as long as a connection
// string may be.
bool IsDevicePath(std::string_view text) {
    if (text.empty() || text.front() != '/' || text.size() > kMaxConnectionLength) return false;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

}  // namespace

// "COM" n ":" with n from 1 to 99, written without a leading zero.
bool IsComName(std::string_view name, int* number) {
    if (name.size() < 5 || name.substr(0, 3) != "COM" || name.back() != ':') return false;
    std::string_view digits = name.substr(3, name.size() - 4);
    if (digits.size() > 2 || digits.front() == '0') return false;
    int n = 0;
    if (!ParseDecimal(digits, &n) || n < kFirstCom || n > kLastCom) return false;
    if (number != nullptr) *number = n;
    return true;
}

Status ParseMappedLine(std::string_view text, LineTarget* target) {
    if (LooksLikeUrl(text)) return ParseLineUrl(text, target);
    if (!IsDevicePath(text)) return Status::Fail(Reason::BadPortName);
    target->kind = LineKind::Local;
    target->device = std::string(text);
    return Status::Ok();
}

Status TargetForPort(std::string_view name, LineTarget* target, std::string* line) {
    *line = std::string(name);
    int number = 0;
    if (IsComName(name, &number)) return MapComName(number, target, line);
    if (LooksLikeUrl(name)) return ParseLineUrl(name, target);
    if (!IsDeviceName(name)) return Status::Fail(Reason::BadPortName);
    target->kind = LineKind::Local;
    target->device = "/dev/" + std::string(name);
    return Status::Ok();
}

Status ParseConnection(const char* text, Connection* out) {
    if (text == nullptr) return Status::Fail(Reason::BadConnection);
    std::string_view whole(text, strnlen(text, kMaxConnectionLength + 1));
    std::size_t comma = whole.rfind(',');
    if (whole.size() > kMaxConnectionLength || comma == std::string_view::npos)
        return Status::Fail(Reason::BadConnection);

    Connection result;
    result.port = std::string(whole.substr(0, comma));
    result.baudText = std::string(whole.substr(comma + 1));
    Status named = TargetForPort(whole.substr(0, comma), &result.target, &result.line);
    out->port = result.port;
    out->baudText = result.baudText;
    out->line = result.line;
    out->target.origin = result.target.origin;
    if (!named.ok()) return named;
    if (result.target.kind == LineKind::Local) result.device = result.target.device;
    if (!ParseDecimal(whole.substr(comma + 1), &result.baud) || !BaudSpeed(result.baud, &result.speed))
        return Status::Fail(Reason::UnknownBaud);
    *out = std::move(result);
    return Status::Ok();
}

}  // namespace tolv
