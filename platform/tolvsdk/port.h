// port.h - a port: the serial device and its line's record.
#ifndef TOLVSDK_PORT_H
#define TOLVSDK_PORT_H

#include <memory>
#include <string>

#include "connection.h"
#include "owed_replies.h"
#include "reasons.h"
#include "serial_device.h"

namespace tolv {

// An open port.  Destroying it closes the line (SerialDevice); the line's
// record stays, since what the line owes outlives the port.
struct Port {
    std::string device;     // for the trace
    std::string traceFile;  // TOLV_TRACE as the open found it; "" for no trace
    int baud = 0;
    SerialDevice line;
    // What the line may still carry, shared with later opens of it.
    OwedReplies* owed = nullptr;
    // TOLV_ECHO declared at open that the line echoes every request.
    bool echoDeclared = false;
    // The port as the caller wrote it, for the operator's reason.
    std::string portName;
};

Status OpenPort(const Connection& connection, std::unique_ptr<Port>* out);

}  // namespace tolv

#endif  // TOLVSDK_PORT_H
