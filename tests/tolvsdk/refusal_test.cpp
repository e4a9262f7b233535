// refusal_test.cpp - what the library refuses before it touches the line:
// connection strings, baud rates, units, channel counts, latch kinds and
// handles.  Each refusal fails with its reason in the trace, leaves the
// value word alone, and sends nothing: the test holds the other end of the
// pseudo-terminal and sees every byte.  Last, the reason an operator reads
// (tolv_GetLastReason) for the failures of each kind.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include <TolvSdk.h>
#include <tolvsdk/module_map.h>

#include "support/fixtures.h"
#include "support/raw_line.h"
#include "support/sim_process.h"

namespace {

using tolvtest::LastReason;
using tolvtest::RawLine;
using tolvtest::Selector;
using tolvtest::TraceFile;

// ---- Connection strings ---------------------------------------------------

// "@" in a row stands for the raw line's name under /dev ("pts/5"); the
// COM1: rows reach the raw line through TOLV_COM1.
struct OpenCase {
    const char* connection;
    // Matched by OpenLines as the start of the text after a colon, so the trace may add detail
    // behind it.
    const char* reason;
};

// GoogleTest finds this through the argument's namespace and prints the row with it when a case
// fails. The pattern is shown as written, with "@" not yet replaced.
void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << '"' << c.connection << '"';
}

// Each row has one fault to blame. A row without a comma fails as a whole string, while "COM1:,"
// has its comma and fails on the empty baud rate. With two commas the port is blamed, which fits a
// split at the last comma: "COM1:,9600" is then the port. The rate 4294967296 is 2 to the 32nd,
// which would wrap to 0 in 32 bits, and the 25-digit one does not fit 64 bits either.
const OpenCase kOpenRefusals[] = {
    {"", "bad connection string"},
    {"COM1:", "bad connection string"},
    {"@", "bad connection string"},
    {",9600", "bad port name"},
    {"COM0:,9600", "bad port name"},
    {"COM100:,9600", "bad port name"},
    {"COM01:,9600", "bad port name"},
    {"COM:,9600", "bad port name"},
    {"com1:,9600", "bad port name"},
    {"COM1:,9600,9600", "bad port name"},
    {"/dev/@,9600", "bad port name"},
    {"pts/../@,9600", "bad port name"},
    {"../dev/@,9600", "bad port name"},
    {"@ ,9600", "bad port name"},
    {"@;true,9600", "bad port name"},
    {"@\\x,9600", "bad port name"},
    {"COM1:,", "unknown baud rate"},
    {"COM1:,0", "unknown baud rate"},
    {"COM1:,-9600", "unknown baud rate"},
    {"COM1:,+9600", "unknown baud rate"},
    {"COM1:, 9600", "unknown baud rate"},
    {"COM1:,9600 ", "unknown baud rate"},
    {"COM1:,9600x", "unknown baud rate"},
    {"COM1:,12345", "unknown baud rate"},
    {"COM1:,300", "unknown baud rate"},
    {"COM1:,5000000", "unknown baud rate"},
    {"COM1:,4294967296", "unknown baud rate"},
    {"@,9601", "unknown baud rate"},
    {"ttyNOSUCHPORT0,9600", "no such device"},
    {"COM1:,1234567890123456789012345", "unknown baud rate"},
};

// Replaces every "@" and copies the other characters. With the name "pts/5", "pts/../@,9600"
// becomes "pts/../pts/5,9600", a path that would lead to the real device if it were let through.
std::string Expand(const std::string& pattern, const std::string& name) {
    std::string text;
    for (char c : pattern) {
        if (c == '@')
            text += name;
        else
            text += c;
    }
    return text;
}

// How many of the trace's uart_Open lines give this reason.
int OpenLines(const TraceFile& trace, const std::string& reason) {
    int count = 0;
    for (const std::string& line : trace.Lines()) {
        std::size_t open = line.find(" uart_Open ");
        // The search for the reason starts at the function's name, so the same words earlier in
        // the line do not count. A line adds one at most, however often it repeats the reason.
        if (open != std::string::npos && line.find(": " + reason, open) != std::string::npos) ++count;
    }
    return count;
}

// Compares the settings member by member, because a byte comparison of the whole struct would also
// take in padding. The control characters are a plain array and can be compared as bytes.
bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class OpenRefusalTest : public testing::TestWithParam<OpenCase> {};

// The device behind most rows exists and is open here, so a connection string accepted by mistake
// would show up as a valid handle, changed line settings or bytes on the line.
TEST_P(OpenRefusalTest, RefusedWithItsReasonLeavingTheLineAlone) {
    RawLine line;
    ASSERT_TRUE(line.Opened());
    // Set before the open, so that a COM1: row accepted by mistake would land on the line watched
    // here and not on a real serial port.
    setenv("TOLV_COM1", line.SlavePath().c_str(), 1);
    termios before{};
    // Taken before the call, since opening a serial port normally sets its speed and mode. The
    // comparison after the call would show even a change that sent no byte.
    ASSERT_EQ(tcgetattr(line.SlaveFd(), &before), 0);
    TraceFile trace;

    // Dropping five characters removes "/dev/", so "/dev/pts/5" gives "pts/5". The row
    // "/dev/@,9600" puts the prefix back and must be refused for it.
    std::string connection = Expand(GetParam().connection, line.SlavePath().substr(5));
    EXPECT_EQ(uart_Open(connection.c_str()), INVALID_HANDLE_VALUE);

    // Exactly one line: none would mean a silent refusal or another reason, two would mean the
    // same failure was reported twice.
    EXPECT_EQ(OpenLines(trace, GetParam().reason), 1) << trace.Text();
    EXPECT_TRUE(line.Received().empty());
    termios after{};
    ASSERT_EQ(tcgetattr(line.SlaveFd(), &after), 0);
    EXPECT_TRUE(SameSettings(before, after));
    // The environment belongs to the whole process, so the mapping would otherwise carry over into
    // the tests that run after this one.
    unsetenv("TOLV_COM1");
}

INSTANTIATE_TEST_SUITE_P(Connections, OpenRefusalTest, testing::ValuesIn(kOpenRefusals));

// Kept out of the table because the rows pass through std::string, which must not be built from a
// null pointer.
TEST(OpenRefusal, NullConnection) {
    TraceFile trace;
    EXPECT_EQ(uart_Open(nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenLines(trace, "bad connection string"), 1) << trace.Text();
}

// TOLV_COMn must name a device by its absolute path.
TEST(OpenRefusal, RelativeComMappingIsRefused) {
    RawLine line;
    ASSERT_TRUE(line.Opened());
    // The value is the existing device without its "/dev/", such as "pts/5". The refusal is
    // therefore about the form of the name and not about a missing device.
    setenv("TOLV_COM4", line.SlavePath().substr(5).c_str(), 1);
    TraceFile trace;
    EXPECT_EQ(uart_Open("COM4:,9600"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenLines(trace, "bad port name"), 1) << trace.Text();
    EXPECT_TRUE(line.Received().empty());
    unsetenv("TOLV_COM4");
}

// ---- Arguments of the reads and the clear -----------------------------------

enum class Op { Read, Latch, Clear };

// One call with one bad argument. Call picks the function from op and passes on only the members
// that function takes, so the zeros in the clear rows have no effect.
struct ArgCase {
    const char* what;
    Op op;
    int selector;  // the plain address for the clear
    int channels;
    // Passed on by the latch reads only; the plain read rows leave it 0.
    int kind;
    // Makes Call pass a null pointer in place of the test's value word.
    bool nullValue;
    const char* reason;
};

void PrintTo(const ArgCase& c, std::ostream* out) {
    *out << c.what;
}

// The 0x1000 bit marks a module selector and the low bits hold the unit, here 1. The reads take
// this form, while the clear takes the plain address, so the same 0x1001 appears in the table
// below as a bad unit for the clear.
constexpr int kGoodSelector = 0x1000 | 1;

// Each row spoils one argument and keeps the others good, so the reason can only come from that
// one. Units 0 and 248 lie just outside 1 to 247, the addresses Modbus gives to single devices.
// The value -1 has all bits set, the selector bit among them, so a read blames its unit and does
// not call it a plain address. 33 channels are one more than a DWORD has bits.
const ArgCase kArgRefusals[] = {
    {"plain address to a read", Op::Read, 1, 16, 0, false, "not a module selector"},
    {"selector of unit 0", Op::Read, 0x1000, 16, 0, false, "bad unit"},
    {"selector of unit 248", Op::Read, 0x1000 | 248, 16, 0, false, "bad unit"},
    {"selector -1", Op::Read, -1, 16, 0, false, "bad unit"},
    {"selector with another bit", Op::Read, 0x3001, 16, 0, false, "bad unit"},
    {"0 channels", Op::Read, kGoodSelector, 0, 0, false, "bad channel count"},
    {"33 channels", Op::Read, kGoodSelector, 33, 0, false, "bad channel count"},
    {"-1 channels", Op::Read, kGoodSelector, -1, 0, false, "bad channel count"},
    {"no value word", Op::Read, kGoodSelector, 16, 0, true, "no value word"},
    {"latch kind 2", Op::Latch, kGoodSelector, 16, 2, false, "bad latch kind"},
    {"latch kind -1", Op::Latch, kGoodSelector, 16, -1, false, "bad latch kind"},
    {"latch of unit 0", Op::Latch, 0x1000, 16, DI_LATCH_HIGH, false, "bad unit"},
    {"latch plain address", Op::Latch, 5, 16, DI_LATCH_LOW, false, "not a module selector"},
    {"latch of 40 channels", Op::Latch, kGoodSelector, 40, DI_LATCH_HIGH, false, "bad channel count"},
    {"latch without value word", Op::Latch, kGoodSelector, 16, DI_LATCH_HIGH, true, "no value word"},
    {"clear broadcast", Op::Clear, 0, 0, 0, false, "bad unit"},
    {"clear unit 248", Op::Clear, 248, 0, 0, false, "bad unit"},
    {"clear -1", Op::Clear, -1, 0, 0, false, "bad unit"},
    {"clear with the selector bit", Op::Clear, 0x1001, 0, 0, false, "bad unit"},
};

bool Call(const ArgCase& c, HANDLE port, DWORD* value) {
    // The clear has no value word, so for its rows this pointer is not used.
    DWORD* word = c.nullValue ? nullptr : value;
    switch (c.op) {
        case Op::Read:
            return tolv_ReadDI(port, c.selector, c.channels, word);
        case Op::Latch:
            return tolv_ReadDILatch(port, c.selector, c.channels, c.kind, word);
        case Op::Clear:
            return tolv_ClearDILatch(port, c.selector);
    }
    // Reached only with an op outside the enum. Returning true makes the caller's EXPECT_FALSE
    // fail, so a new kind of call without its own case cannot pass unnoticed.
    return true;
}

// The colon and space belong to the text looked for: they end the name, so "tolv_ReadDI: " does
// not match a line about tolv_ReadDILatch.
const char* OperationName(Op op) {
    return op == Op::Read ? "tolv_ReadDI: " : op == Op::Latch ? "tolv_ReadDILatch: " : "tolv_ClearDILatch: ";
}

class ArgRefusalTest : public testing::TestWithParam<ArgCase> {};

// Opens a working port first, so that the handle is good and the argument is the only thing left
// to refuse.
TEST_P(ArgRefusalTest, RefusedWithItsReasonSendingNothing) {
    const ArgCase& c = GetParam();
    RawLine line;
    ASSERT_TRUE(line.Opened());
    TraceFile trace;  // read by the open
    HANDLE port = uart_Open(tolvtest::ConnectionTo(line.SlavePath()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);

    // A marker value: if the library cleared or filled the word before it refused, the comparison
    // after the call would show it.
    DWORD value = tolvtest::kUntouched;
    EXPECT_FALSE(Call(c, port, &value));
    EXPECT_EQ(value, tolvtest::kUntouched);
    EXPECT_EQ(trace.Count(std::string(OperationName(c.op)) + c.reason), 1) << trace.Text();
    EXPECT_TRUE(line.Received().empty());
    // The refusal must not cost the caller the port: the handle is still valid and closes
    // normally.
    EXPECT_EQ(uart_Close(port), TRUE);
}

INSTANTIATE_TEST_SUITE_P(Arguments, ArgRefusalTest, testing::ValuesIn(kArgRefusals));

// The same calls with good arguments do reach the line, so the refusals
// above are the library's and not a line that cannot carry bytes.
TEST(ArgRefusal, GoodArgumentsDoSendARequest) {
    RawLine line;
    ASSERT_TRUE(line.Opened());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(line.SlavePath()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD value = tolvtest::kUntouched;
    EXPECT_FALSE(tolv_ReadDI(port, kGoodSelector, 16, &value));  // nobody answers
    // Read after the call has given up, so it holds both attempts. A read request is 8 bytes
    // (unit, function, two each for address, count and CRC), which makes 16 in all.
    std::vector<std::uint8_t> sent = line.Received();
    std::vector<std::uint8_t> request = tolvtest::Request(1, tolv::map::kReadDiscreteInputs, 0, 16);
    ASSERT_EQ(sent.size(), 2 * request.size());  // the request and its retry
    EXPECT_TRUE(std::equal(request.begin(), request.end(), sent.begin()));
    uart_Close(port);
}

// ---- Handles -------------------------------------------------------------

enum class BadHandle { Invalid, Null, NeverIssued, Closed };

struct HandleCase {
    const char* what;
    BadHandle kind;
};

void PrintTo(const HandleCase& c, std::ostream* out) {
    *out << c.what;
}

class HandleRefusalTest : public testing::TestWithParam<HandleCase> {};

// Every operation refuses the handle; the port that is open meanwhile on
// the raw line sees no byte.
TEST_P(HandleRefusalTest, EveryOperationRefusesItHarmlessly) {
    RawLine line;
    ASSERT_TRUE(line.Opened());
    const std::string connection = tolvtest::ConnectionTo(line.SlavePath());
    // This handle is issued and closed before the second open on the same line. If a stale handle
    // were taken for the live port, its request would show up on the line.
    HANDLE closed = uart_Open(connection.c_str());
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ASSERT_EQ(uart_Close(closed), TRUE);
    HANDLE open = uart_Open(connection.c_str());
    ASSERT_NE(open, INVALID_HANDLE_VALUE);

    HANDLE bad = nullptr;
    switch (GetParam().kind) {
        case BadHandle::Invalid:
            bad = INVALID_HANDLE_VALUE;
            break;
        case BadHandle::Null:
            bad = nullptr;
            break;
        case BadHandle::NeverIssued:
            // One above the live handle, a value this test was never given. HANDLE is a pointer
            // type, so the sum is done on an integer of the same width.
            bad = reinterpret_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(open) + 1);
            break;
        case BadHandle::Closed:
            bad = closed;
            break;
    }
    // Made after the opens and the good close, so the lines counted below come from the calls on
    // the bad handle.
    TraceFile trace;
    DWORD value = tolvtest::kUntouched;
    EXPECT_FALSE(tolv_ReadDI(bad, kGoodSelector, 16, &value));
    EXPECT_FALSE(tolv_ReadDILatch(bad, kGoodSelector, 16, DI_LATCH_HIGH, &value));
    EXPECT_FALSE(tolv_ReadDILatch(bad, kGoodSelector, 16, DI_LATCH_LOW, &value));
    EXPECT_FALSE(tolv_ClearDILatch(bad, 1));
    EXPECT_EQ(uart_Close(bad), FALSE);
    // Closed twice on purpose: the first refusal must not change how the handle is treated the
    // next time.
    EXPECT_EQ(uart_Close(bad), FALSE);
    EXPECT_EQ(value, tolvtest::kUntouched);
    // One read, two latch reads, one clear and two closes make six calls, each with its own line.
    EXPECT_EQ(trace.Count("bad handle"), 6) << trace.Text();
    EXPECT_TRUE(line.Received().empty());
    // The live port must have survived the refused closes, so closing it still succeeds.
    EXPECT_EQ(uart_Close(open), TRUE);
}

INSTANTIATE_TEST_SUITE_P(Handles, HandleRefusalTest,
                         testing::Values(HandleCase{"INVALID_HANDLE_VALUE", BadHandle::Invalid},
                                         HandleCase{"null", BadHandle::Null},
                                         HandleCase{"never issued", BadHandle::NeverIssued},
                                         HandleCase{"already closed", BadHandle::Closed}));

// Closing a closed handle again must not close whatever descriptor the
// system has handed out since: the port opened after it keeps working.
TEST(HandleRefusal, ASecondCloseLeavesTheNextPortWorking) {
    RawLine first;
    ASSERT_TRUE(first.Opened());
    HANDLE old = uart_Open(tolvtest::ConnectionTo(first.SlavePath()).c_str());
    ASSERT_NE(old, INVALID_HANDLE_VALUE);
    ASSERT_EQ(uart_Close(old), TRUE);

    // A simulator takes the place of a raw line here, because the check at the end needs a port
    // that answers.
    tolvtest::SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // The rest of the test hangs on this: if the library gave out the old value again, closing the
    // old handle would rightly close the new port.
    EXPECT_NE(port, old);
    // Done while the new port is open, when the system may have given it the descriptor number the
    // old port had.
    EXPECT_EQ(uart_Close(old), FALSE);
    DWORD value = 0;
    // Only a full exchange shows that the descriptor is still open and still leads to the
    // simulator.
    EXPECT_TRUE(tolv_ReadDI(port, kGoodSelector, tolv::fixture::kChannels, &value));
    EXPECT_EQ(value, tolv::fixture::kInputs);
    EXPECT_EQ(uart_Close(port), TRUE);
}

// ---- The reason an operator reads -----------------------------------------------

struct ReasonCase {
    const char* connection;
    // The whole text, compared for equality, whereas the trace reasons above are matched only by
    // how they start.
    const char* reason;
};

void PrintTo(const ReasonCase& c, std::ostream* out) {
    *out << '"' << c.connection << '"';
}

// The Com Port field holds 9 characters: "/dev/ttyUSB0" typed there
// arrives cut to "/dev/ttyU".
const ReasonCase kReasons[] = {
    {"/dev/ttyU,9600",
     "bad port name \"/dev/ttyU\": write names under /dev without /dev/ (ttyUSB0), longer paths through "
     "COMn: "
     "and TOLV_COMn"},
    {"/dev/ttyS,9600",
     "bad port name \"/dev/ttyS\": write names under /dev without /dev/ (ttyUSB0), longer paths through "
     "COMn: "
     "and TOLV_COMn"},
    {"tty USB,9600",
     "bad port name \"tty USB\": write COMn:, a device name under /dev (ttyUSB0) or a URL "
     "(socket://HOST:PORT, "
     "rfc2217://HOST:PORT, modbus-tcp://HOST[:PORT])"},
    {"COM1:", "bad connection string \"COM1:\": write PORT,BAUD (COM1:,9600)"},
    {"COM2:,12345", "COM2: unknown baud rate \"12345\""},
    {"ttyNOSUCHPORT0,9600", "/dev/ttyNOSUCHPORT0: no such device"},
    {"COM77:,9600", "COM77: /dev/ttyS76: no such device"},
};

class ReasonTest : public testing::TestWithParam<ReasonCase> {};

TEST_P(ReasonTest, TheOpensReasonInOperatorWords) {
    // Without a mapping, COMn stands for /dev/ttyS with n - 1, so COM77 gives ttyS76 in the
    // expected text. A variable left in the user's environment would change that.
    unsetenv("TOLV_COM77");
    unsetenv("TOLV_COM2");
    EXPECT_EQ(uart_Open(GetParam().connection), INVALID_HANDLE_VALUE);
    EXPECT_EQ(LastReason(), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Opens, ReasonTest, testing::ValuesIn(kReasons));

// The text runs from the outside in: first the port the operator typed, then the variable it led
// to, then the value found there. The device pts/3 need not exist, since the name is refused for
// its form.
TEST(Reason, ARelativeComMappingSaysWhatToWrite) {
    setenv("TOLV_COM4", "pts/3", 1);
    EXPECT_EQ(uart_Open("COM4:,9600"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(LastReason(),
              "COM4: TOLV_COM4: bad port name \"pts/3\": write an absolute device path or a URL "
              "(socket://HOST:PORT, rfc2217://HOST:PORT, modbus-tcp://HOST[:PORT])");
    unsetenv("TOLV_COM4");
}

// The first failure since the thread's latest uart_Open is kept; the next
// uart_Open forgets it, and a good one leaves no reason.
TEST(Reason, TheFirstFailureSinceTheLatestOpen) {
    tolvtest::SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(LastReason(), "");
    DWORD value = 0;
    EXPECT_FALSE(tolv_ReadDI(port, Selector(5), 16, &value));  // the simulator is unit 1
    EXPECT_EQ(LastReason(), "unit 5: no reply at 9600 baud");
    EXPECT_FALSE(tolv_ReadDI(port, Selector(1), 0, &value));
    // This failure has no valid port at all and still leaves the earlier reason in place: the
    // reason is kept for the thread, not for the handle.
    EXPECT_FALSE(tolv_ReadDI(INVALID_HANDLE_VALUE, Selector(1), 16, &value));
    EXPECT_EQ(LastReason(), "unit 5: no reply at 9600 baud");
    uart_Close(port);
    // Neither the good close before this nor this refused one replaces or clears the reason.
    EXPECT_EQ(uart_Close(port), FALSE);
    EXPECT_EQ(LastReason(), "unit 5: no reply at 9600 baud");

    port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(LastReason(), "");
    // The same call with 0 channels that left no mark above now gives the reason, because the new
    // open has cleared the old one.
    EXPECT_FALSE(tolv_ReadDI(port, Selector(1), 0, &value));
    EXPECT_EQ(LastReason(), "tolv_ReadDI: bad channel count");
    uart_Close(port);
}

// Cut to the capacity less its NUL, never inside a character; the result
// is the whole reason's length.
TEST(Reason, CutToTheCapacity) {
    // An absolute path passes the name check, so the open fails later, on the missing device. The
    // hyphen also ends the hex escape: a letter from a to f right after \xa4 would be read as part
    // of it.
    setenv("TOLV_COM5", "/tmp/n\xc3\xa4-such-device", 1);
    ASSERT_EQ(uart_Open("COM5:,9600"), INVALID_HANDLE_VALUE);
    unsetenv("TOLV_COM5");
    const std::string whole = "COM5: /tmp/n\xc3\xa4-such-device: no such device";
    char text[64];
    // The whole reason is 42 bytes long, with the two-byte character counted as 2, so it fits into
    // 64 and comes back uncut.
    EXPECT_EQ(tolv_GetLastReason(text, sizeof text), static_cast<int>(whole.size()));
    EXPECT_EQ(std::string(text), whole.substr(0, 63));
    // Overwrites the earlier result, so the end of the next string has to come from a NUL which
    // that call writes itself.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(tolv_GetLastReason(text, 13), static_cast<int>(whole.size()));
    EXPECT_EQ(std::string(text), "COM5: /tmp/n");  // not half of the two-byte character
    // Without a buffer the call only reports the length, which lets a caller measure first and
    // then allocate length + 1.
    EXPECT_EQ(tolv_GetLastReason(nullptr, 0), static_cast<int>(whole.size()));
    text[0] = 'x';
    // Capacity 1 has room for the NUL alone, so the text is empty while the result is still 42.
    EXPECT_EQ(tolv_GetLastReason(text, 1), static_cast<int>(whole.size()));
    EXPECT_EQ(text[0], '\0');
}

// A user who may not open the device is told which group would let them:
// the open runs in a child that has given up root.
TEST(Reason, PermissionDeniedNamesTheGroup) {
    RawLine line;
    ASSERT_TRUE(line.Opened());
    // Takes all access from users who are neither the owner nor in the group, which is what the
    // child becomes.
    ASSERT_EQ(chmod(line.SlavePath().c_str(), 0660), 0);
    struct stat info {};
    ASSERT_EQ(stat(line.SlavePath().c_str(), &info), 0);
    group* owner = getgrgid(info.st_gid);
    ASSERT_NE(owner, nullptr);
    // Copied into a string at once, because getgrgid returns storage that a later call may
    // overwrite. If the device belongs to group 0, the message is expected to suggest "dialout"
    // and not root's group.
    const std::string groupName = info.st_gid != 0 ? owner->gr_name : "dialout";
    const std::string text = tolvtest::TextFromAChild([&line] {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. Clearing the extra groups is needed too, as one of them could still open the
        // device. The test has to run as root, or this step fails and its text is compared
        // instead.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            return std::string("could not give up root");
        HANDLE port = uart_Open(tolvtest::ConnectionTo(line.SlavePath()).c_str());
        // The reason is read inside the child, where the failed open took place; the parent only
        // gets the text.
        return port == INVALID_HANDLE_VALUE ? LastReason() : std::string("opened");
    });
    EXPECT_EQ(text, line.SlavePath() + ": permission denied (is the user in group " + groupName + "?)");
}

}  // namespace
