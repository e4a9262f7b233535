// The connection string and the port-name rules on any bytes, against a
// reference kept here, with every open() of the process recorded.
//
// Input: byte 0 the environment (bit 0: TOLV_COMn set for the COMn: the
// string names, to the value that follows; bits 1-7: that value's length),
// then the value, then the connection string as given to uart_Open (NULs,
// bytes of any value, any length: the string ends at its first NUL).
//
// Checks: ParseConnection and the reference agree on the reason and on
// the device and the rate; a connection that is taken names exactly one
// path, under /dev unless TOLV_COMn gave it (then exactly that absolute
// path), with no ".." component, and a rate of the allowed list; one that
// is refused gives an operator's reason that blames TOLV_COMn only for a
// COMn: name; and uart_Open, given a refused string, returns
// INVALID_HANDLE_VALUE with a reason and opens nothing at all.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <TolvSdk.h>

#include "support/opened_paths.h"
#include "baud.h"
#include "connection.h"
#include "reasons.h"

namespace {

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
    std::string device;
    int baud = 0;
};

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

Expected Reference(std::string_view whole) {
    Expected e;
    const std::size_t comma = whole.rfind(',');
    if (whole.size() > 255 || comma == std::string_view::npos) return {Reason::BadConnection, "", 0};
    const std::string_view port = whole.substr(0, comma), baud = whole.substr(comma + 1);
    if (int n = ComNumber(port)) {
        const char* mapped = std::getenv(("TOLV_COM" + std::to_string(n)).c_str());
        if (mapped != nullptr && mapped[0] != '\0') {
            if (mapped[0] != '/') return {Reason::BadPortName, "", 0};
            e.device = mapped;
        } else {
            e.device = "/dev/ttyS" + std::to_string(n - 1);
        }
    } else if (DeviceName(port)) {
        e.device = "/dev/" + std::string(port);
    } else {
        return {Reason::BadPortName, "", 0};
    }
    // Leading zeros allowed, at most nine digits.
    if (!Digits(baud) || baud.size() > 9) return {Reason::UnknownBaud, "", 0};
    const int rate = std::atoi(std::string(baud).c_str());
    for (int allowed : kRates)
        if (rate == allowed) e.baud = rate;
    if (e.baud == 0) return {Reason::UnknownBaud, "", 0};
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    unsetenv("TOLV_TRACE");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool mapped = (data[0] & 1) != 0;
    const std::size_t valueLength = std::min<std::size_t>(data[0] >> 1, size - 1);
    const std::string value(reinterpret_cast<const char*>(data + 1), valueLength);
    const std::string text(reinterpret_cast<const char*>(data + 1 + valueLength), size - 1 - valueLength);
    const std::string_view whole(text.c_str(), std::strlen(text.c_str()));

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

    const Expected expected = Reference(whole);
    tolv::Connection connection;
    const tolv::Status status = tolv::ParseConnection(text.c_str(), &connection);
    Check(status.reason == expected.reason, "another reason than the rules give");
    if (status.ok()) {
        Check(connection.device == expected.device, "another device than the rules give");
        Check(connection.baud == expected.baud, "another rate than the rules give");
        const std::string& device = connection.device;
        Check(device.find('\0') == std::string::npos && device[0] == '/', "not one absolute path");
        const bool fromVariable = !variable.empty() && std::getenv(variable.c_str()) != nullptr &&
                                  std::getenv(variable.c_str())[0] != '\0';
        if (!fromVariable)
            Check(device.compare(0, 5, "/dev/") == 0 && device.find("/../") == std::string::npos &&
                      device.find("..") == std::string::npos,
                  "a path outside /dev");
        speed_t speed = 0;
        Check(tolv::BaudSpeed(connection.baud, &speed) && speed == connection.speed, "a rate off the list");
    } else {
        Check(status.reason == Reason::BadConnection || status.reason == Reason::BadPortName ||
                  status.reason == Reason::UnknownBaud,
              "a refusal that is not the connection string's");
        tolv::Place place;
        place.connection = text.c_str();
        place.port = connection.port;
        place.baudText = connection.baudText;
        const std::string reason = tolv::OperatorReason(place, status);
        Check(!reason.empty(), "a refusal without a reason");
        if (status.reason == Reason::BadPortName &&
            reason.rfind(connection.port + " bad port name: TOLV_", 0) == 0)
            Check(tolv::IsComName(connection.port, nullptr), "TOLV_COMn blamed for a name that is no COMn:");

        tolvtest::ForgetOpenedPaths();
        HANDLE port = uart_Open(text.c_str());
        Check(port == INVALID_HANDLE_VALUE, "a refused string opened a port");
        Check(tolvtest::OpenedPaths().empty(), "a refused string opened a file");
        char why[512];
        Check(tolv_GetLastReason(why, sizeof why) > 0, "uart_Open refused without a reason");
    }
    if (!variable.empty()) unsetenv(variable.c_str());
    return 0;
}
