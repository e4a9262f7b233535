// port.cpp - a port: the serial device and the record of what its line
// may still carry.
//
// The library opens the device itself (serial_device.cpp), builds and
// writes its requests and reads the replies (exchange.cpp); no Modbus
// library is involved.
//
// A line's record (owed_replies.cpp) is found by what the descriptor
// names: the device number, and for a pseudo-terminal its devpts instance
// too, since every instance (each container's, each private mount of
// /dev/pts) numbers its terminals from 0.
//
// TOLV_ECHO, when set to anything but "" or "0" at open, declares that the
// line echoes every request (a 2-wire RS-485 adapter that hears itself):
// the clear then takes only the module's reply after the echo, from the
// first request on.  Without it the line is learned to echo from a read.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "port.h"

#include "connection.h"
#include "device_check.h"
#include "owed_replies.h"
#include "reasons.h"
#include "serial_device.h"
#include "trace.h"

namespace tolv {
namespace {

bool EchoDeclared() {
    const char* value = std::getenv("TOLV_ECHO");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

OwedReplies& RecordOf(const SerialDevice& line) {
    const DeviceIdentity& node = line.identity;
    return OwedRepliesOf(node.pseudoTerminal ? node.filesystem : 0, node.rdev);
}

}  // namespace

Status OpenPort(const Connection& connection, std::unique_ptr<Port>* out) {
    auto port = std::make_unique<Port>();
    port->device = connection.device;
    port->baud = connection.baud;
    port->echoDeclared = EchoDeclared();
    port->traceFile = TraceFileFromEnvironment();
    Status status = OpenSerialDevice(connection.device, connection.speed, &port->line);
    if (!status.ok()) return status;
    port->owed = &RecordOf(port->line);
    *out = std::move(port);
    return Status::Ok();
}

}  // namespace tolv
