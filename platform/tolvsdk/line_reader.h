// line_reader.h - the line as time-stamped bytes.
#ifndef TOLVSDK_LINE_READER_H
#define TOLVSDK_LINE_READER_H

#include <cstddef>
#include <cstdint>

#include "clock.h"
#include "reasons.h"

namespace tolv {

// Reads the line as it comes, each chunk with its arrival time.  Every
// wait ends at the time it is given; a signal does not restart it.
class LineReader {
public:
    explicit LineReader(int fd);
    ~LineReader();  // puts the thread's timer slack back
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Waits until `until` for bytes.  Ok with *length 0 when none came, at
    // *at; line_error when the line hung up or failed.  *bytes stays valid
    // until the next call; *at is when they came, no later than `until`.
    Status Read(Clock::time_point until, const std::uint8_t** bytes, std::size_t* length,
                Clock::time_point* at);

private:
    int fd_;
    std::uint8_t chunk_[512];
    int savedSlack_;
};

}  // namespace tolv

#endif  // TOLVSDK_LINE_READER_H
