// port.cpp - a port: the serial device, the libmodbus RTU context that
// sends on it, and the device's line record.
//
// The library opens the device itself (serial_device.cpp) and hands the
// descriptor to libmodbus with modbus_set_socket, instead of modbus_connect:
// modbus_connect opens without O_CLOEXEC, takes no lock, accepts files that
// are not terminals and falls back to 9600 baud for a rate it does not
// know.  libmodbus then only sends; the library receives (exchange.cpp).
//
// TOLV_ECHO, when set to anything but "" or "0" at open, declares that the
// line echoes every request (a 2-wire RS-485 adapter that hears itself):
// the clear then takes only the module's reply after the echo, from the
// first request on.  Without it the line is learned to echo from a read.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tolvsdk-private.h"

namespace tolv {
namespace {

Status AttachModbus(Port& port) {
    port.modbus = modbus_new_rtu(port.device.c_str(), port.baud, 'N', 8, 1);
    if (port.modbus == nullptr) return Status::FromErrno(Reason::OpenFailed, errno);
    if (modbus_set_socket(port.modbus, port.line.fd) != 0 ||
        modbus_set_error_recovery(port.modbus, MODBUS_ERROR_RECOVERY_NONE) != 0) {
        int error = errno;
        modbus_free(port.modbus);
        port.modbus = nullptr;
        return Status::FromErrno(Reason::OpenFailed, error);
    }
    return Status::Ok();
}

bool EchoDeclared() {
    const char* value = std::getenv("TOLV_ECHO");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

Status OpenPort(const Connection& connection, std::unique_ptr<Port>* out) {
    auto port = std::make_unique<Port>();
    port->device = connection.device;
    port->baud = connection.baud;
    port->echoDeclared = EchoDeclared();
    Status status = OpenSerialDevice(connection.device, connection.speed, &port->line);
    if (!status.ok()) return status;
    status = AttachModbus(*port);
    if (!status.ok()) {
        CloseSerialDevice(port->line);
        return status;
    }
    port->record = LineRecordFor(port->line.rdev);
    *out = std::move(port);
    return Status::Ok();
}

// modbus_free releases the context without touching the descriptor (only
// modbus_close would close it, and with settings it never saved).  The
// line record stays: what the line owes outlives the port.
void ClosePort(std::unique_ptr<Port> port) {
    int savedErrno = errno;
    modbus_free(port->modbus);
    CloseSerialDevice(port->line);
    errno = savedErrno;
}

}  // namespace tolv
