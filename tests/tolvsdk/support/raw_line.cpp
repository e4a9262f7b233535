// raw_line.cpp - the test's own pseudo-terminal.
#include "raw_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>

#include <tolvsdk/raw_line_settings.h>
#include <tolvsdk/time_spec.h>

namespace tolvtest {

// Gives a test both ends of a pseudo-terminal and a thread that plays the module on the master
// end. RawLine opens both ends non-blocking, so Received takes only what has already arrived and
// Receive does the waiting with poll. ScriptedModule::Serve reads the master through the same
// RawLine, cuts the bytes into requests and queues the timed writes that the answer function
// returns. Requests copies the list that thread fills, under mutex_. The RawLine must outlive the
// ScriptedModule, which holds only a reference to it.
RawLine::RawLine() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[PATH_MAX];
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0)
        return;
    slavePath_ = name;
    // While this descriptor stays open, the master sees no hangup when the library closes its own.
    // O_NOCTTY keeps the terminal from becoming the test's controlling one.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave_ >= 0) tolv::SetRawLine(slave_);
}

RawLine::~RawLine() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

std::vector<std::uint8_t> RawLine::Received() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[256];
    ssize_t got;
    while ((got = read(master_, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

bool RawLine::Send(const std::vector<std::uint8_t>& bytes) {
    return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::vector<std::uint8_t> RawLine::Receive(std::size_t count, int timeoutMs) {
    std::vector<std::uint8_t> bytes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (bytes.size() < count) {
        int left = tolv::PollMsUntil(deadline);
        if (left <= 0) break;
        pollfd watch{master_, POLLIN, 0};
        if (poll(&watch, 1, left) <= 0) continue;
        // Received drains whatever is there, so the result can hold more than count bytes; after a
        // timeout it holds fewer.
        std::vector<std::uint8_t> more = Received();
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return bytes;
}

// thread_ is the last member declared, so the others are built before Serve starts to use them.
ScriptedModule::ScriptedModule(RawLine& line, Answer answer)
    : line_(line), answer_(std::move(answer)), thread_([this] { Serve(); }) {}

ScriptedModule::~ScriptedModule() {
    stop_ = true;
    thread_.join();
}

std::vector<std::vector<std::uint8_t>> ScriptedModule::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ScriptedModule::Serve() {
    using Clock = std::chrono::steady_clock;
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);

    struct Due {
        Clock::time_point at;
        std::vector<std::uint8_t> bytes;
    };
    std::deque<Due> due;
    std::vector<std::uint8_t> pending;
    int index = 0;
    while (!stop_) {
        const Clock::time_point now = Clock::now();
        while (!due.empty() && due.front().at <= now) {
            line_.Send(due.front().bytes);
            due.pop_front();
        }
        // Short polls, so that stop_ is seen soon.
        std::chrono::nanoseconds wait = std::chrono::milliseconds(5);
        if (!due.empty()) wait = std::max(std::chrono::nanoseconds(0), std::min(wait, due.front().at - now));
        pollfd watch{line_.MasterFd(), POLLIN, 0};
        // The wait is at most 5 ms, or 5000000 ns, so it fits the nanosecond field with zero
        // seconds.
        const timespec span{0, static_cast<long>(wait.count())};
        if (ppoll(&watch, 1, &span, nullptr) <= 0) continue;
        const Clock::time_point came = Clock::now();
        std::vector<std::uint8_t> bytes = line_.Received();
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        // A read can end inside a request: 11 bytes give one request and leave 3 in pending for a
        // later pass.
        while (pending.size() >= 8) {
            std::vector<std::uint8_t> request(pending.begin(), pending.begin() + 8);
            pending.erase(pending.begin(), pending.begin() + 8);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            for (Write& write : answer_(request, index++)) {
                Clock::time_point at = came + write.after;
                // A write is not due before the one queued ahead of it: delays of 30 ms and then
                // 10 ms make both due at 30 ms.
                if (!due.empty()) at = std::max(at, due.back().at);
                due.push_back({at, std::move(write.bytes)});
            }
        }
    }
}

}  // namespace tolvtest
