// The connection string, the port-name rules, the URL forms of network
// lines and the user's ports file on any bytes, against a reference kept
// here, with every open() of the process recorded.
//
// Input: byte 0 the environment (bit 0: TOLV_COMn set for the COMn: the
// string names, to the value that follows; bits 1-7: that value's length),
// then the value, then the connection string as given to uart_Open (NULs,
// bytes of any value, any length: the string ends at its first NUL), and
// after that NUL, if there is one, the user's ports file.
//
// Checks: ParseConnection and the reference agree on the reason, on the
// line (its kind, and the device, or the host and TCP port) and the rate,
// and on where a COM name's mapping came from (TOLV_COMn, or the file's
// line, also for a refused file); a local line that is taken names
// exactly one path, under /dev unless a mapping gave it (then exactly that
// absolute path), with no ".." component; a network line has no device, a
// host without brackets and a port from 1 to 65535; the rate is of the
// allowed list; a refusal gives an operator's reason, which blames
// TOLV_COMn only for a COMn: name; and uart_Open, given a refused string,
// returns INVALID_HANDLE_VALUE with a reason and opens nothing but the
// ports file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <TolvSdk.h>

#include "support/opened_paths.h"
#include "baud.h"
#include "connection.h"
#include "line_target.h"
#include "reasons.h"

namespace {

using tolv::LineKind;
using tolv::Reason;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "connection_fuzzer: %s\n", what);
    std::abort();
}

constexpr int kRates[] = {1200,    1800,    2400,    4800,    9600,    19200,  38400,   57600,
                          115200,  230400,  460800,  500000,  576000,  921600, 1000000, 1152000,
                          1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

struct Expected {
    Reason reason = Reason::Ok;
    LineKind kind = LineKind::Local;
    std::string device;
    std::string host;
    int port = 0;
    std::string origin;
    int baud = 0;
};

Expected Refused(Reason reason, const std::string& origin = "") {
    Expected e;
    e.reason = reason;
    e.origin = origin;
    return e;
}

// The private directory of the user's ports file, made once.
std::string g_configHome;

std::string UserPortsFile() {
    return g_configHome + "/tolvsdk/ports";
}

// Takes the ports file's directory away again as the fuzzer ends.
void RemoveConfigHome() {
    unlink(UserPortsFile().c_str());
    rmdir((g_configHome + "/tolvsdk").c_str());
    rmdir(g_configHome.c_str());
}

bool Digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// "COM" then 1 to 99 without a leading zero, then ':'.
int ComNumber(std::string_view port) {
    if (port.size() < 5 || port.size() > 6 || port.substr(0, 3) != "COM" || port.back() != ':') return 0;
    std::string_view n = port.substr(3, port.size() - 4);
    if (!Digits(n) || n[0] == '0') return 0;
    return std::atoi(std::string(n).c_str());
}

bool DeviceName(std::string_view port) {
    if (port.empty() || port[0] == '/' || port.find("..") != std::string_view::npos) return false;
    for (char c : port) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '-' || c == '.' || c == '/';
        if (!allowed) return false;
    }
    return true;
}

bool IsAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool Pton(int family, std::string_view text) {
    if (text.size() >= INET6_ADDRSTRLEN) return false;
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(family, std::string(text).c_str(), address) == 1;
}

// Dot-separated labels of letters, digits and inner hyphens, 1 to 63 long,
// 253 in all, the last not all digits; or a dotted-quad IPv4 address.
bool HostName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    if (Pton(AF_INET, host)) return true;
    std::size_t labelStart = 0;
    bool labelDigitsOnly = true;
    for (std::size_t i = 0; i <= host.size(); ++i) {
        const bool end = i == host.size() || host[i] == '.';
        if (!end) {
            const char c = host[i];
            if (!IsAlnum(c) && c != '-') return false;
            if (c < '0' || c > '9') labelDigitsOnly = false;
            continue;
        }
        const std::size_t length = i - labelStart;
        if (length == 0 || length > 63 || host[labelStart] == '-' || host[i - 1] == '-') return false;
        if (i == host.size()) return !labelDigitsOnly;
        labelStart = i + 1;
        labelDigitsOnly = true;
    }
    return false;
}

struct SchemeRow {
    const char* prefix;
    LineKind kind;
    int defaultPort;
};

constexpr SchemeRow kSchemeRows[] = {
    {"socket://", LineKind::RawTcp, 0},
    {"rfc2217://", LineKind::Rfc2217, 0},
    {"modbus-tcp://", LineKind::ModbusTcp, 502},
};

const SchemeRow* KnownScheme(std::string_view text) {
    for (const SchemeRow& row : kSchemeRows)
        if (text.substr(0, std::strlen(row.prefix)) == row.prefix) return &row;
    return nullptr;
}

Expected Url(const SchemeRow& scheme, std::string_view rest) {
    Expected e;
    e.kind = scheme.kind;
    std::string_view tail;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || !Pton(AF_INET6, rest.substr(1, close - 1)))
            return Refused(Reason::BadHost);
        e.host = std::string(rest.substr(1, close - 1));
        tail = rest.substr(close + 1);
    } else {
        std::size_t colons = 0;
        for (char c : rest) colons += c == ':';
        const std::size_t colon = rest.find(':');
        if (colons > 1 || !HostName(rest.substr(0, colon))) return Refused(Reason::BadHost);
        e.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) tail = rest.substr(colon);
    }
    if (!tail.empty() && tail[0] != ':') return Refused(Reason::BadHost);
    if (tail.empty()) {
        if (scheme.defaultPort == 0) return Refused(Reason::BadTcpPort);
        e.port = scheme.defaultPort;
        return e;
    }
    const std::string_view digits = tail.substr(1);
    if (!Digits(digits) || digits.size() > 5 || digits[0] == '0') return Refused(Reason::BadTcpPort);
    e.port = std::atoi(std::string(digits).c_str());
    if (e.port > 65535) return Refused(Reason::BadTcpPort);
    return e;
}

bool LooksLikeScheme(std::string_view text) {
    const std::size_t end = text.find("://");
    if (end == std::string_view::npos || end == 0 ||
        !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')))
        return false;
    for (char c : text.substr(0, end))
        if (!IsAlnum(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// What TOLV_COMn or a ports file may say: a URL or an absolute path of
// printable characters.
Expected Mapped(std::string_view text) {
    if (const SchemeRow* scheme = KnownScheme(text))
        return Url(*scheme, text.substr(std::strlen(scheme->prefix)));
    if (LooksLikeScheme(text) || text.empty() || text[0] != '/' || text.size() > 255)
        return Refused(Reason::BadPortName);
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return Refused(Reason::BadPortName);
    Expected e;
    e.device = std::string(text);
    return e;
}

// The user's ports file, line by line: the mapping of COM `wanted`, or
// the first line at fault; `found` tells whether the file maps it.
Expected FromPortsFile(const std::string& file, int wanted, bool* found) {
    *found = false;
    Expected mapping;
    std::vector<int> seen;
    int number = 0;
    for (std::size_t at = 0; at <= file.size() && !file.empty();) {
        std::size_t end = file.find('\n', at);
        if (end == std::string::npos) end = file.size();
        std::string line = file.substr(at, end - at);
        at = end + 1;
        ++number;
        const std::string origin = UserPortsFile() + ":" + std::to_string(number);
        line = line.substr(0, line.find('#'));
        std::vector<std::string> words;
        std::string word;
        for (char c : line + " ") {
            if (c == ' ' || c == '\t' || c == '\r') {
                if (!word.empty()) words.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        if (words.empty()) {
            if (at > file.size()) break;
            continue;
        }
        const int com = ComNumber(words[0]);
        if (words.size() != 2 || com == 0) return Refused(Reason::BadPortsLine, origin);
        for (int earlier : seen)
            if (earlier == com) return Refused(Reason::PortMappedTwice, origin);
        seen.push_back(com);
        Expected e = Mapped(words[1]);
        e.origin = origin;
        if (e.reason != Reason::Ok) return e;
        if (com == wanted) {
            mapping = e;
            *found = true;
        }
        if (at > file.size()) break;
    }
    return mapping;
}

Expected Reference(std::string_view whole, const std::string& portsFile) {
    Expected e;
    const std::size_t comma = whole.rfind(',');
    if (whole.size() > 255 || comma == std::string_view::npos) return Refused(Reason::BadConnection);
    const std::string_view port = whole.substr(0, comma), baud = whole.substr(comma + 1);
    if (int n = ComNumber(port)) {
        const std::string variable = "TOLV_COM" + std::to_string(n);
        const char* mapped = std::getenv(variable.c_str());
        bool inFile = false;
        if (mapped != nullptr && mapped[0] != '\0') {
            e = Mapped(mapped);
            e.origin = variable;
        } else {
            e = FromPortsFile(portsFile, n, &inFile);
            if (e.reason == Reason::Ok && !inFile) e.device = "/dev/ttyS" + std::to_string(n - 1);
        }
        if (e.reason != Reason::Ok) return e;
    } else if (const SchemeRow* scheme = KnownScheme(port)) {
        e = Url(*scheme, port.substr(std::strlen(scheme->prefix)));
        if (e.reason != Reason::Ok) return e;
    } else if (DeviceName(port)) {
        e.device = "/dev/" + std::string(port);
    } else {
        return Refused(Reason::BadPortName);
    }
    // Leading zeros allowed, at most nine digits.
    const std::string origin = e.origin;
    if (!Digits(baud) || baud.size() > 9) return Refused(Reason::UnknownBaud, origin);
    const int rate = std::atoi(std::string(baud).c_str());
    for (int allowed : kRates)
        if (rate == allowed) e.baud = rate;
    if (e.baud == 0) return Refused(Reason::UnknownBaud, origin);
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    unsetenv("TOLV_TRACE");
    char directory[] = "/tmp/connection-fuzzer-XXXXXX";
    Check(mkdtemp(directory) != nullptr, "no directory for the ports file");
    g_configHome = directory;
    Check(mkdir(UserPortsFile().substr(0, UserPortsFile().rfind('/')).c_str(), 0700) == 0,
          "no directory for the ports file");
    std::atexit(RemoveConfigHome);
    setenv("XDG_CONFIG_HOME", g_configHome.c_str(), 1);
    setenv("TOLV_SYSTEM_PORTS", (g_configHome + "/no-system-ports").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool mapped = (data[0] & 1) != 0;
    const std::size_t valueLength = std::min<std::size_t>(data[0] >> 1, size - 1);
    const std::string value(reinterpret_cast<const char*>(data + 1), valueLength);
    const std::string text(reinterpret_cast<const char*>(data + 1 + valueLength), size - 1 - valueLength);
    const std::string_view whole(text.c_str(), std::strlen(text.c_str()));
    const std::string portsFile = whole.size() < text.size() ? text.substr(whole.size() + 1) : "";
    std::ofstream(UserPortsFile(), std::ios::binary | std::ios::trunc) << portsFile;

    // TOLV_COMn for the COMn: the string names, if it names one.
    std::string variable;
    const std::size_t comma = whole.rfind(',');
    if (int n = ComNumber(whole.substr(0, comma == std::string_view::npos ? 0 : comma))) {
        variable = "TOLV_COM" + std::to_string(n);
        if (mapped && value.find('\0') == std::string::npos)
            setenv(variable.c_str(), value.c_str(), 1);
        else
            unsetenv(variable.c_str());
    }

    const Expected expected = Reference(whole, portsFile);
    tolv::Connection connection;
    const tolv::Status status = tolv::ParseConnection(text.c_str(), &connection);
    Check(status.reason == expected.reason, "another reason than the rules give");
    Check(connection.target.origin == expected.origin, "another origin than the rules give");
    if (status.ok()) {
        const tolv::LineTarget& target = connection.target;
        Check(target.kind == expected.kind, "another kind of line than the rules give");
        Check(connection.baud == expected.baud, "another rate than the rules give");
        speed_t speed = 0;
        Check(tolv::BaudSpeed(connection.baud, &speed) && speed == connection.speed, "a rate off the list");
        if (target.kind != LineKind::Local) {
            Check(target.host == expected.host && target.port == expected.port,
                  "another host or port than the rules give");
            Check(connection.device.empty(), "a network line with a device");
            Check(!target.host.empty() && target.host.find_first_of("[]/@%") == std::string::npos &&
                      target.port >= 1,
                  "a host or port that cannot be connected to");
        } else {
            Check(connection.device == expected.device && target.device == expected.device,
                  "another device than the rules give");
            const std::string& device = connection.device;
            Check(device.find('\0') == std::string::npos && device[0] == '/', "not one absolute path");
            if (target.origin.empty())
                Check(device.compare(0, 5, "/dev/") == 0 && device.find("/../") == std::string::npos &&
                          device.find("..") == std::string::npos,
                      "a path outside /dev");
        }
    } else {
        tolv::Place place;
        place.connection = text.c_str();
        place.port = connection.port;
        place.baudText = connection.baudText;
        place.line = connection.line;
        place.origin = connection.target.origin;
        const std::string reason = tolv::OperatorReason(place, status);
        Check(!reason.empty(), "a refusal without a reason");
        if (reason.rfind(connection.port + " TOLV_COM", 0) == 0 ||
            reason.rfind(connection.port + ": TOLV_COM", 0) == 0)
            Check(tolv::IsComName(connection.port, nullptr), "TOLV_COMn blamed for a name that is no COMn:");

        tolvtest::ForgetOpenedPaths();
        HANDLE port = uart_Open(text.c_str());
        Check(port == INVALID_HANDLE_VALUE, "a refused string opened a port");
        for (const std::string& opened : tolvtest::OpenedPaths())
            Check(opened == UserPortsFile(), "a refused string opened a file");
        char why[512];
        Check(tolv_GetLastReason(why, sizeof why) > 0, "uart_Open refused without a reason");
    }
    if (!variable.empty()) unsetenv(variable.c_str());
    return 0;
}
