// holders_test.cpp - who counts as holding a line, beyond one user and one
// devpts instance.
//
// A pseudo-terminal is its devpts instance and its number: a process in
// another instance (a container's, a private mount namespace's) with its
// own terminal of our number does not hold our line, and the master of
// its own terminal of that number does not make it our line's far end.
// The instance is made here as a container makes it, in a private mount
// namespace with a new devpts mounted over /dev/pts (root only).
//
// A holder of another user cannot be seen in /proc without root: the open
// goes ahead when every check it could make passed, says so once in the
// trace, and a lock that holder takes on the line (flock, a record lock)
// or its TIOCEXCL still refuses the line.  The library runs as nobody in
// a forked child for that, the holder as root.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <TolvSdk.h>
#include <tolvsdk/module_map.h>

#include "support/fixtures.h"
#include "support/holder_process.h"
#include "support/raw_line.h"

namespace {

using tolvtest::HeldBy;
using tolvtest::Hold;
using tolvtest::HolderProcess;
using tolvtest::LastReason;

constexpr char kSkip[] = "skip: ";

std::string Failed(const char* what) {
    return std::string(kSkip) + what + ": " + std::strerror(errno);
}

// The number of /dev/pts/N.
int PtyNumber(const std::string& path) {
    return std::atoi(path.substr(path.rfind('/') + 1).c_str());
}

// ---- Two devpts instances ------------------------------------------------------

enum class Other { ItsOwnTerminal, OurLineAndItsMaster, OurLineAndItsMasterByPtsPtmx };

struct InstanceCase {
    const char* what;
    Other other;
    bool refused;
};

void PrintTo(const InstanceCase& c, std::ostream* out) {
    *out << c.what;
}

const InstanceCase kInstances[] = {
    // Known by its number alone, the line would be held by it.
    {"holds its own terminal of our number", Other::ItsOwnTerminal, false},
    // Known by its number alone, it would pass for our far end.
    {"holds our line and its own master of our number (/dev/ptmx)", Other::OurLineAndItsMaster, true},
    {"holds our line and its own master of our number (/dev/pts/ptmx)", Other::OurLineAndItsMasterByPtsPtmx,
     true},
};

// In the holder: a mount namespace of its own with a new devpts instance,
// and masters opened in it up to terminal `number`, whose master it keeps
// (or, for ItsOwnTerminal, leaves to a child of its own while it keeps the
// slave).
std::string HoldInAnotherInstance(Other other, const std::string& ourLine, int number) {
    if (other != Other::ItsOwnTerminal && !tolvtest::OpenAndHold(ourLine, Hold::Open)) return "";
    if (unshare(CLONE_NEWNS) != 0) return Failed("no mount namespace of its own");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Failed("mounts not private");
    if (mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666,mode=0620") != 0)
        return Failed("no new devpts instance");
    const char* ptmx = other == Other::OurLineAndItsMasterByPtsPtmx ? "/dev/pts/ptmx" : "/dev/ptmx";
    for (;;) {
        int master = open(ptmx, O_RDWR | O_NOCTTY);
        unsigned index = 0;
        if (master < 0 || ioctl(master, TIOCGPTN, &index) != 0) return Failed("no terminal in it");
        if (static_cast<int>(index) > number)
            return std::string(kSkip) + "the new instance skipped our number";
        if (static_cast<int>(index) < number) continue;  // kept open, so that the next one counts up
        if (other != Other::ItsOwnTerminal) return "ready";
        int unlock = 0;
        ioctl(master, TIOCSPTLCK, &unlock);
        if (open(("/dev/pts/" + std::to_string(number)).c_str(), O_RDWR | O_NOCTTY) < 0)
            return Failed("its terminal does not open");
        pid_t masterHolder = fork();
        if (masterHolder == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;) pause();
        }
        close(master);
        return masterHolder > 0 ? "ready" : "";
    }
}

class InstanceTest : public testing::TestWithParam<InstanceCase> {};

TEST_P(InstanceTest, OnlyOurInstanceCounts) {
    const InstanceCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "a devpts instance of its own needs root";
    tolvtest::RawLine line;
    ASSERT_TRUE(line.Opened());
    const int number = PtyNumber(line.SlavePath());
    HolderProcess other([&] { return HoldInAnotherInstance(c.other, line.SlavePath(), number); });
    if (other.Text().rfind(kSkip, 0) == 0) GTEST_SKIP() << other.Text();
    ASSERT_EQ(other.Text(), "ready");

    HANDLE port = uart_Open(tolvtest::ConnectionTo(line.SlavePath()).c_str());
    if (c.refused) {
        EXPECT_EQ(port, INVALID_HANDLE_VALUE);
        EXPECT_EQ(LastReason(), line.SlavePath() + ": " + HeldBy(other.Pid()));
        EXPECT_TRUE(line.Received().empty());
    } else {
        EXPECT_NE(port, INVALID_HANDLE_VALUE) << LastReason();
        EXPECT_EQ(LastReason(), "");
        EXPECT_EQ(uart_Close(port), TRUE);
    }
}

INSTANTIATE_TEST_SUITE_P(Devpts, InstanceTest, testing::ValuesIn(kInstances));

// ---- A holder of another user ----------------------------------------------------

constexpr uid_t kNobody = 65534;

// Runs `body` in a forked child as nobody (uid and gid 65534, no
// supplementary groups), dumpable as an ordinary user's program is.
std::string AsNobody(const std::function<std::string()>& body) {
    return tolvtest::TextFromAChild([&] {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            return Failed("cannot become nobody");
        prctl(PR_SET_DUMPABLE, 1);
        return body();
    });
}

// A line and a lock directory that nobody may use.
class SharedLine {
public:
    SharedLine() : locks_(true) {
        ready_ = locks_.Made() && line_.Opened() && chmod(line_.SlavePath().c_str(), 0666) == 0;
    }

    bool Ready() const { return ready_; }
    tolvtest::RawLine& Line() { return line_; }

private:
    tolvtest::LockDirectory locks_;
    tolvtest::RawLine line_;
    bool ready_ = false;
};

// The open as nobody: "opened" with the reason after it (none expected),
// or the reason it was refused for.
std::string OpenAsNobody(const std::string& device) {
    return AsNobody([&] {
        HANDLE port = uart_Open(tolvtest::ConnectionTo(device).c_str());
        if (port == INVALID_HANDLE_VALUE) return LastReason();
        std::string text = "opened" + LastReason();
        uart_Close(port);
        return text;
    });
}

constexpr char kNotChecked[] = "holders of other users not checked: ";

struct UserCase {
    const char* what;
    Hold hold;
    bool refused;
    const char* reason;  // of a refusal; "" for the holder named
};

void PrintTo(const UserCase& c, std::ostream* out) {
    *out << c.what;
}

const UserCase kUsers[] = {
    {"root has it open, without a lock", Hold::Open, false, ""},
    {"root holds an flock on it", Hold::Flock, true, ""},
    {"root holds a record lock on it", Hold::RecordLock, true, ""},
    {"root has it open with TIOCEXCL", Hold::Exclusive, true,
     "port busy (in exclusive use by another program, which could not be seen)"},
};

class OtherUserTest : public testing::TestWithParam<UserCase> {};

TEST_P(OtherUserTest, WhatTheOpenCanTellWithoutRoot) {
    const UserCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "a holder of another user needs root to set up";
    SharedLine shared;
    ASSERT_TRUE(shared.Ready());
    const std::string device = shared.Line().SlavePath();
    HolderProcess root([&] { return tolvtest::OpenAndHold(device, c.hold) ? "ready" : ""; });
    ASSERT_TRUE(root.Ready());
    tolvtest::TraceFile trace;
    chmod(trace.Path().c_str(), 0666);

    const std::string result = OpenAsNobody(device);
    if (result.rfind(kSkip, 0) == 0) GTEST_SKIP() << result;
    if (c.refused) {
        const std::string reason = c.reason[0] != '\0' ? std::string(c.reason) : HeldBy(root.Pid());
        EXPECT_EQ(result, device + ": " + reason);
        EXPECT_TRUE(shared.Line().Received().empty());
        return;
    }
    EXPECT_EQ(result, "opened");  // no reason: the open did not fail
    std::vector<std::string> remarks;
    for (const std::string& traced : trace.Lines())
        if (traced.find(kNotChecked) != std::string::npos) remarks.push_back(traced);
    ASSERT_EQ(remarks.size(), 1u) << trace.Text();
    EXPECT_NE(remarks[0].find(" uart_Open at 9600 baud: opened ("), std::string::npos) << remarks[0];
    EXPECT_NE(remarks[0].find(" processes whose descriptors this user may not read (the first: pid "),
              std::string::npos)
        << remarks[0];
    EXPECT_NE(
        remarks[0].find("); run as root to check them, or have the other program lock the line: flock or a "
                        "UUCP lock file)"),
        std::string::npos)
        << remarks[0];
}

INSTANTIATE_TEST_SUITE_P(Users, OtherUserTest, testing::ValuesIn(kUsers));

// A /proc that hides the processes of other users (hidepid=invisible)
// shows nothing to count: the remark says that /proc hides them.
TEST(OtherUser, AProcThatHidesOtherUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "a /proc of its own needs root";
    SharedLine shared;
    ASSERT_TRUE(shared.Ready());
    const std::string device = shared.Line().SlavePath();
    HolderProcess root([&] { return tolvtest::OpenAndHold(device, Hold::Open) ? "ready" : ""; });
    ASSERT_TRUE(root.Ready());
    tolvtest::TraceFile trace;
    chmod(trace.Path().c_str(), 0666);

    const std::string result = tolvtest::TextFromAChild([&] {
        if (unshare(CLONE_NEWNS) != 0) return Failed("no mount namespace of its own");
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return Failed("mounts not private");
        if (mount("proc", "/proc", "proc", 0, "hidepid=invisible") != 0)
            return Failed("no /proc with hidepid");
        return OpenAsNobody(device);
    });
    if (result.rfind(kSkip, 0) == 0) GTEST_SKIP() << result;
    EXPECT_EQ(result, "opened");
    EXPECT_EQ(
        trace.Count(std::string(kNotChecked) + "the processes that /proc hides with hidepid; run as root"), 1)
        << trace.Text();
}

}  // namespace
