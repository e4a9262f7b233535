// connection.h - the connection string "PORT,BAUD" and the port-name rules.
#ifndef TOLVSDK_CONNECTION_H
#define TOLVSDK_CONNECTION_H

#include <termios.h>

#include <string>
#include <string_view>

#include "reasons.h"

namespace tolv {

struct Connection {
    std::string port;      // the port as the caller wrote it ("COM1:")
    std::string baudText;  // the baud rate as written
    std::string device;    // absolute path of the terminal device
    int baud = 0;
    speed_t speed = 0;
};

// Splits "PORT,BAUD" at its last comma and applies the port-name rules and
// the baud allow-list.  `port` and `baudText` are set even when the rules
// refuse them, for the reason.
Status ParseConnection(const char* text, Connection* out);

// "COMn:" with n from 1 to 99 written without a leading zero, the one rule
// for COM port names; *number is n (number may be null).
bool IsComName(std::string_view name, int* number);

// The device path for a port name: "COMn:" through TOLV_COMn or
// /dev/ttyS(n-1), any other allowed name under /dev.
Status DevicePathForPort(std::string_view name, std::string* path);

}  // namespace tolv

#endif  // TOLVSDK_CONNECTION_H
