// port_test.cpp - the serial device behind a handle: found by its name,
// held for this process alone, set up and given back as it was, with no
// descriptor left behind; and the trace of what went over it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <TolvSdk.h>
#include <tolvsdk/module_map.h>
#include <tolvsdk/rtu_crc.h>

#include "support/fixtures.h"
#include "support/raw_line.h"
#include "support/sim_process.h"

namespace {

using tolvtest::RawLine;
using tolvtest::Selector;
using tolvtest::SimProcess;
using tolvtest::TraceFile;

constexpr int kUnit = tolv::fixture::kUnit;
constexpr int kChannels = tolv::fixture::kChannels;

bool ReadsTheFixture(HANDLE port) {
    DWORD value = 0;
    return tolv_ReadDI(port, Selector(kUnit), kChannels, &value) && value == tolv::fixture::kInputs;
}

// Open sets raw 8N1 at the asked rate; close puts back what was there.
TEST(Settings, RawWhileOpenAndRestoredAtClose) {
    RawLine line;
    ASSERT_TRUE(line.Opened());
    termios cooked{};
    ASSERT_EQ(tcgetattr(line.SlaveFd(), &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_cflag = (cooked.c_cflag & ~CSIZE) | CS7 | PARENB;
    cfsetispeed(&cooked, B4800);
    cfsetospeed(&cooked, B4800);
    ASSERT_EQ(tcsetattr(line.SlaveFd(), TCSANOW, &cooked), 0);
    ASSERT_EQ(tcgetattr(line.SlaveFd(), &cooked), 0);  // a pty keeps 8 bits, no parity

    HANDLE port = uart_Open(tolvtest::ConnectionTo(line.SlavePath(), 115200).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    termios open{};
    ASSERT_EQ(tcgetattr(line.SlaveFd(), &open), 0);
    EXPECT_EQ(cfgetospeed(&open), static_cast<speed_t>(B115200));
    EXPECT_EQ(open.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(open.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(open.c_iflag & (ICRNL | IXON), 0u);

    ASSERT_EQ(uart_Close(port), TRUE);
    termios after{};
    ASSERT_EQ(tcgetattr(line.SlaveFd(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B4800));
    EXPECT_EQ(after.c_lflag, cooked.c_lflag);
    EXPECT_EQ(after.c_iflag, cooked.c_iflag);
    EXPECT_EQ(after.c_cflag, cooked.c_cflag);
}

// A reply nobody read, still waiting on the line when the port is opened,
// is not taken for the answer to the first request.  It answers a latch
// read, so taking it would show the latch as present states.
TEST(Settings, StaleInputIsNotTakenForTheFirstAnswer) {
    SimProcess sim({"--channels", "8", "--inputs", "0x0f"});
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(sim.Set("inputs 0xf0"));
    int fd = open(sim.Path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> latchRead = tolvtest::Request(kUnit, tolv::map::kReadDiscreteInputs, 0x100, 8);
    ASSERT_EQ(write(fd, latchRead.data(), latchRead.size()), static_cast<ssize_t>(latchRead.size()));
    pollfd reply{fd, POLLIN, 0};
    ASSERT_EQ(poll(&reply, 1, 3000), 1);
    close(fd);

    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD value = 0;
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), 8, &value));
    EXPECT_EQ(value, 0xf0u);
    uart_Close(port);
}

// COMn: stands for the device TOLV_COMn names, a symlink included (as
// /dev/serial/by-id links are).
TEST(Device, ComNameThroughTheEnvironmentAndALink) {
    std::string link = "/tmp/tolv-port-link-" + std::to_string(getpid());
    SimProcess sim({"--link", link});
    ASSERT_TRUE(sim.Started());
    setenv("TOLV_COM12", link.c_str(), 1);
    HANDLE port = uart_Open("COM12:,9600");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(ReadsTheFixture(port));
    uart_Close(port);
    unsetenv("TOLV_COM12");
}

// Opens that succeed and fail, reads that succeed and fail: afterwards the
// process has exactly the descriptors it had before.
TEST(Descriptors, NoneLeftOpenAfterManyCycles) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    const std::string connection = tolvtest::ConnectionTo(sim.Path());
    setenv("TOLV_COM6", "/dev/null", 1);
    const int before = tolvtest::OpenDescriptors();
    for (int i = 0; i < 200; ++i) {
        HANDLE port = uart_Open(connection.c_str());
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        ASSERT_EQ(uart_Open(connection.c_str()), INVALID_HANDLE_VALUE);  // busy
        DWORD value = 0;
        if (i % 20 == 0) {
            ASSERT_TRUE(ReadsTheFixture(port));
        }
        EXPECT_FALSE(tolv_ReadDI(port, Selector(kUnit), 0, &value));
        ASSERT_EQ(uart_Close(port), TRUE);
        ASSERT_EQ(uart_Close(port), FALSE);
        ASSERT_EQ(uart_Open("COM6:,9600"), INVALID_HANDLE_VALUE);  // not a terminal
        ASSERT_EQ(uart_Open((connection.substr(0, connection.find(',')) + ",1234").c_str()),
                  INVALID_HANDLE_VALUE);
        ASSERT_EQ(uart_Open("ttyNOSUCHPORT0,9600"), INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(tolvtest::OpenDescriptors(), before);
    unsetenv("TOLV_COM6");
}

// A far end that never reads: once the line's buffers are full no byte
// goes out, and every call still fails within its bound instead of
// waiting for room for ever.
TEST(Writes, AFarEndThatNeverReadsCannotHoldACall) {
    RawLine line;
    ASSERT_TRUE(line.Opened());
    ASSERT_EQ(fcntl(line.SlaveFd(), F_SETFL, O_NONBLOCK), 0);
    const std::vector<std::uint8_t> filler(4096, 0x55);
    while (write(line.SlaveFd(), filler.data(), filler.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    HANDLE port = uart_Open(tolvtest::ConnectionTo(line.SlavePath()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
    for (int call = 0; call < 2; ++call) {
        const auto start = std::chrono::steady_clock::now();
        DWORD value = tolvtest::kUntouched;
        const bool done = call == 0 ? tolv_ReadDI(port, Selector(kUnit), kChannels, &value)
                                    : tolv_ClearDILatch(port, kUnit);
        EXPECT_FALSE(done) << "call " << call;
        EXPECT_EQ(value, tolvtest::kUntouched);
        EXPECT_LT(std::chrono::steady_clock::now() - start, tolv::timing::kSilentModuleBound)
            << "call " << call;
    }
    EXPECT_EQ(uart_Close(port), TRUE);
}

// A child the program starts inherits no port.
TEST(Descriptors, ThePortIsClosedOnExec) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    int inherited = 0;
    for (int fd = 3; fd < 1024; ++fd) {
        int flags = fcntl(fd, F_GETFD);
        char target[256] = {};
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (flags >= 0 && length > 0 && sim.Path() == target && !(flags & FD_CLOEXEC)) ++inherited;
    }
    EXPECT_EQ(inherited, 0);
    uart_Close(port);
}

// The line is read with the least timer slack, and the calling thread has
// its own back after every call, whatever it was.
TEST(TimerSlack, TheCallingThreadHasItsOwnBack) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
    const int original = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    if (original < 0) GTEST_SKIP() << "this kernel or emulator keeps no timer slack";
    for (unsigned long slack : {50000UL, 1UL, 250000UL}) {
        ASSERT_EQ(prctl(PR_SET_TIMERSLACK, slack, 0UL, 0UL, 0UL), 0);
        EXPECT_TRUE(ReadsTheFixture(port));
        EXPECT_TRUE(tolv_ClearDILatch(port, kUnit));
        EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL), static_cast<int>(slack));
    }
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(original), 0UL, 0UL, 0UL);
    uart_Close(port);
}

// The trace has one line per frame, with the bytes as they went over the
// line, after the line of the open.
TEST(Trace, OneLinePerFrameWithItsBytes) {
    SimProcess sim({"--channels", "16", "--inputs", "0xa5c3"});
    ASSERT_TRUE(sim.Started());
    TraceFile trace;
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(ReadsTheFixture(port));
    ASSERT_TRUE(tolv_ClearDILatch(port, kUnit));
    const std::string lines = trace.Text();
    std::vector<std::string> all = trace.Lines();
    ASSERT_EQ(all.size(), 5u) << lines;
    EXPECT_NE(all[0].find(sim.Path() + " uart_Open at 9600 baud: opened"), std::string::npos) << all[0];
    EXPECT_NE(all[1].find(sim.Path() + " tx 01 02 00 00 00 10 79 c6"), std::string::npos) << all[1];
    EXPECT_NE(all[2].find(sim.Path() + " rx 01 02 02 c3 a5"), std::string::npos) << all[2];
    EXPECT_NE(all[3].find(" tx 01 05 01 00 ff 00 8d c6"), std::string::npos) << all[3];
    EXPECT_NE(all[4].find(" rx 01 05 01 00 ff 00 8d c6"), std::string::npos) << all[4];
    // An ISO 8601 UTC time stamp starts each line.
    EXPECT_EQ(all[0][4], '-');
    EXPECT_EQ(all[0][10], 'T');
    EXPECT_NE(all[0].find("Z "), std::string::npos);
    uart_Close(port);
}

// TOLV_TRACE is read when a port opens: a port opened without it traces
// nothing when it is set later, and one opened with it keeps its file when
// the variable names another.
TEST(Trace, APortTracesWhereItsOpenFoundTheVariable) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    const std::string connection = tolvtest::ConnectionTo(sim.Path());
    HANDLE untraced = uart_Open(connection.c_str());
    ASSERT_NE(untraced, INVALID_HANDLE_VALUE);
    {
        TraceFile later;
        EXPECT_TRUE(ReadsTheFixture(untraced));
        EXPECT_TRUE(later.Lines().empty()) << later.Text();
    }
    uart_Close(untraced);
    TraceFile first;
    HANDLE port = uart_Open(connection.c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    {
        TraceFile second;
        EXPECT_TRUE(ReadsTheFixture(port));
        EXPECT_EQ(second.Count(" tx "), 0) << second.Text();
    }
    EXPECT_EQ(first.Count(" tx "), 1) << first.Text();
    uart_Close(port);
}

// A reason that comes from the system carries the system's words for it.
TEST(Trace, SystemReasonsCarryTheErrnoText) {
    TraceFile trace;
    setenv("TOLV_COM5", "/dev/null/ttyS0", 1);
    EXPECT_EQ(uart_Open("COM5:,9600"), INVALID_HANDLE_VALUE);
    unsetenv("TOLV_COM5");
    EXPECT_EQ(trace.Count("uart_Open at 9600 baud: no such device: Not a directory"), 1) << trace.Text();
}

// Every line about an open carries the baud rate, opened or refused, and
// says what the driver could not do.
TEST(Trace, EveryOpenLineCarriesTheBaudRate) {
    SimProcess sim({"--baud", "19200"});
    ASSERT_TRUE(sim.Started());
    TraceFile trace;
    const std::string connection = tolvtest::ConnectionTo(sim.Path(), 19200);
    HANDLE port = uart_Open(connection.c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(uart_Open(connection.c_str()), INVALID_HANDLE_VALUE);
    uart_Close(port);
    EXPECT_EQ(uart_Open("ttyNOSUCHPORT0,19200"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(uart_Open("ttyNOSUCHPORT0,12345"), INVALID_HANDLE_VALUE);
    // A pseudo-terminal has no serial settings: the trace says so (and,
    // where the walk over /proc could not look everywhere, that too).
    EXPECT_EQ(
        trace.Count(sim.Path() + " uart_Open at 19200 baud: opened (the driver has no low-latency mode"), 1)
        << trace.Text();
    EXPECT_EQ(trace.Count(sim.Path() + " uart_Open at 19200 baud: port busy (held by pid "), 1)
        << trace.Text();
    EXPECT_EQ(trace.Count("/dev/ttyNOSUCHPORT0 uart_Open at 19200 baud: no such device"), 1) << trace.Text();
    EXPECT_EQ(trace.Count("uart_Open at 12345 baud: unknown baud rate"), 1) << trace.Text();
    EXPECT_EQ(trace.Count("uart_Open"), 4) << trace.Text();
}

// A trace path that is no regular file gets no trace: a FIFO would block
// the program (no reader) or kill it with SIGPIPE (a reader that goes
// away), a device would receive the lines.  The library says so once on
// stderr and carries on; each call still returns within its bound.
enum class Sink { Fifo, Device, MissingDirectory };

struct SinkCase {
    const char* what;
    Sink sink;
    const char* said;
};

void PrintTo(const SinkCase& c, std::ostream* out) {
    *out << c.what;
}

class RefusedTraceTest : public testing::TestWithParam<SinkCase> {};

TEST_P(RefusedTraceTest, NeverBlocksNeverSignalsSaidOnce) {
    const SinkCase& c = GetParam();
    const std::string fifo = "/tmp/tolv-trace-fifo-" + std::to_string(getpid());
    std::string path;
    switch (c.sink) {
        case Sink::Fifo:
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            path = fifo;
            break;
        case Sink::Device:
            path = "/dev/null";
            break;
        case Sink::MissingDirectory:
            path = "/nonexistent-dir/trace";
            break;
    }
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    setenv("TOLV_TRACE", path.c_str(), 1);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_DFL;  // SIGPIPE would end the test
    sigaction(SIGPIPE, &ignore, nullptr);
    testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
        EXPECT_NE(port, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(ReadsTheFixture(port));
        DWORD value = 0;
        EXPECT_FALSE(tolv_ReadDI(port, Selector(kUnit), 0, &value));
        uart_Close(port);
    }
    auto took = std::chrono::steady_clock::now() - start;
    std::string said = testing::internal::GetCapturedStderr();
    unsetenv("TOLV_TRACE");

    EXPECT_LT(took, std::chrono::milliseconds(1200));
    const std::string line = "tolvsdk: TOLV_TRACE=" + path + ": " + c.said + "; nothing is traced there\n";
    EXPECT_EQ(said, line);
    if (c.sink == Sink::Fifo) unlink(fifo.c_str());
}

// Each row's path is its own, since the library says it once per path in
// the process.
INSTANTIATE_TEST_SUITE_P(Sinks, RefusedTraceTest,
                         testing::Values(SinkCase{"FIFO without a reader", Sink::Fifo, "not a regular file"},
                                         SinkCase{"device", Sink::Device, "not a regular file"},
                                         SinkCase{"missing directory", Sink::MissingDirectory,
                                                  "No such file or directory"}));

// A FIFO with a reader: the once-per-path rule is for the path, so this
// runs in a child of its own, which SIGPIPE would kill.
TEST(Trace, AFifoWithAReaderIsNotWrittenInto) {
    const std::string fifo = "/tmp/tolv-trace-read-fifo-" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    pid_t child = fork();
    if (child == 0) {
        close(reader);  // the other reader stays: the parent's
        setenv("TOLV_TRACE", fifo.c_str(), 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
        bool good = port != INVALID_HANDLE_VALUE && ReadsTheFixture(port);
        uart_Close(port);
        _exit(good ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    char byte;
    EXPECT_LT(read(reader, &byte, 1), 1);
    close(reader);
    unlink(fifo.c_str());
}

}  // namespace
