// line_timing.cpp - the waits that keep frames apart on the line.
//
// Modbus RTU has no frame header: a frame is whatever arrives between two
// silences, and a gap of more than 1.5 characters inside one ends it.
// libmodbus 3.1.6 reads a reply by its expected length and returns at
// once, so the rest is kept here: a byte within 1.5 characters of the
// reply means the reply was longer than it said; the next request waits
// until 3.5 characters after the reply (anything that came in between is
// a frame of its own, and flushed); and after an unanswered request the
// line is left alone until a late reply can no longer come, then flushed.
// That quiet time outlives the handle: a port opened again on the same
// device in this process waits for it too.
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <thread>

#include "tolvsdk-private.h"

namespace tolv {
namespace {

using std::chrono::nanoseconds;

timespec ToTimespec(nanoseconds span) {
    if (span.count() < 0) span = nanoseconds(0);
    return timespec{static_cast<time_t>(span.count() / 1000000000),
                    static_cast<long>(span.count() % 1000000000)};
}

// The waits here are a few hundred microseconds against deadlines of the
// line's timing rules; the kernel's default timer slack (50 us) would make
// each one that much longer.  The calling thread's own slack is put back
// after the wait.
class PreciseTimers {
public:
    PreciseTimers() : saved_(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL)) {
        if (saved_ > 1) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
    ~PreciseTimers() {
        if (saved_ > 1) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_), 0UL, 0UL, 0UL);
    }
    PreciseTimers(const PreciseTimers&) = delete;
    PreciseTimers& operator=(const PreciseTimers&) = delete;

private:
    int saved_;
};

// True when input arrived within `span`.
bool InputWithin(int fd, nanoseconds span) {
    PreciseTimers precise;
    pollfd watch{fd, POLLIN, 0};
    timespec wait = ToTimespec(span);
    int ready;
    do {
        ready = ppoll(&watch, 1, &wait, nullptr);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (watch.revents & POLLIN) != 0;
}

// Reads and drops what is waiting; false when the line is gone.
bool DropInput(int fd) {
    unsigned char bytes[256];
    ssize_t got = read(fd, bytes, sizeof bytes);
    return got > 0;
}

std::map<dev_t, Clock::time_point>& QuietTimes() {
    static auto* times = new std::map<dev_t, Clock::time_point>;
    return *times;
}

void ForgetPastQuietTimes(Clock::time_point now) {
    auto& times = QuietTimes();
    for (auto it = times.begin(); it != times.end();)
        it = it->second <= now ? times.erase(it) : std::next(it);
}

}  // namespace

Status PrepareLine(Port& port) {
    if (Clock::now() < port.quiet_until) {
        PreciseTimers precise;
        std::this_thread::sleep_until(port.quiet_until);
    }
    if (tcflush(port.line.fd, TCIFLUSH) != 0) return Status::FromErrno(Reason::line_error, errno);
    return Status::Ok();
}

bool FrameEndsHere(Port& port, Clock::time_point receivedAt) {
    const Clock::time_point frameEnd = receivedAt + timing::InterCharTimeout(port.baud);
    if (!InputWithin(port.line.fd, frameEnd - Clock::now())) return true;
    DropInput(port.line.fd);
    return false;
}

bool AwaitSilence(Port& port, Clock::time_point deadline) {
    const nanoseconds silence = timing::FrameSilence(port.baud);
    for (;;) {
        if (!InputWithin(port.line.fd, silence)) return true;
        if (!DropInput(port.line.fd)) return true;  // hung up: nothing more can arrive
        if (Clock::now() >= deadline) return false;
    }
}

void RememberQuietTime(dev_t rdev, Clock::time_point until) {
    Clock::time_point now = Clock::now();
    ForgetPastQuietTimes(now);
    if (until > now) QuietTimes()[rdev] = until;
}

Clock::time_point RecallQuietTime(dev_t rdev) {
    ForgetPastQuietTimes(Clock::now());
    auto found = QuietTimes().find(rdev);
    return found == QuietTimes().end() ? Clock::time_point{} : found->second;
}

}  // namespace tolv
