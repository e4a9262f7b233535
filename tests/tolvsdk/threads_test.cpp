// threads_test.cpp - calls from several threads: two threads on one
// handle take turns and both get the module's values; two handles work at
// once; a close from another thread waits for the call in progress; the
// last reason is each thread's own; and the library starts no thread of
// its own for any of its calls.  Run under ThreadSanitizer too
// (build-tsan), where it must be clean.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <TolvSdk.h>
#include <tolvsdk/module_map.h>

#include "support/fixtures.h"
#include "support/sim_process.h"

namespace {

using tolvtest::LastReason;
using tolvtest::Selector;
using tolvtest::SimProcess;

constexpr int kUnit = tolv::fixture::kUnit;
constexpr int kChannels = tolv::fixture::kChannels;

struct Tally {
    std::atomic<int> good{0};
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
};

// One thread's share of calls on `port`: reads and clears, each checked
// against the simulator's fixed inputs (its latches stay clear).
void Work(HANDLE port, int calls, Tally* tally) {
    for (int i = 0; i < calls; ++i) {
        DWORD value = tolvtest::kUntouched;
        bool ok = false;
        DWORD expected = 0;
        switch (i % 3) {
            case 0:
                ok = tolv_ReadDI(port, Selector(kUnit), kChannels, &value);
                expected = tolv::fixture::kInputs;
                break;
            case 1:
                ok = tolv_ReadDILatch(port, Selector(kUnit), kChannels, DI_LATCH_HIGH, &value);
                expected = 0;
                break;
            case 2:
                ok = tolv_ClearDILatch(port, kUnit);
                value = 0;
                break;
        }
        if (!ok)
            ++tally->failed;
        else if (value != expected)
            ++tally->wrong;
        else
            ++tally->good;
    }
}

TEST(Threads, TwoThreadsOnOneHandleTakeTurns) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastReason();
    Tally tally;
    std::thread a(Work, port, 30, &tally);
    std::thread b(Work, port, 30, &tally);
    a.join();
    b.join();
    EXPECT_EQ(tally.good, 60);
    EXPECT_EQ(tally.wrong, 0);
    EXPECT_EQ(tally.failed, 0);
    EXPECT_EQ(uart_Close(port), TRUE);
}

TEST(Threads, TwoHandlesAtOnce) {
    SimProcess first({});
    SimProcess second({});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(second.Started());
    Tally tally;
    std::atomic<int> opened{0};
    auto cycles = [&](const std::string& path) {
        for (int i = 0; i < 10; ++i) {
            HANDLE port = uart_Open(tolvtest::ConnectionTo(path).c_str());
            if (port == INVALID_HANDLE_VALUE) continue;
            ++opened;
            Work(port, 3, &tally);
            uart_Close(port);
        }
    };
    std::thread a(cycles, first.Path());
    std::thread b(cycles, second.Path());
    a.join();
    b.join();
    EXPECT_EQ(opened, 20);
    EXPECT_EQ(tally.good, 60);
    EXPECT_EQ(tally.wrong, 0);
}

// uart_Close from another thread while a read waits on a silent module:
// the close waits for the read (both within the bound), and the device is
// free again the moment the close has returned.
TEST(Threads, ACloseWaitsForTheCallInProgress) {
    SimProcess sim({"--fault", "silent"});
    ASSERT_TRUE(sim.Started());
    const std::string connection = tolvtest::ConnectionTo(sim.Path());
    HANDLE port = uart_Open(connection.c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    std::atomic<bool> readResult{true};
    std::thread reader([&] {
        DWORD value = 0;
        readResult = tolv_ReadDI(port, Selector(kUnit), kChannels, &value);
    });
    ASSERT_TRUE(sim.WaitForLog("rx"));  // the read is on the line

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(uart_Close(port), TRUE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, tolv::timing::kSilentModuleBound);
    reader.join();
    EXPECT_FALSE(readResult);

    DWORD value = tolvtest::kUntouched;
    EXPECT_FALSE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value));
    EXPECT_EQ(LastReason(), "tolv_ReadDI: bad handle");
    EXPECT_EQ(uart_Close(port), FALSE);
    HANDLE again = uart_Open(connection.c_str());
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << LastReason();
    uart_Close(again);
}

// Each thread has its own last reason, as each has its own GetLastError.
TEST(Threads, TheLastReasonIsEachThreadsOwn) {
    EXPECT_EQ(uart_Open("ttyNOSUCHPORT0,9600"), INVALID_HANDLE_VALUE);
    const std::string mine = LastReason();
    ASSERT_NE(mine, "");
    std::string theirs = "unset";
    std::thread other([&] {
        theirs = LastReason();
        uart_Open("COM1:,12345");
    });
    other.join();
    EXPECT_EQ(theirs, "");
    EXPECT_EQ(LastReason(), mine);
}

// Every call runs in the caller's thread and leaves none behind: a
// process has as many threads after each of them as before the first, a
// refused open included.  Run in a forked child, whose only thread is the
// one that forked (ThreadSanitizer adds one of its own there).
TEST(Threads, TheLibraryHasNoThreadOfItsOwn) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    const std::string connection = tolvtest::ConnectionTo(sim.Path());
    const std::string after = tolvtest::TextFromAChild([&] {
        const std::string start = std::to_string(tolvtest::Threads());
        std::string text = start;
        HANDLE port = uart_Open(connection.c_str());
        text += " " + std::to_string(tolvtest::Threads());
        DWORD value = 0;
        tolv_ReadDI(port, Selector(kUnit), kChannels, &value);
        text += " " + std::to_string(tolvtest::Threads());
        tolv_ReadDILatch(port, Selector(kUnit), kChannels, DI_LATCH_HIGH, &value);
        text += " " + std::to_string(tolvtest::Threads());
        tolv_ClearDILatch(port, kUnit);
        text += " " + std::to_string(tolvtest::Threads());
        uart_Open(connection.c_str());  // refused: the line is ours already
        text += " " + std::to_string(tolvtest::Threads());
        uart_Close(port);
        text += " " + std::to_string(tolvtest::Threads());
        return start + " | " + text;
    });
    const std::size_t bar = after.find(" | ");
    ASSERT_NE(bar, std::string::npos) << after;
    const std::string start = after.substr(0, bar);
    std::string expected = start;
    for (int call = 0; call < 6; ++call) expected += " " + start;
    EXPECT_EQ(after.substr(bar + 3), expected);
    EXPECT_LE(std::stoi(start), 2);  // the forking thread, and a sanitizer's at most
}

}  // namespace
