// line.cpp - the transport for each kind of line.
#include <string>

#include "line.h"

#include "line_target.h"

namespace tolv {

// Only the RFC 2217 transport gets `baud` and only the local one `speed`; raw TCP and Modbus TCP
// are opened with neither, so the caller's rate does not reach them.
Status OpenLine(const LineTarget& target, int baud, speed_t speed, Clock::time_point deadline,
                std::unique_ptr<Line>* out) {
    switch (target.kind) {
        case LineKind::Local:
            return OpenLocalLine(target.device, speed, deadline, out);
        case LineKind::RawTcp:
            return OpenTcpLine(target, deadline, out);
        case LineKind::Rfc2217:
            return OpenRfc2217Line(target, baud, deadline, out);
        case LineKind::ModbusTcp:
            return OpenModbusTcpLine(target, deadline, out);
    }
    // Reached only by a kind outside the cases above; `*out` is left untouched.
    return Status::Fail(Reason::BadConnection);
}

std::string LineName(const LineTarget& target) {
    const char* scheme = "";
    switch (target.kind) {
        case LineKind::Local:
            // A device path is the whole name, so it returns before scheme, host and port are
            // joined.
            return target.device;
        case LineKind::RawTcp:
            scheme = "socket://";
            break;
        case LineKind::Rfc2217:
            scheme = "rfc2217://";
            break;
        case LineKind::ModbusTcp:
            scheme = "modbus-tcp://";
            break;
    }
    // The port is a separate field, so a colon in the host marks an IPv6 literal: "::1" with port
    // 4001 becomes "[::1]:4001", where "::1:4001" would blur address and port.
    const bool v6 = target.host.find(':') != std::string::npos;
    return scheme + (v6 ? "[" + target.host + "]" : target.host) + ":" + std::to_string(target.port);
}

}  // namespace tolv
