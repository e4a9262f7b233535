// line_reader.h - a descriptor as time-stamped bytes, and writes that keep
// to a deadline.
#ifndef TOLVSDK_LINE_READER_H
#define TOLVSDK_LINE_READER_H

#include <cstddef>
#include <cstdint>

#include "clock.h"
#include "reasons.h"

namespace tolv {

// Reads a descriptor as it comes, each chunk with its arrival time.  Every
// wait ends at the time it is given; a signal does not restart it.
class LineReader {
public:
    // `hungUp` is the reason when the far end goes away (end of file, a
    // hang-up, a reset connection).
    explicit LineReader(int fd, Reason hungUp = Reason::LineError) : fd_(fd), hungUp_(hungUp) {}

    // Waits until `until` for bytes.  Ok with *length 0 when none came, at
    // *at; a failure when the line hung up or failed.  *bytes stays valid
    // until the next call; *at is when they came, no later than `until`.
    Status Read(Clock::time_point until, const std::uint8_t** bytes, std::size_t* length,
                Clock::time_point* at);
    // Reads and drops what is there now, without waiting.
    void Drain();

private:
    int fd_;
    Reason hungUp_;
    std::uint8_t chunk_[512];
};

// Writes all of `length` bytes on a non-blocking descriptor, waiting for
// room until `end` at most; `hungUp` as for LineReader.
Status WriteAll(int fd, const std::uint8_t* bytes, std::size_t length, Clock::time_point end,
                Reason hungUp = Reason::LineError);

// The calling thread's timer slack at 1 ns for the life of the object, and
// put back after: the exchange's waits are a few hundred microseconds.
class FineTimerSlack {
public:
    FineTimerSlack();
    ~FineTimerSlack();
    FineTimerSlack(const FineTimerSlack&) = delete;
    FineTimerSlack& operator=(const FineTimerSlack&) = delete;

private:
    int saved_;
};

}  // namespace tolv

#endif  // TOLVSDK_LINE_READER_H
