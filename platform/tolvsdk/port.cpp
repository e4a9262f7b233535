// port.cpp - a port: the serial device and the libmodbus RTU context that
// speaks on it.
//
// The library opens the device itself (serial_device.cpp) and hands the
// descriptor to libmodbus with modbus_set_socket, instead of modbus_connect:
// modbus_connect opens without O_CLOEXEC, takes no lock, accepts files that
// are not terminals and falls back to 9600 baud for a rate it does not
// know.  libmodbus then only frames, sends and receives.
#include <cerrno>
#include <memory>

#include "tolvsdk-private.h"

namespace tolv {
namespace {

// One attempt waits at most the response timeout for the whole reply:
// with the byte timeout disabled, libmodbus keeps waiting on the time left
// of the first select() instead of granting a fresh wait per byte.
Status AttachModbus(Port& port) {
    port.modbus = modbus_new_rtu(port.device.c_str(), port.baud, 'N', 8, 1);
    if (port.modbus == nullptr) return Status::FromErrno(Reason::open_failed, errno);
    auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(timing::kResponseTimeout).count();
    if (modbus_set_socket(port.modbus, port.line.fd) != 0 ||
        modbus_set_error_recovery(port.modbus, MODBUS_ERROR_RECOVERY_NONE) != 0 ||
        modbus_set_response_timeout(port.modbus, static_cast<std::uint32_t>(timeout / 1000000),
                                    static_cast<std::uint32_t>(timeout % 1000000)) != 0 ||
        modbus_set_byte_timeout(port.modbus, 0, 0) != 0) {
        int error = errno;
        modbus_free(port.modbus);
        port.modbus = nullptr;
        return Status::FromErrno(Reason::open_failed, error);
    }
    return Status::Ok();
}

}  // namespace

Status OpenPort(const Connection& connection, std::unique_ptr<Port>* out) {
    auto port = std::make_unique<Port>();
    port->device = connection.device;
    port->baud = connection.baud;
    Status status = OpenSerialDevice(connection.device, connection.speed, &port->line);
    if (!status.ok()) return status;
    status = AttachModbus(*port);
    if (!status.ok()) {
        CloseSerialDevice(port->line);
        return status;
    }
    port->quiet_until = RecallQuietTime(port->line.rdev);
    status = StartLineClaim(*port);
    if (!status.ok()) {
        modbus_free(port->modbus);
        CloseSerialDevice(port->line);
        return status;
    }
    *out = std::move(port);
    return Status::Ok();
}

// modbus_free releases the context without touching the descriptor (only
// modbus_close would close it, and with settings it never saved).
void ClosePort(std::unique_ptr<Port> port) {
    int savedErrno = errno;
    RememberQuietTime(port->line.rdev, port->quiet_until);
    modbus_free(port->modbus);
    CloseSerialDevice(port->line);
    errno = savedErrno;
}

}  // namespace tolv
