// raw_line.cpp - the test's own pseudo-terminal.
#include "raw_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <climits>

#include <tolvsdk/raw_line_settings.h>
#include <tolvsdk/time_spec.h>

namespace tolvtest {

RawLine::RawLine() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[PATH_MAX];
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0)
        return;
    slavePath_ = name;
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
        std::vector<std::uint8_t> more = Received();
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return bytes;
}

}  // namespace tolvtest
