// line_reader.cpp - the line as a stream of time-stamped bytes.
//
// Bytes are read as they come: ppoll until the time the caller gives, and
// a read of whatever is there, stamped with CLOCK_MONOTONIC (the steady
// clock) as the poll returned, and no later than the time given: the poll
// ended because they were there.  The reader keeps no rule about what the
// bytes mean (exchange_rules.cpp does).
//
// Waits: a signal (EINTR) continues the same wait with the time that is
// left, so a periodic signal changes nothing.  The waits are a few
// hundred microseconds against the line's timing; the kernel's default
// timer slack (50 us) would make each that much longer, so the reader
// runs with 1 ns of slack and puts the thread's own back when it ends.
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <tolvsdk/time_spec.h>

#include "line_reader.h"

#include "clock.h"
#include "reasons.h"

namespace tolv {
namespace {

constexpr short kHungUp = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

LineReader::LineReader(int fd) : fd_(fd), savedSlack_(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL)) {
    if (savedSlack_ > 1) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

LineReader::~LineReader() {
    if (savedSlack_ > 1) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(savedSlack_), 0UL, 0UL, 0UL);
}

Status LineReader::Read(Clock::time_point until, const std::uint8_t** bytes, std::size_t* length,
                        Clock::time_point* at) {
    *bytes = chunk_;
    *length = 0;
    for (;;) {
        const Clock::time_point now = Clock::now();
        *at = now;
        if (now >= until) return Status::Ok();
        pollfd watch{fd_, POLLIN, 0};
        timespec wait = ToTimespec(until - now);
        int ready = ppoll(&watch, 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Status::FromErrno(Reason::LineError, errno);
        if (ready == 0) continue;
        const Clock::time_point came = std::min(Clock::now(), until);
        if ((watch.revents & POLLIN) == 0 && (watch.revents & kHungUp) != 0)
            return Status::FromErrno(Reason::LineError, EIO);
        ssize_t got = read(fd_, chunk_, sizeof chunk_);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) return Status::FromErrno(Reason::LineError, errno);
        if (got == 0) return Status::FromErrno(Reason::LineError, EIO);  // hung up
        *at = came;
        *length = static_cast<std::size_t>(got);
        return Status::Ok();
    }
}

}  // namespace tolv
