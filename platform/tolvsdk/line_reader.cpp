// line_reader.cpp - a descriptor as a stream of time-stamped bytes, and
// writes that keep to a deadline.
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
// timer slack (50 us) would make each that much longer, so an exchange
// runs with 1 ns of slack and puts the thread's own back when it ends.
//
// A write cut short by a signal or a full buffer goes on from where it
// stopped; a descriptor that stops taking bytes (an adapter that no longer
// drains, a pseudo-terminal nobody reads, a server that stopped reading)
// makes it wait for room only until the call's end.  Sockets are written
// with MSG_NOSIGNAL, so a closed connection is a reason, not a SIGPIPE.
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

bool FarEndGone(int error) {
    return error == ECONNRESET || error == EPIPE || error == ETIMEDOUT;
}

// Waits until `fd` takes more bytes, until `end`.
Status AwaitRoomToWrite(int fd, Clock::time_point end, Reason hungUp) {
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= end) return Status::Fail(Reason::LineError);
        pollfd watch{fd, POLLOUT, 0};
        timespec wait = ToTimespec(end - now);
        int ready = ppoll(&watch, 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Status::FromErrno(Reason::LineError, errno);
        if (ready > 0 && (watch.revents & POLLOUT) != 0) return Status::Ok();
        if (ready > 0) return Status::FromErrno(hungUp, EIO);
    }
}

bool IsSocket(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

ssize_t WriteSome(int fd, bool socket, const std::uint8_t* bytes, std::size_t length) {
    return socket ? send(fd, bytes, length, MSG_NOSIGNAL) : write(fd, bytes, length);
}

}  // namespace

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
            return Status::FromErrno(hungUp_, EIO);
        ssize_t got = read(fd_, chunk_, sizeof chunk_);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) return Status::FromErrno(FarEndGone(errno) ? hungUp_ : Reason::LineError, errno);
        if (got == 0) return Status::FromErrno(hungUp_, EIO);  // hung up
        *at = came;
        *length = static_cast<std::size_t>(got);
        return Status::Ok();
    }
}

void LineReader::Drain() {
    for (;;) {
        ssize_t got = read(fd_, chunk_, sizeof chunk_);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
    }
}

Status WriteAll(int fd, const std::uint8_t* bytes, std::size_t length, Clock::time_point end, Reason hungUp) {
    const bool socket = IsSocket(fd);
    std::size_t done = 0;
    while (done < length) {
        ssize_t more = WriteSome(fd, socket, bytes + done, length - done);
        if (more < 0 && errno == EINTR) continue;
        if (more < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Status room = AwaitRoomToWrite(fd, end, hungUp);
            if (!room.ok()) return room;
            continue;
        }
        if (more < 0 && FarEndGone(errno)) return Status::FromErrno(hungUp, errno);
        if (more <= 0) return Status::FromErrno(Reason::LineError, more < 0 ? errno : EIO);
        done += static_cast<std::size_t>(more);
    }
    return Status::Ok();
}

FineTimerSlack::FineTimerSlack() : saved_(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL)) {
    if (saved_ > 1) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

FineTimerSlack::~FineTimerSlack() {
    if (saved_ > 1) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_), 0UL, 0UL, 0UL);
}

}  // namespace tolv
