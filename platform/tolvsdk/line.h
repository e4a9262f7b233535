// line.h - the one interface a port calls through, whatever carries its
// line: a local serial device, raw TCP, RFC 2217 or Modbus TCP.
//
// Each transport lives in a file of its own (local_line.cpp, tcp_line.cpp,
// rfc2217_line.cpp, modbus_tcp_line.cpp) and hands the exchange the same
// thing: the module's RTU frames as time-stamped bytes.  What the exchange
// must know about the carrier (whether silence frames the bytes, how much
// longer a reply may take to come back, which record keeps what the line
// still owes) the line says itself; the exchange asks no other question.
#ifndef TOLVSDK_LINE_H
#define TOLVSDK_LINE_H

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "clock.h"
#include "line_target.h"
#include "owed_replies.h"
#include "reasons.h"

namespace tolv {

class Line {
public:
    virtual ~Line() = default;  // closes the line and undoes the open
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Writes all of one RTU request, waiting for room until `end` at most.
    virtual Status Write(const std::uint8_t* bytes, std::size_t length, Clock::time_point end) = 0;
    // Waits until `until` for bytes of the module's frames.  Ok with
    // *length 0 when none came, at *at; a failure when the line failed or
    // its far end went away.  *bytes stays valid until the next call; *at
    // is when they came, no later than `until`.
    virtual Status Read(Clock::time_point until, const std::uint8_t** bytes, std::size_t* length,
                        Clock::time_point* at) = 0;
    // Drops what the line holds for us now (stale input).
    virtual void Flush() = 0;

    // The silence that ends a frame at `baud`, or zero on a carrier whose
    // silences mean nothing (a network splits and glues bytes at will):
    // there the reply is found by unit, function, length and CRC alone.
    virtual Clock::duration FrameSilence(int baud) const = 0;
    // How much longer than the module's own window a reply may take to
    // come back over the carrier.
    virtual Clock::duration Allowance() const = 0;
    // What the line still owes beyond one call; null when the carrier
    // itself tells each reply's request (Modbus TCP's transaction id), so
    // that a late reply cannot be taken for another's and nothing is owed.
    virtual OwedReplies* Record() = 0;
    // At the process's exit, with the port still open: remove what the
    // kernel does not (a lock file).
    virtual void ReleaseAtExit() {}

    // The open's remark for the trace ("no low-latency mode"), or "".
    std::string note;

protected:
    Line() = default;
};

// Opens the line `target` names, for a far line at `baud` (`speed` for a
// local device), by `deadline`.  On failure nothing stays open.
Status OpenLine(const LineTarget& target, int baud, speed_t speed, Clock::time_point deadline,
                std::unique_ptr<Line>* out);

// The transports, for OpenLine.
Status OpenLocalLine(const std::string& device, speed_t speed, Clock::time_point deadline,
                     std::unique_ptr<Line>* out);
Status OpenTcpLine(const LineTarget& target, Clock::time_point deadline, std::unique_ptr<Line>* out);
Status OpenRfc2217Line(const LineTarget& target, int baud, Clock::time_point deadline,
                       std::unique_ptr<Line>* out);
Status OpenModbusTcpLine(const LineTarget& target, Clock::time_point deadline, std::unique_ptr<Line>* out);

// Makes a transport of type T, opens it with `args`, and hands it over
// only when the open succeeded (a failed one is closed again at once).
template <typename T, typename... Args>
Status OpenTransport(std::unique_ptr<Line>* out, Args&&... args) {
    auto line = std::make_unique<T>();
    Status status = line->Open(std::forward<Args>(args)...);
    if (!status.ok()) return status;
    *out = std::move(line);
    return Status::Ok();
}

// "socket://127.0.0.1:4001", "rfc2217://[::1]:4001", "modbus-tcp://gw:502",
// or the device path: the line as the trace and the operator's reason name it.
std::string LineName(const LineTarget& target);

}  // namespace tolv

#endif  // TOLVSDK_LINE_H
