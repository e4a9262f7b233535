// commands_test.cpp - the commands' calls into the I/O library, as the
// recording double sees them, and what they print; the command line's
// parsing into options; the texts of a value and of JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <TolvSdk.h>

#include "arguments.h"
#include "commands.h"
#include "json.h"
#include "readings.h"
#include "tolv_recorder.h"

namespace {

namespace rec = tolv_recorder;
using dimodule::Options;

// The handle the tests expect from a scripted open. Comparing later calls with it shows that a
// command hands on the handle it was given.
const HANDLE kPort = rec::WorkingPort();
// The default address 1 as reads and probes pass it, with the remote flag set. Clear is expected
// to get the bare address instead.
constexpr int kSelector = 1 | REMOTE_MODULE_BIT;

// What one command run leaves behind: its return value and the text it wrote to each stream, kept
// apart so a test can require one of them to be empty.
struct Ran {
    int status;
    std::string out;
    std::string err;
};

// Runs a command with both streams captured. Each GetCaptured call also ends its capture, so both
// must be fetched before the next run can start one.
template <typename Command>
Ran Capture(Command command, const Options& options) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = command(options);
    std::string out = testing::internal::GetCapturedStdout();
    return {status, out, testing::internal::GetCapturedStderr()};
}

// Puts the program name in front, as in a real argv, so tests list just the words after it. The
// vector is taken by value because of that insertion. A parse error is a non-fatal failure here:
// the test is marked failed but still runs on with the options returned.
Options Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "dimodule");
    dimodule::Parsed parsed = dimodule::ParseArguments(static_cast<int>(args.size()), args.data());
    EXPECT_EQ(parsed.error, "");
    return parsed.options;
}

// The recorder's script and log are shared by all tests, so each one starts from a reset. Without
// it, calls logged by an earlier test would show up in the next one's comparison.
class Commands : public testing::Test {
protected:
    void SetUp() override { rec::Reset(); }
};

TEST_F(Commands, ReadOpensReadsTheThreeWordsInOrderAndCloses) {
    // Answers are used up in call order: inputs, high latch, low latch. Three different words make
    // a swapped pair visible in the output.
    rec::TheScript().reads = {{true, 0xa5c3}, {true, 0xf0f}, {true, 0xf0f0}};
    const Ran ran = Capture(dimodule::RunRead, Parse({"read", "COM1:"}));
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "di 0xa5c3 high 0xf0f low 0xf0f0\n");
    EXPECT_EQ(ran.err, "");
    const std::vector<rec::Call> expected = {rec::Open("COM1:,9600"), rec::ReadDI(kPort, kSelector, 16),
                                             rec::ReadLatch(kPort, kSelector, 16, DI_LATCH_HIGH),
                                             rec::ReadLatch(kPort, kSelector, 16, DI_LATCH_LOW),
                                             rec::Close(kPort)};
    // Comparing the whole log checks the order and also that no further call was made.
    EXPECT_EQ(rec::Log(), expected);
}

TEST_F(Commands, ReadAsJsonNamesTheLineAndTheModule) {
    rec::TheScript().reads = {{true, 0x3}, {true, 0x1}, {true, 0x0}};
    const Ran ran =
        Capture(dimodule::RunRead, Parse({"read", "ttyUSB0", "-b", "19200", "-a", "247", "-c32", "--json"}));
    EXPECT_EQ(ran.status, 0);
    // JSON carries the words as decimal numbers, where the plain output has them in hex.
    EXPECT_EQ(ran.out,
              "{\"port\":\"ttyUSB0\",\"baud\":19200,\"address\":247,\"channels\":32,\"di\":3,\"high\":1,"
              "\"low\":0}\n");
    EXPECT_EQ(rec::Log().front(), rec::Open("ttyUSB0,19200"));
    EXPECT_EQ(rec::Log()[1], rec::ReadDI(kPort, 247 | REMOTE_MODULE_BIT, 32));
}

// A failed read stops the reads, closes the port and says the library's
// reason; stdout stays empty.
TEST_F(Commands, AFailedLatchReadClosesAndSaysWhy) {
    // The input read succeeds and the high latch read fails, so the low latch read must be missing
    // from the log, and the word already read must not be printed.
    rec::TheScript().reads = {{true, 0x1}, {false, 0}};
    rec::TheScript().reason = "unit 1: no reply at 9600 baud";
    const Ran ran = Capture(dimodule::RunRead, Parse({"read", "COM1:"}));
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "dimodule: unit 1: no reply at 9600 baud\n");
    const std::vector<rec::Call> expected = {rec::Open("COM1:,9600"), rec::ReadDI(kPort, kSelector, 16),
                                             rec::ReadLatch(kPort, kSelector, 16, DI_LATCH_HIGH),
                                             rec::Close(kPort)};
    EXPECT_EQ(rec::Log(), expected);
}

TEST_F(Commands, APortThatDoesNotOpenIsNeitherReadNorClosed) {
    for (auto command : {dimodule::RunRead, dimodule::RunClear}) {
        // SetUp runs once for the test, not for each command, so the second round needs its own
        // reset to drop the first one's open from the log.
        rec::Reset();
        rec::TheScript().opens = {INVALID_HANDLE_VALUE};
        rec::TheScript().reason = "COM3: /dev/ttyS2: port busy (held by pid 812, mbpoll)";
        const Ran ran = Capture(command, Parse({"read", "COM3:"}));
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, "dimodule: COM3: /dev/ttyS2: port busy (held by pid 812, mbpoll)\n");
        EXPECT_EQ(rec::Log(), std::vector<rec::Call>{rec::Open("COM3:,9600")});
    }
}

TEST_F(Commands, ClearTakesThePlainAddress) {
    const Ran ran = Capture(dimodule::RunClear, Parse({"clear", "COM2:", "-a", "5", "--baud=19200"}));
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "");
    // The address is 5 without REMOTE_MODULE_BIT, unlike the selector that reads and probes
    // receive.
    const std::vector<rec::Call> expected = {rec::Open("COM2:,19200"), rec::Clear(kPort, 5),
                                             rec::Close(kPort)};
    EXPECT_EQ(rec::Log(), expected);
}

// Each rate gets its own open with a search's window, every address one
// probe and the first a second one, which listens for the last one's late
// reply; the search stops after the rate at which a module answered.
TEST_F(Commands, FindProbesEachAddressAndStopsAfterTheRateThatAnswered) {
    // Four probes per rate, for addresses 2, 3, 4 and 2 again. The sixth answer is therefore
    // address 3 at 19200, with 16 channels, and 38400 must not be opened.
    rec::TheScript().probes = {0, 0, 0, 0, 0, 16, 0, 0};
    const Ran ran =
        Capture(dimodule::RunFind, Parse({"find", "COM1:", "-a", "2-4", "-b", "9600,19200,38400"}));
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "address 3 baud 19200 channels 16\n");
    EXPECT_EQ(ran.err, "");
    std::vector<rec::Call> expected;
    for (const char* rate : {"COM1:,9600", "COM1:,19200"}) {
        expected.push_back(rec::Open(rate));
        expected.push_back(rec::Wait(kPort, dimodule::kDefaultWaitMs));
        for (int address : {2, 3, 4, 2}) expected.push_back(rec::Probe(kPort, address | REMOTE_MODULE_BIT));
        expected.push_back(rec::Close(kPort));
    }
    EXPECT_EQ(rec::Log(), expected);
}

TEST_F(Commands, FindWithAllTriesEveryRate) {
    // One answer per rate: 8 channels at 1200, silence at 2400, 32 channels at 4800. The first hit
    // must not end the search.
    rec::TheScript().probes = {8, 0, 32};
    const Ran ran = Capture(dimodule::RunFind, Parse({"find", "COM1:", "-a", "7", "-b", "1200,2400,4800",
                                                      "--all", "--wait", "40", "--json"}));
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out,
              "{\"port\":\"COM1:\",\"address\":7,\"baud\":1200,\"channels\":8}\n"
              "{\"port\":\"COM1:\",\"address\":7,\"baud\":4800,\"channels\":32}\n");
    EXPECT_EQ(rec::Log()[1], rec::Wait(kPort, 40));
    // Three rates with four calls each: open, wait, one probe, close. A single address gets no
    // second probe.
    EXPECT_EQ(rec::Log().size(), 3u * 4u);
}

TEST_F(Commands, FindWithNoAnswerFailsAndSaysWhereItLooked) {
    const Ran ran = Capture(dimodule::RunFind, Parse({"find", "ttyS1", "-a", "1-3", "-b", "9600,19200"}));
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "dimodule: no module answered on ttyS1 at 9600, 19200 baud, addresses 1-3\n");
}

TEST_F(Commands, WatchWithACountPrintsTheFirstReadingAChangeAndTheHealth) {
    // Three rounds of inputs, high latch and low latch: 1,0,0, then the same again, then 3,2,0. In
    // the last round bit 1 differs in the inputs (0x1 to 0x3) and in the high latch (0x0 to 0x2),
    // hence "changed di 1 high 1".
    rec::TheScript().reads = {{true, 0x1}, {true, 0x0}, {true, 0x0}, {true, 0x1}, {true, 0x0},
                              {true, 0x0}, {true, 0x3}, {true, 0x2}, {true, 0x0}};
    rec::TheScript().stats.answered = 9;
    // Reply times are set in microseconds and printed in milliseconds with one decimal, so 1200
    // becomes 1.2 ms.
    rec::TheScript().stats.replyMinMicros = 1200;
    rec::TheScript().stats.replyMedianMicros = 1500;
    rec::TheScript().stats.replyMaxMicros = 9800;
    const Ran ran = Capture(dimodule::RunWatch, Parse({"watch", "COM1:", "--interval", "0", "--count", "3"}));
    EXPECT_EQ(ran.status, 0);
    // The reading must begin at the first space of the output, so exactly one word stands before
    // it. That word's text is not checked.
    EXPECT_EQ(ran.out.find(" di 0x1 high 0x0 low 0x0\n"), ran.out.find(' ')) << ran.out;
    EXPECT_NE(ran.out.find(" di 0x3 high 0x2 low 0x0 changed di 1 high 1\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("reads answered 9, refused 0, failed 0, retried 0\n"
                           "bad CRC 0, other units' frames 0, noise bytes 0, late replies 0\n"
                           "reply time min 1.2 ms, median 1.5 ms, max 9.8 ms\n"),
              std::string::npos)
        << ran.out;
    // Three rounds, one open, one close at the end.
    EXPECT_EQ(rec::Log().size(), 1u + 9u + 1u);
    EXPECT_EQ(rec::Log().back(), rec::Close(kPort));
}

// (arguments, what they set)
TEST(Arguments, DefaultsAndTheFormsOfAnOption) {
    Options defaults = Parse({"read", "COM1:"});
    EXPECT_EQ(defaults.baud, 9600);
    EXPECT_EQ(defaults.address, 1);
    EXPECT_EQ(defaults.channels, 16);
    EXPECT_FALSE(defaults.json);
    for (std::vector<const char*> args :
         std::vector<std::vector<const char*>>{{"read", "-b", "19200", "COM1:"},
                                               {"read", "COM1:", "-b19200"},
                                               {"read", "COM1:", "--baud=19200"},
                                               {"read", "--baud", "19200", "--", "COM1:"}}) {
        Options options = Parse(args);
        EXPECT_EQ(options.baud, 19200) << args[1];
        EXPECT_EQ(options.port, "COM1:") << args[1];
    }
    // After "--" a word with a leading dash is taken as the port, not as an option.
    EXPECT_EQ(Parse({"read", "--", "-weird"}).port, "-weird");
    Options find = Parse({"find", "COM1:"});
    // For find, -b takes a list and -a a range, so the defaults are several rates and all
    // addresses from 1 to 247.
    EXPECT_EQ(find.bauds, (std::vector<int>{9600, 19200, 38400, 57600, 115200}));
    EXPECT_EQ(find.firstAddress, 1);
    EXPECT_EQ(find.lastAddress, 247);
    find = Parse({"find", "COM1:", "-a", "1-32", "-b", "4800,9600"});
    EXPECT_EQ(find.bauds, (std::vector<int>{4800, 9600}));
    EXPECT_EQ(find.lastAddress, 32);
    // A single address sets both ends of the range.
    EXPECT_EQ(Parse({"find", "COM1:", "-a", "200"}).firstAddress, 200);
    EXPECT_EQ(Parse({"find", "COM1:", "-a", "200"}).lastAddress, 200);
}

TEST(Values, HexAsTheDialogShowsIt) {
    // Lower-case digits without leading zeros, unlike Hex32, which pads to eight.
    const std::pair<DWORD, const char*> cases[] = {
        {0, "0x0"}, {255, "0xff"}, {4096, "0x1000"}, {0xffffffffu, "0xffffffff"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(dimodule::Hex(value), text);
    // 0x80000005 has bits 0, 2 and 31 set; the last one covers the top bit of the word.
    EXPECT_EQ(dimodule::ChannelList(0x80000005u), "0,2,31");
    EXPECT_EQ(dimodule::ChannelList(0), "");
}

TEST(Json, TextIsEscaped) {
    EXPECT_EQ(dimodule::JsonString("a\"b\\c\n\x01\xc3\xa9"), "\"a\\\"b\\\\c\\n\\u0001\xc3\xa9\"");
}

}  // namespace
