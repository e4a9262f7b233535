// claim_test.cpp - a line belongs to one program, and uart_Open decides so
// before anything is sent.  Only a serial line is ever opened (the refused
// devices are never opened at all: every open of this process is
// recorded); a line that another process has open, locks, marks exclusive
// or names in a live UUCP lock file is refused by uart_Open itself, with
// the holder named in the reason and not one byte sent; a stale lock file
// is taken over; another program's TIOCEXCL is left as it was.
//
// The tests run as root in CI, where TIOCEXCL does not keep anyone out, so
// the holders here are really kept out by the library's own checks.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <TolvSdk.h>
#include <tolvsdk/module_map.h>

#include "support/emulation.h"
#include "support/fixtures.h"
#include "support/holder_process.h"
#include "support/opened_paths.h"
#include "support/raw_line.h"
#include "support/sim_process.h"

extern char** environ;

namespace {

using tolvtest::DeadPid;
using tolvtest::FileText;
using tolvtest::HeldBy;
using tolvtest::Hold;
using tolvtest::HolderProcess;
using tolvtest::LastReason;
using tolvtest::LockDirectory;
using tolvtest::LockText;
using tolvtest::Selector;
using tolvtest::SimProcess;

constexpr int kUnit = tolv::fixture::kUnit;
constexpr int kChannels = tolv::fixture::kChannels;

// Sets TOLV_COMn for the life of the object.
class ComMapping {
public:
    ComMapping(int number, const std::string& path) : variable_("TOLV_COM" + std::to_string(number)) {
        setenv(variable_.c_str(), path.c_str(), 1);
    }
    ~ComMapping() { unsetenv(variable_.c_str()); }

private:
    std::string variable_;
};

bool ExclusiveFlag(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);  // root opens past TIOCEXCL
    if (fd < 0) return false;
    int exclusive = 0;
    bool got = ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    close(fd);
    return got && exclusive != 0;
}

bool ReadsTheFixture(HANDLE port) {
    DWORD value = 0;
    return tolv_ReadDI(port, Selector(kUnit), kChannels, &value) && value == tolv::fixture::kInputs;
}

// ---- Devices that are no serial line -----------------------------------------

enum class Make { Path, LinkToFile, Directory, ActiveConsole, WatchdogNode };

struct DeviceCase {
    const char* what;
    Make make;
    const char* path;
    const char* reason;
};

void PrintTo(const DeviceCase& c, std::ostream* out) {
    *out << c.what;
}

constexpr char kNotSerial[] = "not a serial terminal device";
constexpr char kConsole[] = "the system console, not a free serial line";
constexpr char kOwnTerminal[] = "this program's own terminal, not a free serial line";

// A real watchdog is left out on purpose: should the rule ever break,
// opening it would arm it.  A node with the watchdog's numbers (misc 10:130)
// stands in where no watchdog driver is loaded, so that an open would only
// fail; /dev/zero and /dev/mem stand for the devices of other classes.
const DeviceCase kNotALine[] = {
    {"/dev/zero", Make::Path, "/dev/zero", kNotSerial},
    {"/dev/null", Make::Path, "/dev/null", kNotSerial},
    {"/dev/mem", Make::Path, "/dev/mem", kNotSerial},
    {"/dev/ptmx", Make::Path, "/dev/ptmx", kNotSerial},
    {"/dev/tty0 (a virtual console)", Make::Path, "/dev/tty0", kNotSerial},
    {"/dev/tty", Make::Path, "/dev/tty", kOwnTerminal},
    {"/dev/console", Make::Path, "/dev/console", kConsole},
    {"the kernel's active console", Make::ActiveConsole, nullptr, kConsole},
    {"link to a regular file", Make::LinkToFile, nullptr, kNotSerial},
    {"directory", Make::Directory, nullptr, kNotSerial},
    {"a watchdog's device node", Make::WatchdogNode, nullptr, kNotSerial},
};

// The first console the kernel writes to, when it has a node under /dev.
std::string ActiveConsole() {
    std::ifstream active("/sys/class/tty/console/active");
    std::string name;
    while (active >> name) {
        std::string path = "/dev/" + name;
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) return path;
    }
    return {};
}

// The files a case makes, removed on every way out of it (a failed
// assertion and a skip included).
class Scratch {
public:
    Scratch() : base_("/tmp/tolv-claim-" + std::to_string(getpid())) {}
    ~Scratch() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (unlink(it->c_str()) != 0) rmdir(it->c_str());
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // The path `base_ + suffix`, to be removed at the end.
    std::string Path(const char* suffix) {
        made_.push_back(base_ + suffix);
        return made_.back();
    }

private:
    std::string base_;
    std::vector<std::string> made_;
};

class NotALineTest : public testing::TestWithParam<DeviceCase> {};

TEST_P(NotALineTest, RefusedWithoutBeingOpened) {
    const DeviceCase& c = GetParam();
    Scratch scratch;
    std::string path = c.path != nullptr ? c.path : "";
    std::string target;
    switch (c.make) {
        case Make::Path:
            break;
        case Make::LinkToFile:
            target = scratch.Path(".file");
            std::ofstream(target) << "not a line\n";
            path = scratch.Path(".link");
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
            break;
        case Make::Directory:
            path = scratch.Path(".dir");
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            break;
        case Make::ActiveConsole:
            path = ActiveConsole();
            if (path.empty()) GTEST_SKIP() << "the kernel has no console under /dev";
            break;
        case Make::WatchdogNode:
            if (access("/sys/class/misc/watchdog", F_OK) == 0 ||
                access("/sys/class/watchdog/watchdog0", F_OK) == 0)
                GTEST_SKIP() << "a watchdog driver is loaded here";
            path = scratch.Path(".watchdog");
            ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0600, makedev(10, 130)), 0);
            break;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) GTEST_SKIP() << path << " does not exist here";

    ComMapping com(9, path);
    tolvtest::ForgetOpenedPaths();
    EXPECT_EQ(uart_Open("COM9:,9600"), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(tolvtest::WasOpened(path));
    if (!target.empty()) {
        EXPECT_FALSE(tolvtest::WasOpened(target));
    }
    EXPECT_EQ(LastReason(), "COM9: " + path + ": " + c.reason);
}

INSTANTIATE_TEST_SUITE_P(Devices, NotALineTest, testing::ValuesIn(kNotALine));

// The program's own terminal, made the controlling terminal of a child
// that holds both of its sides: nothing but that rule can refuse it.
TEST(NotALine, TheOwnControllingTerminal) {
    if (tolvtest::UnderEmulation()) GTEST_SKIP() << "qemu-user fakes tty_nr in /proc/self/stat";
    tolvtest::RawLine line;
    ASSERT_TRUE(line.Opened());
    const std::string text = tolvtest::TextFromAChild([&line] {
        if (setsid() < 0 || ioctl(line.SlaveFd(), TIOCSCTTY, 0) != 0)
            return std::string("no controlling terminal");
        tolvtest::ForgetOpenedPaths();
        HANDLE port = uart_Open(tolvtest::ConnectionTo(line.SlavePath()).c_str());
        std::string reason = port == INVALID_HANDLE_VALUE ? LastReason() : "opened";
        if (tolvtest::WasOpened(line.SlavePath())) reason += " (and opened)";
        return reason;
    });
    EXPECT_EQ(text, line.SlavePath() + ": this program's own terminal, not a free serial line");
}

// A session leader that gains its controlling terminal after the library
// looked at it: the terminal is still refused, and receives nothing.
TEST(NotALine, AControllingTerminalGainedLater) {
    tolvtest::RawLine line;
    tolvtest::RawLine other;
    ASSERT_TRUE(line.Opened() && other.Opened());
    const std::string text = tolvtest::TextFromAChild([&line, &other] {
        if (setsid() < 0) return std::string("no session");
        HANDLE before = uart_Open(tolvtest::ConnectionTo(other.SlavePath()).c_str());
        if (before != INVALID_HANDLE_VALUE) uart_Close(before);
        if (ioctl(line.SlaveFd(), TIOCSCTTY, 0) != 0) return std::string("no controlling terminal");
        HANDLE port = uart_Open(tolvtest::ConnectionTo(line.SlavePath()).c_str());
        return port == INVALID_HANDLE_VALUE ? LastReason() : std::string("opened");
    });
    EXPECT_EQ(text, line.SlavePath() + ": this program's own terminal, not a free serial line");
    EXPECT_TRUE(line.Received().empty());
}

// The cheap checks cost nothing a serial line would notice; a real
// pseudo-terminal passes them and is opened.
TEST(NotALine, APseudoTerminalPasses) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    ComMapping com(9, sim.Path());
    HANDLE port = uart_Open("COM9:,9600");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastReason();
    EXPECT_EQ(LastReason(), "");
    EXPECT_TRUE(ReadsTheFixture(port));
    EXPECT_EQ(uart_Close(port), TRUE);
}

// ---- Two masters on one line -------------------------------------------------

// mbpoll polling the line the simulator serves: the library hands out no
// value while mbpoll has the line open, and says that mbpoll holds it.
TEST(TwoMasters, MbpollPollingTheSameLineIsNamed) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    std::vector<std::string> arguments{"mbpoll", "-m", "rtu", "-b", "9600", "-P",      "none",
                                       "-0",     "-q", "-a",  "1",  "-t",   "1",       "-r",
                                       "0",      "-c", "16",  "-l", "50",   sim.Path()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t mbpoll = -1;
    ASSERT_EQ(posix_spawnp(&mbpoll, "mbpoll", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_TRUE(sim.WaitForLog("rx", 2)) << sim.Log();  // mbpoll has the line and polls

    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    if (port != INVALID_HANDLE_VALUE) {
        DWORD value = tolvtest::kUntouched;
        EXPECT_FALSE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value));
        EXPECT_EQ(value, tolvtest::kUntouched);
        EXPECT_FALSE(tolv_ClearDILatch(port, kUnit));
        uart_Close(port);
    }
    EXPECT_EQ(LastReason(), sim.Path() + ": port busy (held by pid " + std::to_string(mbpoll) + ", mbpoll)");
    kill(mbpoll, SIGTERM);
    waitpid(mbpoll, nullptr, 0);

    port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastReason();
    EXPECT_TRUE(ReadsTheFixture(port));
    uart_Close(port);
}

// A second handle of this library on the same line is refused at once, by
// the first one's lock; the reason says it is this very process.
TEST(TwoMasters, ASecondHandleOfThisProcess) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    ComMapping com(3, sim.Path());
    HANDLE first = uart_Open("COM3:,9600");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(uart_Open("COM3:,9600"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(LastReason(), "COM3: " + sim.Path() + ": " + HeldBy(getpid()));
    EXPECT_TRUE(ReadsTheFixture(first));
    EXPECT_EQ(uart_Close(first), TRUE);
    // Once the first is closed, the line is free again.
    HANDLE again = uart_Open("COM3:,9600");
    ASSERT_NE(again, INVALID_HANDLE_VALUE) << LastReason();
    EXPECT_TRUE(ReadsTheFixture(again));
    uart_Close(again);
}

// Other processes that hold the line, one row each: what the holder does,
// and whether the line still counts as free.  Each runs on a line whose
// far end the test holds, so that every byte the library sends is seen: a
// refused line has received none.
enum class HolderKind { Open, Exclusive, Flock, RecordLock, OpenWithAnotherMaster, FarEnd };

struct HolderCase {
    const char* what;
    HolderKind kind;
    bool refused;
};

void PrintTo(const HolderCase& c, std::ostream* out) {
    *out << c.what;
}

const HolderCase kHolders[] = {
    {"has the line open, without a lock", HolderKind::Open, true},
    {"has it open with TIOCEXCL", HolderKind::Exclusive, true},
    {"holds an flock on it", HolderKind::Flock, true},
    {"holds a POSIX record lock on it", HolderKind::RecordLock, true},
    {"has it open and the master of another terminal", HolderKind::OpenWithAnotherMaster, true},
    {"is its far end: holds its master and its slave", HolderKind::FarEnd, false},
};

std::string SetUpHolder(HolderKind kind, const std::string& path) {
    switch (kind) {
        case HolderKind::Open:
            return tolvtest::OpenAndHold(path, Hold::Open) ? "ready" : "";
        case HolderKind::Exclusive:
            return tolvtest::OpenAndHold(path, Hold::Exclusive) ? "ready" : "";
        case HolderKind::Flock:
            return tolvtest::OpenAndHold(path, Hold::Flock) ? "ready" : "";
        case HolderKind::RecordLock:
            return tolvtest::OpenAndHold(path, Hold::RecordLock) ? "ready" : "";
        case HolderKind::OpenWithAnotherMaster:
            return posix_openpt(O_RDWR | O_NOCTTY) >= 0 && tolvtest::OpenAndHold(path, Hold::Open) ? "ready"
                                                                                                   : "";
        case HolderKind::FarEnd:
            return tolvtest::OpenAndHold(path, Hold::Open) ? "ready" : "";  // the master is kept
    }
    return "";
}

class HolderTest : public testing::TestWithParam<HolderCase> {};

TEST_P(HolderTest, RefusedByTheOpenWithNothingSent) {
    const HolderCase& c = GetParam();
    tolvtest::RawLine line;
    ASSERT_TRUE(line.Opened());
    std::vector<int> keep;
    if (c.kind == HolderKind::FarEnd) keep.push_back(line.MasterFd());
    HolderProcess holder([&] { return SetUpHolder(c.kind, line.SlavePath()); }, keep);
    ASSERT_TRUE(holder.Ready());
    LockDirectory locks;
    const int descriptors = tolvtest::OpenDescriptors();

    HANDLE port = uart_Open(tolvtest::ConnectionTo(line.SlavePath()).c_str());
    if (c.refused) {
        EXPECT_EQ(port, INVALID_HANDLE_VALUE);
        EXPECT_EQ(LastReason(), line.SlavePath() + ": " + HeldBy(holder.Pid()));
        // Everything the open did is undone: its lock file, its descriptor,
        // its exclusive flag (the holder's own stays; the flag cannot be read
        // under qemu-user, which does not implement ioctl TIOCGEXCL).
        EXPECT_NE(access(locks.FileFor(line.SlavePath()).c_str(), F_OK), 0);
        EXPECT_EQ(tolvtest::OpenDescriptors(), descriptors);
        if (!tolvtest::UnderEmulation()) {
            EXPECT_EQ(ExclusiveFlag(line.SlavePath()), c.kind == HolderKind::Exclusive);
        }
    } else {
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastReason();
        EXPECT_EQ(LastReason(), "");
        DWORD value = 0;
        EXPECT_FALSE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value));  // nobody answers
        EXPECT_EQ(uart_Close(port), TRUE);
    }
    EXPECT_EQ(line.Received().empty(), c.refused);
}

INSTANTIATE_TEST_SUITE_P(Holders, HolderTest, testing::ValuesIn(kHolders));

// A process that takes the line after our open is kept out: by TIOCEXCL
// where it is not root, by our flock where it locks, and either way it
// finds our lock file naming us.
TEST(TwoMasters, AProgramThatComesLaterFindsTheLineTaken) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastReason();
    HolderProcess later(
        [&] { return tolvtest::OpenAndHold(sim.Path(), Hold::Flock) ? "locked" : "refused"; });
    EXPECT_EQ(later.Text(), "refused");
    EXPECT_TRUE(ReadsTheFixture(port));
    uart_Close(port);
}

// ---- The exclusive flag --------------------------------------------------------

// Another program's TIOCEXCL refuses the port (root would get past the
// kernel) and is still set after the refusal.
TEST(Exclusive, AnotherProgramsFlagRefusesAndStaysSet) {
    if (tolvtest::UnderEmulation()) GTEST_SKIP() << "qemu-user does not implement ioctl TIOCGEXCL (ENOSYS)";
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    HolderProcess other([&] { return tolvtest::OpenAndHold(sim.Path(), Hold::Exclusive) ? "ready" : ""; });
    ASSERT_TRUE(other.Ready());
    ASSERT_TRUE(ExclusiveFlag(sim.Path()));

    EXPECT_EQ(uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(LastReason(), sim.Path() + ": " + HeldBy(other.Pid()));
    EXPECT_TRUE(ExclusiveFlag(sim.Path()));
}

// The library's own flag is set while it has the port and cleared at close.
TEST(Exclusive, OwnFlagSetWhileOpenClearedAtClose) {
    if (tolvtest::UnderEmulation()) GTEST_SKIP() << "qemu-user does not implement ioctl TIOCGEXCL (ENOSYS)";
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    ASSERT_FALSE(ExclusiveFlag(sim.Path()));
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(ExclusiveFlag(sim.Path()));
    EXPECT_TRUE(ReadsTheFixture(port));
    uart_Close(port);
    EXPECT_FALSE(ExclusiveFlag(sim.Path()));
}

// A program killed while it held the line leaves the pseudo-terminal's
// exclusive flag set, since the simulator keeps the master side open.  With
// no holder left, the flag is stale: the next open clears it, goes on, and
// its trace says why.  One row per way the flag was left: by this library
// (its lock file names the killed process) or by a program that wrote no
// lock file (the walk saw every process, as root; where some process is
// shielded even from root, that flag cannot be told from a live holder's
// and the open is refused, saying that no holder could be seen).
struct KilledCase {
    const char* what;
    bool library;
    const char* note;  // in the trace of the next open
};

void PrintTo(const KilledCase& c, std::ostream* out) {
    *out << c.what;
}

const KilledCase kKilled[] = {
    {"a holder that used this library", true, "cleared the exclusive flag left by pid "},
    {"a holder that set TIOCEXCL alone", false, "cleared an exclusive flag that no process holds"},
};

// Whether this process can follow the descriptors of every other one.
bool EveryProcessVisible() {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return false;
    bool visible = true;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        DIR* fds = opendir(("/proc/" + std::string(entry->d_name) + "/fd").c_str());
        if (fds == nullptr) {
            visible = visible && errno != EACCES && errno != EPERM;
            continue;
        }
        while (dirent* fd = readdir(fds)) {
            struct stat info {};
            if (fd->d_name[0] != '.' && fstatat(dirfd(fds), fd->d_name, &info, 0) != 0)
                visible = visible && errno != EACCES && errno != EPERM;
        }
        closedir(fds);
    }
    closedir(proc);
    return visible;
}

class KilledHolderTest : public testing::TestWithParam<KilledCase> {};

TEST_P(KilledHolderTest, ItsStaleFlagIsClearedByTheNextOpen) {
    const KilledCase& c = GetParam();
    if (tolvtest::UnderEmulation()) GTEST_SKIP() << "qemu-user does not implement ioctl TIOCGEXCL (ENOSYS)";
    if (geteuid() != 0) GTEST_SKIP() << "without root the kernel itself refuses the flagged line";
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    LockDirectory locks;
    const std::string connection = tolvtest::ConnectionTo(sim.Path());
    HolderProcess holder([&]() -> std::string {
        if (!c.library) return tolvtest::OpenAndHold(sim.Path(), Hold::Exclusive) ? "ready" : "";
        return uart_Open(connection.c_str()) != INVALID_HANDLE_VALUE ? "ready" : "";
    });
    ASSERT_TRUE(holder.Ready());
    const pid_t killed = holder.Pid();
    holder.Kill();
    ASSERT_TRUE(ExclusiveFlag(sim.Path()));

    tolvtest::TraceFile trace;
    HANDLE port = uart_Open(connection.c_str());
    if (!c.library && !EveryProcessVisible()) {
        EXPECT_EQ(port, INVALID_HANDLE_VALUE);
        EXPECT_EQ(LastReason(),
                  sim.Path() + ": port busy (in exclusive use by another program, which could not be seen)");
        EXPECT_TRUE(ExclusiveFlag(sim.Path()));
        return;
    }
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastReason();
    const std::string note = c.library ? c.note + std::to_string(killed) + ", which has ended" : c.note;
    EXPECT_EQ(trace.Count(" uart_Open at 9600 baud: opened (" + note), 1) << trace.Text();
    EXPECT_TRUE(ReadsTheFixture(port));
    EXPECT_EQ(uart_Close(port), TRUE);
    EXPECT_FALSE(ExclusiveFlag(sim.Path()));
}

INSTANTIATE_TEST_SUITE_P(Killed, KilledHolderTest, testing::ValuesIn(kKilled));

// ---- Holder names ------------------------------------------------------------

bool ValidUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t size = lead < 0x80                    ? 1
                           : lead >= 0xC2 && lead <= 0xDF ? 2
                           : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                          : 0;
        if (size == 0 || at + size > text.size()) return false;
        for (std::size_t i = 1; i < size; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
        at += size;
    }
    return true;
}

// Any process names itself as it likes: a holder whose name carries escape
// sequences and bytes that are not UTF-8 is named in printable text, in
// the reason and in the trace.
TEST(HolderNames, EscapesAndInvalidBytesAreNotPassedOn) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    HolderProcess other([&]() -> std::string {
        if (prctl(PR_SET_NAME, "\x1b]0;pwn\a\x1b[2J\xff\xfe\xc3", 0, 0, 0) != 0) return "";
        return tolvtest::OpenAndHold(sim.Path(), Hold::Open) ? "ready" : "";
    });
    ASSERT_TRUE(other.Ready());
    tolvtest::TraceFile trace;
    EXPECT_EQ(uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str()), INVALID_HANDLE_VALUE);
    const std::string reason = LastReason();
    EXPECT_EQ(reason, sim.Path() + ": port busy (held by pid " + std::to_string(other.Pid()) +
                          ", ?]0;pwn?"
                          "?[2J?"
                          "?"
                          "?)");
    EXPECT_TRUE(ValidUtf8(reason));
    EXPECT_EQ(trace.Text().find('\x1b'), std::string::npos) << trace.Text();
    EXPECT_TRUE(ValidUtf8(trace.Text()));
}

// ---- UUCP lock files ----------------------------------------------------------

// The lock file found at open, one row each: what it holds, how old it
// is, and what the open makes of it.  A refused open leaves the file as it
// was and never opens the device; an open that goes ahead has our file in
// place from uart_Open on and none left after uart_Close.
enum class LockFile {
    None,
    LivePid,
    LivePidShort,
    LivePidBare,
    LivePidBinary,
    DeadPid,
    Empty,
    Garbage,
    Link
};

struct LockCase {
    const char* what;
    LockFile file;
    bool old;  // older than a minute
    bool refused;
    const char* reason;  // of a refusal; "" for the live pid's holder
};

void PrintTo(const LockCase& c, std::ostream* out) {
    *out << c.what;
}

constexpr char kNamedInLockFile[] = "port busy (named in a UUCP lock file)";

const LockCase kLockFiles[] = {
    {"none", LockFile::None, false, false, ""},
    {"a live pid", LockFile::LivePid, false, true, ""},
    {"a live pid, old", LockFile::LivePid, true, true, ""},
    {"a live pid as a binary int", LockFile::LivePidBinary, false, true, ""},
    {"a live pid as short text with a newline", LockFile::LivePidShort, true, true, ""},
    {"a live pid as short text, blanks before, no newline", LockFile::LivePidBare, true, true, ""},
    {"a dead pid", LockFile::DeadPid, false, false, ""},
    {"empty, young", LockFile::Empty, false, true, kNamedInLockFile},
    {"empty, old", LockFile::Empty, true, false, ""},
    {"no pid in it, young", LockFile::Garbage, false, true, kNamedInLockFile},
    {"no pid in it, old", LockFile::Garbage, true, false, ""},
    {"unreadable (a symbolic link), young", LockFile::Link, false, true, kNamedInLockFile},
    {"unreadable (a symbolic link), old", LockFile::Link, true, false, ""},
};

bool MakeLockFile(const LockCase& c, const std::string& path, pid_t live, const std::string& linkTarget) {
    switch (c.file) {
        case LockFile::None:
            return true;
        case LockFile::LivePid:
            std::ofstream(path) << LockText(live);
            break;
        case LockFile::LivePidShort:
            std::ofstream(path) << live << "\n";
            break;
        case LockFile::LivePidBare:
            std::ofstream(path) << "  " << live;
            break;
        case LockFile::LivePidBinary: {
            int binary = live;
            std::ofstream(path).write(reinterpret_cast<const char*>(&binary), sizeof binary);
            break;
        }
        case LockFile::DeadPid:
            std::ofstream(path) << LockText(DeadPid());
            break;
        case LockFile::Empty:
            std::ofstream{path};
            break;
        case LockFile::Garbage:
            std::ofstream(path) << "minicom\n";
            break;
        case LockFile::Link:
            if (symlink(linkTarget.c_str(), path.c_str()) != 0) return false;
            break;
    }
    if (!c.old) return true;
    timespec times[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string LinkText(const std::string& path) {
    char target[PATH_MAX];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

class LockFileTest : public testing::TestWithParam<LockCase> {};

TEST_P(LockFileTest, RefusedOrTakenOver) {
    const LockCase& c = GetParam();
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    LockDirectory locks;
    const std::string file = locks.FileFor(sim.Path());
    const std::string target = file + ".target";
    std::ofstream(target) << "not a lock file\n";
    ASSERT_TRUE(MakeLockFile(c, file, sim.Pid(), target));
    const std::string before = c.file == LockFile::Link ? LinkText(file) : FileText(file);

    tolvtest::ForgetOpenedPaths();
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    if (c.refused) {
        EXPECT_EQ(port, INVALID_HANDLE_VALUE);
        const std::string reason = c.reason[0] != '\0' ? std::string(c.reason) : HeldBy(sim.Pid());
        EXPECT_EQ(LastReason(), sim.Path() + ": " + reason);
        EXPECT_FALSE(tolvtest::WasOpened(sim.Path()));
        EXPECT_EQ(c.file == LockFile::Link ? LinkText(file) : FileText(file), before);
    } else {
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastReason();
        EXPECT_EQ(LastReason(), "");
        EXPECT_EQ(FileText(file), LockText(getpid()));
        EXPECT_TRUE(ReadsTheFixture(port));
        EXPECT_EQ(uart_Close(port), TRUE);
        EXPECT_NE(access(file.c_str(), F_OK), 0);
    }
    EXPECT_EQ(FileText(target), "not a lock file\n");
}

INSTANTIATE_TEST_SUITE_P(LockFiles, LockFileTest, testing::ValuesIn(kLockFiles));

// Ports opened again straight after their close, as an operator's commands
// do: each open has our lock file in place when it returns, and each close
// leaves none behind for the next program.
TEST(UucpLock, OpenedAgainStraightAfterTheClose) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    LockDirectory locks;
    const std::string file = locks.FileFor(sim.Path());
    const std::string connection = tolvtest::ConnectionTo(sim.Path());
    for (int cycle = 0; cycle < 20; ++cycle) {
        HANDLE port = uart_Open(connection.c_str());
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastReason();
        ASSERT_EQ(FileText(file), LockText(getpid())) << "cycle " << cycle;
        if (cycle % 2 == 0) {
            ASSERT_TRUE(ReadsTheFixture(port)) << "cycle " << cycle;
        }
        uart_Close(port);
        ASSERT_NE(access(file.c_str(), F_OK), 0) << "cycle " << cycle;
    }
}

// Refused opens remove the lock file they wrote.
TEST(UucpLock, ARefusedOpenLeavesNoLockFile) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    LockDirectory locks;
    HolderProcess other([&] { return tolvtest::OpenAndHold(sim.Path(), Hold::Flock) ? "ready" : ""; });
    ASSERT_TRUE(other.Ready());
    EXPECT_EQ(uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(LastReason(), sim.Path() + ": " + HeldBy(other.Pid()));
    EXPECT_NE(access(locks.FileFor(sim.Path()).c_str(), F_OK), 0);
}

// The device's own open fails after our lock file was written: the file
// goes with the failed open.  Each open runs in a child, as nobody where
// the kernel's refusal needs a user without root.
enum class OpenFault { PtyLocked, NoPermission, ExclusiveToRoot };

struct OpenFaultCase {
    const char* what;
    OpenFault fault;
    bool asNobody;
    const char* reason;  // after "<path>: "
};

void PrintTo(const OpenFaultCase& c, std::ostream* out) {
    *out << c.what;
}

const OpenFaultCase kOpenFaults[] = {
    {"EIO: a pseudo-terminal its master has not unlocked", OpenFault::PtyLocked, false,
     "cannot open: Input/output error"},
    {"EACCES: a line the user may not open", OpenFault::NoPermission, true,
     "permission denied (is the user in group dialout?)"},
    {"EBUSY: a line the kernel keeps for root", OpenFault::ExclusiveToRoot, true,
     "port busy (in exclusive use by another program, which could not be seen)"},
};

// A pseudo-terminal whose slave stays locked (no unlockpt): opening the
// slave fails with EIO.
class LockedPty {
public:
    LockedPty() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        char name[PATH_MAX];
        if (master_ >= 0 && ptsname_r(master_, name, sizeof name) == 0) path_ = name;
    }
    ~LockedPty() {
        if (master_ >= 0) close(master_);
    }
    LockedPty(const LockedPty&) = delete;
    LockedPty& operator=(const LockedPty&) = delete;
    const std::string& Path() const { return path_; }

private:
    int master_;
    std::string path_;
};

class OpenFaultTest : public testing::TestWithParam<OpenFaultCase> {};

TEST_P(OpenFaultTest, TheLockFileGoesWithTheFailedOpen) {
    const OpenFaultCase& c = GetParam();
    if (c.asNobody && geteuid() != 0) GTEST_SKIP() << "needs root to open as another user";
    LockDirectory locks(true);  // nobody may write its lock file there
    ASSERT_TRUE(locks.Made());
    tolvtest::RawLine line;
    LockedPty locked;
    ASSERT_TRUE(line.Opened());
    ASSERT_FALSE(locked.Path().empty());
    const std::string path = c.fault == OpenFault::PtyLocked ? locked.Path() : line.SlavePath();
    if (c.fault == OpenFault::NoPermission) {
        ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    }
    if (c.fault == OpenFault::ExclusiveToRoot) {
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(ioctl(line.SlaveFd(), TIOCEXCL), 0);
    }
    const std::string file = locks.FileFor(path);
    const std::string text = tolvtest::TextFromAChild([&] {
        if (c.asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            return std::string("could not give up root");
        HANDLE port = uart_Open(tolvtest::ConnectionTo(path).c_str());
        if (port != INVALID_HANDLE_VALUE) return std::string("opened");
        return LastReason() + (access(file.c_str(), F_OK) == 0 ? " [the lock file is left]" : "");
    });
    if (c.fault == OpenFault::ExclusiveToRoot) ioctl(line.SlaveFd(), TIOCNXCL);
    EXPECT_EQ(text, path + ": " + c.reason);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(OpenFaults, OpenFaultTest, testing::ValuesIn(kOpenFaults));

// A program that exits with the port still open leaves no lock file; a
// child it forked that exits does not take the parent's lock file along.
TEST(UucpLock, RemovedAtExitButNotByAForkedChild) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    LockDirectory locks;
    const std::string file = locks.FileFor(sim.Path());
    pid_t program = fork();
    if (program == 0) {
        HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
        if (port == INVALID_HANDLE_VALUE) _exit(2);
        if (access(file.c_str(), F_OK) != 0) _exit(5);
        pid_t child = fork();
        if (child == 0) std::exit(0);  // runs the exit handlers it inherited
        waitpid(child, nullptr, 0);
        if (access(file.c_str(), F_OK) != 0) _exit(3);
        std::exit(0);  // without uart_Close
    }
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
}

// A port stays usable where the lock directory cannot be written.
TEST(UucpLock, NoLockDirectoryNoLockFile) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    setenv("TOLV_LOCK_DIR", "/nonexistent/tolv-locks", 1);
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    unsetenv("TOLV_LOCK_DIR");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastReason();
    EXPECT_TRUE(ReadsTheFixture(port));
    uart_Close(port);
}

// ---- Signals ---------------------------------------------------------------------

void Tick(int) {}

// A periodic signal (every millisecond, without SA_RESTART) changes
// nothing about opening and closing: every open succeeds, within the bound.
TEST(Signals, PeriodicSignalsDuringOpen) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    struct sigaction tick {};
    tick.sa_handler = Tick;
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGALRM, &tick, &saved), 0);
    itimerval every{{0, 1000}, {0, 1000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);

    const std::string connection = tolvtest::ConnectionTo(sim.Path());
    int opened = 0;
    auto slowest = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < 100; ++i) {
        auto start = std::chrono::steady_clock::now();
        HANDLE port = uart_Open(connection.c_str());
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
        if (port == INVALID_HANDLE_VALUE) continue;
        ++opened;
        uart_Close(port);
    }
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &saved, nullptr);
    EXPECT_EQ(opened, 100) << LastReason();
    EXPECT_LT(slowest, std::chrono::milliseconds(1200));
}

}  // namespace
