// port.cpp - a port: its line and the record of what the line may still
// carry.
//
// The line is whatever the connection names (line.h): a serial device on
// this machine, claimed for this process (local_line.cpp), or a server on
// the network (tcp_line.cpp, rfc2217_line.cpp, modbus_tcp_line.cpp).  The
// library builds and writes its requests and reads the replies itself
// (exchange.cpp); no Modbus library is involved.  The line says which
// record keeps what it owes: the device's, the server's, or none.
//
// TOLV_ECHO, when set to anything but "" or "0" at open, declares that the
// line echoes every request (a 2-wire RS-485 adapter that hears itself):
// the clear then takes only the module's reply after the echo, from the
// first request on.  Without it the line is learned to echo from a read.
#include <cstdlib>
#include <cstring>
#include <memory>

#include <tolvsdk/module_map.h>

#include "port.h"

#include "clock.h"
#include "connection.h"
#include "line.h"
#include "reasons.h"
#include "trace.h"

namespace tolv {
namespace {

bool EchoDeclared() {
    const char* value = std::getenv("TOLV_ECHO");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

std::string PortLineName(const Connection& connection) {
    if (connection.target.kind == LineKind::Local) return connection.device;
    return connection.line.empty() ? LineName(connection.target) : connection.line;
}

Status OpenPort(const Connection& connection, Clock::time_point callDeadline, std::unique_ptr<Port>* out) {
    const Clock::time_point deadline = WorkEnd(callDeadline);
    auto port = std::make_unique<Port>();
    port->device = PortLineName(connection);
    port->baud = connection.baud;
    port->echoDeclared = EchoDeclared();
    port->traceFile = TraceFileFromEnvironment();
    Status status = OpenLine(connection.target, connection.baud, connection.speed, deadline, &port->line);
    if (!status.ok()) return status;
    port->owed = port->line->Record();
    *out = std::move(port);
    return Status::Ok();
}

}  // namespace tolv
