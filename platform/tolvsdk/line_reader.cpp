// line_reader.cpp - the line as a stream of time-stamped bytes.
//
// Bytes are read as they come: ppoll until the time the caller gives, and
// a read of whatever is there, stamped with CLOCK_MONOTONIC (the steady
// clock) as the poll returned.  A byte that comes one frame silence (3.5
// characters, 1.75 ms above 19200 baud) or more after the one before it
// starts a new frame; each frame goes to the trace once it has ended.
// The reader keeps no rule about what a frame means (reply_matcher.cpp
// and exchange.cpp do); it only knows when the line last carried a byte.
//
// Waits: a signal (EINTR) continues the same wait with the time that is
// left, so a periodic signal changes nothing.  The waits are a few
// hundred microseconds against the line's timing; the kernel's default
// timer slack (50 us) would make each that much longer, so the reader
// runs with 1 ns of slack and puts the thread's own back when it ends.
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <tolvsdk/time_spec.h>

#include "tolvsdk-private.h"

namespace tolv {
namespace {

constexpr short kHungUp = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

LineReader::LineReader(Port& port, Clock::time_point lastByte)
    : port_(port),
      silence_(timing::FrameSilence(port.baud)),
      lastByte_(lastByte),
      savedSlack_(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL)) {
    if (savedSlack_ > 1) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

LineReader::~LineReader() {
    EndFrame();
    if (savedSlack_ > 1) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(savedSlack_), 0UL, 0UL, 0UL);
}

void LineReader::Sent(Clock::time_point at) {
    EndFrame();
    if (at > lastByte_) lastByte_ = at;
}

void LineReader::EndFrame() {
    if (frameLength_ == 0) return;
    TraceFrame(port_.device, "rx", frame_, frameLength_);
    frameLength_ = 0;
}

Status LineReader::Read(Clock::time_point until, const std::uint8_t** bytes, std::size_t* length) {
    *bytes = chunk_;
    *length = 0;
    for (;;) {
        Clock::time_point now = Clock::now();
        if (now >= QuietAt()) EndFrame();
        if (now >= until) return Status::Ok();
        pollfd watch{port_.line.fd, POLLIN, 0};
        timespec wait = ToTimespec(until - now);
        int ready = ppoll(&watch, 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Status::FromErrno(Reason::LineError, errno);
        if (ready == 0) continue;
        const Clock::time_point at = Clock::now();
        if ((watch.revents & POLLIN) == 0 && (watch.revents & kHungUp) != 0)
            return Status::FromErrno(Reason::LineError, EIO);
        ssize_t got = read(port_.line.fd, chunk_, sizeof chunk_);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) return Status::FromErrno(Reason::LineError, errno);
        if (got == 0) return Status::FromErrno(Reason::LineError, EIO);  // hung up
        if (at >= QuietAt()) EndFrame();
        lastByte_ = at;
        for (ssize_t i = 0; i < got; ++i) {
            if (frameLength_ == sizeof frame_) EndFrame();
            frame_[frameLength_++] = chunk_[i];
        }
        *length = static_cast<std::size_t>(got);
        return Status::Ok();
    }
}

}  // namespace tolv
