// claim_rules_test.cpp - the claim's rules on the library's own objects:
// what a lock file names, which command names are shown as they are, when
// an exclusive flag is stale, openers racing for one stale lock file, and
// an open that fails at each of its steps in turn leaving nothing behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "line_holders.h"
#include "process_info.h"
#include "serial_device.h"
#include "support/emulation.h"
#include "support/fixtures.h"
#include "support/raw_line.h"
#include "uucp_lock.h"

namespace {

// ---- What a lock file names ------------------------------------------------------

constexpr pid_t kPidMax = 4194304;

std::string Binary(std::int32_t value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

struct LockText {
    const char* what;
    std::string contents;
    std::vector<pid_t> pids;  // the candidates, the text's first; none: names no pid
};

void PrintTo(const LockText& c, std::ostream* out) {
    *out << c.what;
}

const LockText kLockTexts[] = {
    {"ten digits and a newline (HDB)", "       812\n", {812}},
    {"three digits and a newline, four bytes", "812\n", {812}},
    {"three digits without a newline", "812", {812}},
    {"leading blanks, no newline", "  4711", {4711}},
    {"a tab before the digits", "\t4711\n", {4711}},
    {"trailing blanks", "4711  \n", {4711}},
    {"a NUL after the newline", std::string("4711\n\0", 6), {4711}},
    {"a binary int", Binary(812), {812}},
    {"a binary int of seven digits", Binary(4194304), {4194304}},
    {"a binary int whose bytes read as digits", Binary(0x3039), {90, 12345}},
    {"a binary int whose bytes read as the text 00", Binary(0x3030), {0x3030}},
    {"the highest pid", "4194304\n", {4194304}},
    {"one above pid_max", "4194305\n", {}},
    {"a binary int above pid_max", Binary(4194305), {}},
    {"four ASCII bytes that are no number", "abc\n", {}},
    {"zero", "0\n", {}},
    {"a negative number", "-812\n", {}},
    {"digits followed by text", "812 minicom\n", {}},
    {"eleven digits", "12345678901\n", {}},
    {"empty", "", {}},
    {"a newline alone", "\n", {}},
    {"a name", "minicom\n", {}},
};

class LockTextTest : public testing::TestWithParam<LockText> {};

TEST_P(LockTextTest, NamesThePidItHolds) {
    const LockText& c = GetParam();
    const tolv::LockFilePids found = tolv::PidsInLockFile(c.contents.data(), c.contents.size(), kPidMax);
    EXPECT_EQ(std::vector<pid_t>(found.pid, found.pid + found.count), c.pids);
}

INSTANTIATE_TEST_SUITE_P(LockFiles, LockTextTest, testing::ValuesIn(kLockTexts));

// ---- Command names as shown ----------------------------------------------------------

struct NameCase {
    const char* what;
    std::string raw;
    std::string shown;
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.what;
}

const NameCase kNames[] = {
    {"a plain name", "mbpoll", "mbpoll"},
    {"blanks and parentheses", "a (b) c", "a (b) c"},
    {"an escape sequence", "\x1b[2J\x1b]0;x\a", "?[2J?]0;x?"},
    {"a C1 control in UTF-8",
     "a\xc2\x9b"
     "31mb",
     "a??31mb"},
    {"bytes that are not UTF-8",
     "ev\xff\xfe"
     "il",
     "ev??il"},
    {"an overlong encoding", "\xc0\xaf", "??"},
    {"a surrogate", "\xed\xa0\x80", "???"},
    {"printable UTF-8 kept",
     "ma\xc3\xb1"
     "ana",
     "ma\xc3\xb1"
     "ana"},
    {"a sequence cut at the end", "fourteen-byte\xc3", "fourteen-byte?"},
    {"a direction override",
     "a\xe2\x80\xae"
     "b",
     "a???b"},
    {"longer than the kernel keeps", "0123456789abcdefgh", "0123456789abcde"},
};

class NameTest : public testing::TestWithParam<NameCase> {};

TEST_P(NameTest, OnlyPrintableTextIsKept) {
    const NameCase& c = GetParam();
    char name[tolv::kCommandNameLength + 1];
    tolv::PrintableCommandName(c.raw.data(), c.raw.size(), name);
    EXPECT_EQ(std::string(name), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Names, NameTest, testing::ValuesIn(kNames));

// ---- A stale exclusive flag --------------------------------------------------------

struct FlagCase {
    const char* what;
    pid_t staleLockOwner;
    int unchecked;
    bool hidden, noProc, outOfTime;
    bool stale;
};

void PrintTo(const FlagCase& c, std::ostream* out) {
    *out << c.what;
}

const FlagCase kFlags[] = {
    {"the walk saw every process", 0, 0, false, false, false, true},
    {"the lock file's owner has ended", 812, 3, false, false, false, true},
    {"the lock file's owner has ended, /proc hides others", 812, 0, true, false, false, true},
    {"processes the walk could not look into", 0, 3, false, false, false, false},
    {"/proc hides other users", 0, 0, true, false, false, false},
    {"no /proc", 0, 0, false, true, false, false},
    {"the walk ran out of time", 0, 0, false, false, true, false},
};

class FlagTest : public testing::TestWithParam<FlagCase> {};

TEST_P(FlagTest, StaleOnlyWhenNoHolderCanBeThere) {
    const FlagCase& c = GetParam();
    tolv::HolderSearch search;
    search.unchecked = c.unchecked;
    search.hidden = c.hidden;
    search.noProc = c.noProc;
    search.outOfTime = c.outOfTime;
    EXPECT_EQ(tolv::ExclusiveFlagStale(c.staleLockOwner, search), c.stale);
}

INSTANTIATE_TEST_SUITE_P(Flags, FlagTest, testing::ValuesIn(kFlags));

// ---- Openers racing for one stale lock file ---------------------------------------

// Many processes find the same stale lock file and take it over at once:
// exactly one ends up holding the line's lock file, and the file names it.
// Each child waits at a gate for the others, takes the lock, says whether
// it holds it, and stays alive (so that its file is live) until told.
TEST(UucpLockRace, ManyOpenersTakeOverOneStaleFile) {
    constexpr int kOpeners = 12;
    constexpr int kRounds = 20;
    tolvtest::LockDirectory locks;
    ASSERT_TRUE(locks.Made());
    const std::string device = "/dev/ttyRACE0";
    const std::string file = locks.FileFor(device);
    for (int round = 0; round < kRounds; ++round) {
        std::ofstream(file) << tolvtest::LockText(tolvtest::DeadPid());
        int gate[2], results[2], stop[2];
        ASSERT_EQ(pipe(gate), 0);
        ASSERT_EQ(pipe(results), 0);
        ASSERT_EQ(pipe(stop), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kOpeners; ++i) {
            pid_t child = fork();
            if (child == 0) {
                close(gate[1]);
                close(results[0]);
                close(stop[1]);
                char byte;
                while (read(gate[0], &byte, 1) < 0) {
                }
                tolv::UucpLock lock;
                tolv::Status status = tolv::TakeUucpLock(device, &lock);
                char held = status.ok() && lock.held ? 'H' : 'r';
                (void)!write(results[1], &held, 1);
                while (read(stop[0], &byte, 1) < 0) {
                }
                _exit(0);  // the file stays, for the parent to see
            }
            children.push_back(child);
        }
        close(gate[0]);
        close(results[1]);
        close(stop[0]);
        close(gate[1]);  // opens the gate for all
        int holders = 0;
        for (int i = 0; i < kOpeners; ++i) {
            char held = 0;
            ASSERT_EQ(read(results[0], &held, 1), 1);
            if (held == 'H') ++holders;
        }
        const std::string text = tolvtest::FileText(file);
        close(stop[1]);
        close(results[0]);
        bool namesAChild = false;
        for (pid_t child : children) {
            namesAChild = namesAChild || text == tolvtest::LockText(child);
            waitpid(child, nullptr, 0);
        }
        ASSERT_EQ(holders, 1) << "round " << round;
        ASSERT_TRUE(namesAChild) << "round " << round << ": " << text;
        // Only the line's lock file is left in the directory.
        DIR* directory = opendir(file.substr(0, file.rfind('/')).c_str());
        ASSERT_NE(directory, nullptr);
        int entries = 0;
        while (dirent* entry = readdir(directory))
            if (entry->d_name[0] != '.' || std::strncmp(entry->d_name, ".tolvsdk", 8) == 0) ++entries;
        closedir(directory);
        ASSERT_EQ(entries, 1) << "round " << round;
    }
}

// ---- An open that fails at each step ---------------------------------------------

tolv::Clock::time_point Deadline() {
    return tolv::WorkEnd(tolv::CallDeadline());
}

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

enum class Fail { WithAStatus, ByThrowing };

// Fails the open right after `step` ran, by the status an injected fault
// gives or by an exception, and shows what the open left: no descriptor,
// no lock file, no exclusive flag, the line's settings as they were.
void OpenFailingAfter(std::size_t step, Fail how, tolvtest::RawLine& line, const std::string& lockFile) {
    termios before{};
    ASSERT_EQ(tcgetattr(line.SlaveFd(), &before), 0);
    const int descriptors = tolvtest::OpenDescriptors();
    tolv::SerialDevice device;
    bool reached = false;
    auto hook = [&](std::size_t done, const tolv::SerialDevice&) {
        if (done != step) return tolv::Status::Ok();
        reached = true;
        if (how == Fail::ByThrowing) throw std::bad_alloc();
        return tolv::Status::Fail(tolv::Reason::OpenFailed);
    };
    bool thrown = false;
    tolv::Status status;
    try {
        status = tolv::OpenSerialDevice(line.SlavePath(), B9600, Deadline(), &device, hook);
    } catch (const std::bad_alloc&) {
        thrown = true;
    }
    ASSERT_TRUE(reached) << "the open ended before step " << step;
    EXPECT_EQ(thrown, how == Fail::ByThrowing);
    if (!thrown) {
        EXPECT_EQ(status.reason, tolv::Reason::OpenFailed);
    }
    EXPECT_EQ(device.fd, -1);
    EXPECT_EQ(tolvtest::OpenDescriptors(), descriptors) << "a descriptor is left";
    EXPECT_NE(access(lockFile.c_str(), F_OK), 0) << "the lock file is left";
    termios after{};
    ASSERT_EQ(tcgetattr(line.SlaveFd(), &after), 0);
    EXPECT_TRUE(SameSettings(before, after)) << "the line's settings are changed";
    if (!tolvtest::UnderEmulation()) {  // qemu-user does not implement TIOCGEXCL
        int exclusive = 0;
        ASSERT_EQ(ioctl(line.SlaveFd(), TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0) << "the exclusive flag is left";
    }
}

TEST(OpenSteps, EachStepFailingInTurnLeavesNothing) {
    tolvtest::RawLine line;
    ASSERT_TRUE(line.Opened());
    tolvtest::LockDirectory locks;
    ASSERT_TRUE(locks.Made());
    const std::string lockFile = locks.FileFor(line.SlavePath());
    ASSERT_GT(tolv::SerialDeviceOpenSteps(), 10u);
    for (std::size_t step = 0; step < tolv::SerialDeviceOpenSteps(); ++step) {
        for (Fail how : {Fail::WithAStatus, Fail::ByThrowing}) {
            SCOPED_TRACE("step " + std::to_string(step) + (how == Fail::ByThrowing ? ", thrown" : ""));
            OpenFailingAfter(step, how, line, lockFile);
        }
    }
    // And the line is still free for an open that goes through.
    tolv::SerialDevice device;
    ASSERT_TRUE(tolv::OpenSerialDevice(line.SlavePath(), B9600, Deadline(), &device).ok());
    EXPECT_EQ(access(lockFile.c_str(), F_OK), 0);
    tolv::CloseSerialDevice(device);
    EXPECT_NE(access(lockFile.c_str(), F_OK), 0);
}

// A device moved on and destroyed closes once: the moved-from one owns
// nothing.
TEST(OpenSteps, AMovedDeviceIsClosedByItsNewOwner) {
    tolvtest::RawLine line;
    ASSERT_TRUE(line.Opened());
    tolvtest::LockDirectory locks;
    const std::string lockFile = locks.FileFor(line.SlavePath());
    const int descriptors = tolvtest::OpenDescriptors();
    {
        tolv::SerialDevice first;
        ASSERT_TRUE(tolv::OpenSerialDevice(line.SlavePath(), B9600, Deadline(), &first).ok());
        tolv::SerialDevice second(std::move(first));
        EXPECT_EQ(first.fd, -1);
        EXPECT_FALSE(first.uucp.held);
        EXPECT_GE(second.fd, 0);
        EXPECT_EQ(access(lockFile.c_str(), F_OK), 0);
    }
    EXPECT_EQ(tolvtest::OpenDescriptors(), descriptors);
    EXPECT_NE(access(lockFile.c_str(), F_OK), 0);
}

// ---- What was checked is what is opened ----------------------------------------------

// The path is a link that points elsewhere once the node has been found:
// the open still reaches the node that was checked, never the new target.
TEST(OpenSteps, APathChangedAfterTheCheckOpensTheNodeChecked) {
    tolvtest::RawLine checked;
    tolvtest::RawLine other;
    ASSERT_TRUE(checked.Opened() && other.Opened());
    tolvtest::LockDirectory locks;
    ASSERT_TRUE(locks.Made());
    const std::string link = locks.FileFor("/dev/serial-link") + ".link";
    ASSERT_EQ(symlink(checked.SlavePath().c_str(), link.c_str()), 0);
    auto swap = [&](std::size_t done, const tolv::SerialDevice&) {
        if (done == 1) {  // the node found and checked
            unlink(link.c_str());
            if (symlink(other.SlavePath().c_str(), link.c_str()) != 0)
                return tolv::Status::Fail(tolv::Reason::OpenFailed);
        }
        return tolv::Status::Ok();
    };
    tolv::SerialDevice device;
    tolv::Status status = tolv::OpenSerialDevice(link, B9600, Deadline(), &device, swap);
    ASSERT_TRUE(status.ok()) << tolv::Describe(status);
    struct stat opened {
    }, expected{};
    ASSERT_EQ(fstat(device.fd, &opened), 0);
    ASSERT_EQ(stat(checked.SlavePath().c_str(), &expected), 0);
    EXPECT_EQ(opened.st_rdev, expected.st_rdev);
    tolv::CloseSerialDevice(device);
    unlink(link.c_str());
}

}  // namespace
