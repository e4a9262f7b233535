// connection.cpp - the connection string "PORT,BAUD" and the port-name
// rules.
//
//   "COMn:"  (n = 1 .. 99, no leading zero) is the device named by the
//            environment variable TOLV_COMn when it is set and not empty
//            (it must then be an absolute path), else /dev/ttyS(n-1).
//   other    a device under /dev: letters, digits, '_', '-', '.' and '/',
//            with no ".." and no leading '/'  ("ttyUSB0", "pts/3").
// Anything else is refused before any file is touched.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "connection.h"

#include "baud.h"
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

Status ComDevice(int number, std::string* path) {
    std::string variable = "TOLV_COM" + std::to_string(number);
    const char* configured = std::getenv(variable.c_str());
    if (configured != nullptr && configured[0] != '\0') {
        if (configured[0] != '/') return Status::Fail(Reason::BadPortName);
        *path = configured;
        return Status::Ok();
    }
    *path = "/dev/ttyS" + std::to_string(number - 1);
    return Status::Ok();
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

Status DevicePathForPort(std::string_view name, std::string* path) {
    int number = 0;
    if (IsComName(name, &number)) return ComDevice(number, path);
    if (!IsDeviceName(name)) return Status::Fail(Reason::BadPortName);
    *path = "/dev/" + std::string(name);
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
    out->port = result.port;
    out->baudText = result.baudText;
    Status named = DevicePathForPort(whole.substr(0, comma), &result.device);
    if (!named.ok()) return named;
    if (!ParseDecimal(whole.substr(comma + 1), &result.baud) || !BaudSpeed(result.baud, &result.speed))
        return Status::Fail(Reason::UnknownBaud);
    *out = std::move(result);
    return Status::Ok();
}

}  // namespace tolv
