// out_of_memory_test.cpp - memory that runs out half way through an open:
// uart_Open fails as a call ("out of memory"), no C++ exception leaves it,
// and it leaves nothing behind (no descriptor, no lock file, no exclusive
// flag, the line's settings as they were).
//
// This executable replaces the global operator new (for the library too,
// which shares the process's), so that a test can make the Nth allocation
// from now on throw std::bad_alloc; every other allocation is malloc's.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <TolvSdk.h>

#include "support/emulation.h"
#include "support/fixtures.h"
#include "support/sim_process.h"

namespace {

std::atomic<long> g_untilFailure{0};  // 0: no allocation fails
std::atomic<bool> g_failed{false};

void* Allocate(std::size_t size) {
    if (g_untilFailure.load() > 0 && g_untilFailure.fetch_sub(1) == 1) {
        g_failed = true;
        throw std::bad_alloc();
    }
    void* memory = std::malloc(size != 0 ? size : 1);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

// The flag and the settings, as another opener of the line finds them.
struct LineState {
    bool exclusive = false;
    termios settings{};
};

LineState StateOf(const std::string& path, bool emulated) {
    LineState state;
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);  // root opens past TIOCEXCL
    if (fd < 0) return state;
    int exclusive = 0;
    state.exclusive = !emulated && ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    tcgetattr(fd, &state.settings);
    close(fd);
    return state;
}

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Each allocation that uart_Open makes fails in turn, from the first to
// the one after its last (when the open goes through).
TEST(OutOfMemory, EachAllocationOfAnOpenFailingInTurnLeavesNothing) {
    tolvtest::SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    tolvtest::LockDirectory locks;
    ASSERT_TRUE(locks.Made());
    const bool emulated = tolvtest::UnderEmulation();
    const std::string connection = tolvtest::ConnectionTo(sim.Path());
    const std::string lockFile = locks.FileFor(sim.Path());
    const LineState before = StateOf(sim.Path(), emulated);
    int failures = 0;
    for (long allocation = 1; allocation < 2000; ++allocation) {
        const int descriptors = tolvtest::OpenDescriptors();
        g_failed = false;
        g_untilFailure = allocation;
        HANDLE port = uart_Open(connection.c_str());
        g_untilFailure = 0;
        if (!g_failed) {
            ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
            EXPECT_EQ(uart_Close(port), TRUE);
            break;
        }
        ++failures;
        SCOPED_TRACE("allocation " + std::to_string(allocation) + " failed");
        EXPECT_EQ(port, INVALID_HANDLE_VALUE);
        EXPECT_EQ(tolvtest::LastReason(), "uart_Open: out of memory");
        EXPECT_EQ(tolvtest::OpenDescriptors(), descriptors) << "a descriptor is left";
        EXPECT_NE(access(lockFile.c_str(), F_OK), 0) << "the lock file is left";
        const LineState after = StateOf(sim.Path(), emulated);
        EXPECT_FALSE(after.exclusive) << "the exclusive flag is left";
        EXPECT_TRUE(SameSettings(before.settings, after.settings)) << "the line's settings are changed";
        if (port != INVALID_HANDLE_VALUE) uart_Close(port);
    }
    EXPECT_GT(failures, 10);
}

}  // namespace
