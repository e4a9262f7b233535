// connection.h - the connection string "PORT,BAUD" and the port-name rules:
// which line a port name stands for.
#ifndef TOLVSDK_CONNECTION_H
#define TOLVSDK_CONNECTION_H

#include <termios.h>

#include <string>
#include <string_view>

#include "line_target.h"
#include "reasons.h"

namespace tolv {

struct Connection {
    std::string port;      // the port as the caller wrote it ("COM1:")
    std::string baudText;  // the baud rate as written
    // The line as it was written where the name was resolved: the port
    // itself, or what TOLV_COMn or a ports file says for it; for a refused
    // ports file, the file or directory that is at fault.  Quoted in the
    // reason; set even when the rules refuse it.
    std::string line;
    LineTarget target;   // where the line ends; origin set even on failure
    std::string device;  // the local line's device (target.device); "" for a network line
    int baud = 0;
    speed_t speed = 0;
};

// Splits "PORT,BAUD" at its last comma and applies the port-name rules and
// the baud allow-list.  `port`, `baudText`, `line` and `target.origin` are
// set even when the rules refuse them, for the reason.
Status ParseConnection(const char* text, Connection* out);

// "COMn:" with n from 1 to 99 written without a leading zero, the one rule
// for COM port names; *number is n (number may be null).
bool IsComName(std::string_view name, int* number);

// The line a port name stands for: "COMn:" through its mapping (TOLV_COMn,
// the ports files) or /dev/ttyS(n-1), a URL as it says, any other allowed
// name under /dev.  *line is the text that named the line.
Status TargetForPort(std::string_view name, LineTarget* target, std::string* line);

// A mapping's text: an absolute device path or a URL.
Status ParseMappedLine(std::string_view text, LineTarget* target);

}  // namespace tolv

#endif  // TOLVSDK_CONNECTION_H
