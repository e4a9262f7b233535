// line_target.h - where a port's line ends: a local serial device, or a
// server on the network that carries the module's frames.
//
//   Local      a terminal device on this machine ("/dev/ttyUSB0")
//   RawTcp     socket://HOST:PORT, a serial device server whose TCP
//              stream is the line's bytes
//   Rfc2217    rfc2217://HOST:PORT, a device server spoken to with Telnet's
//              COM Port Control option
//   ModbusTcp  modbus-tcp://HOST[:PORT], a Modbus TCP gateway or module
#ifndef TOLVSDK_LINE_TARGET_H
#define TOLVSDK_LINE_TARGET_H

#include <cstdint>
#include <string>

namespace tolv {

enum class LineKind { Local, RawTcp, Rfc2217, ModbusTcp };

struct LineTarget {
    LineKind kind = LineKind::Local;
    std::string device;      // Local: the absolute path of the terminal device
    std::string host;        // network: a name or an address literal, without brackets
    std::uint16_t port = 0;  // network: the TCP port
    // Where a port name's mapping came from, for the operator's reason:
    // "TOLV_COM3", "/etc/tolvsdk/ports:4"; "" when the connection string
    // named the line itself.
    std::string origin;
};

}  // namespace tolv

#endif  // TOLVSDK_LINE_TARGET_H
