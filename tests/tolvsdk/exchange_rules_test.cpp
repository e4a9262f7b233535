// exchange_rules_test.cpp - the exchange's decisions on time-stamped bytes,
// on the library's objects, with no line: a table of timelines (bytes and
// when they come, the line's record at the start), each with the call's
// status, the requests it sent and what the line owes after it.  Every
// case runs with the bytes handed over all at once and byte by byte, and
// must give the same steps and the same trace.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <tolvsdk/module_map.h>

#include "support/fixtures.h"
#include "support/library_request.h"
#include "clock.h"
#include "exchange_rules.h"
#include "owed_replies.h"
#include "reasons.h"
#include "request.h"

namespace {

namespace map = tolv::map;
namespace timing = tolv::timing;
using Bytes = std::vector<std::uint8_t>;
using tolv::Clock;
using tolv::Reason;
using Kind = tolv::ExchangeRules::Step::Kind;
using std::chrono::milliseconds;

constexpr int kUnit = 1;
constexpr int kBaud = 9600;
const Clock::time_point kStart = Clock::time_point(std::chrono::hours(1));

const Bytes kRead = tolvtest::Request(kUnit, map::kReadDiscreteInputs, map::kPresentInputs, 16);
const Bytes kClear = tolvtest::Request(kUnit, map::kWriteSingleCoil, map::kClearLatchesCoil, map::kCoilOn);
const Bytes kReply = tolvtest::Reply(kUnit, {map::kReadDiscreteInputs, 2, 0xc3, 0xa5});
const Bytes kBusy = tolvtest::Reply(kUnit, {map::kReadDiscreteInputs | map::kExceptionBit, map::kServerBusy});

// Bytes that come together: `at` after the call's start, one character
// time (at 9600 baud) apart; at -1, all with the byte before (one read).
struct Burst {
    int atMs;
    Bytes bytes;
};
constexpr int kWithTheByteBefore = -1;

struct RuleCase {
    const char* name;
    bool clear;
    bool echoes;   // the line known to echo
    int owedAtMs;  // > 0: one reply owed to a read sent this long before the start
    std::vector<Burst> line;
    Reason reason;
    int sends;
    int owedAfter;  // replies the line owes after the call
};

void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.name;
}

const RuleCase kCases[] = {
    {"AnswerAfterFiveMs", false, false, 0, {{5, kReply}}, Reason::Ok, 1, 0},
    {"AnswerCutByAPause",
     false,
     false,
     0,
     {{5, Bytes(kReply.begin(), kReply.begin() + 3)}, {15, Bytes(kReply.begin() + 3, kReply.end())}},
     Reason::Ok,
     1,
     0},
    {"SilentModuleIsAskedTwiceAndOwed", false, false, 0, {}, Reason::NoReply, 2, 2},
    {"LateAnswerTakenInTheRetryWindow", false, false, 0, {{300, kReply}}, Reason::Ok, 2, 1},
    {"EchoThenAnswer", false, false, 0, {{1, kRead}, {10, kReply}}, Reason::Ok, 1, 0},
    {"BusyThenAskedAgain", false, false, 0, {{5, kBusy}, {40, kReply}}, Reason::Ok, 2, 0},
    {"OwedReplyComesFirst", false, false, 200, {{10, kReply}, {60, kReply}}, Reason::Ok, 1, 0},
    // An owed reply that never comes holds the first request back to its
    // horizon (850 ms after the owed request); the retry after the first
    // window goes only while a whole window still fits before the call's
    // end (1150 ms): at 900 ms it ends with the call, at 910 ms it would
    // end after it.
    {"RetryWhoseWindowEndsWithTheCall", false, false, 200, {}, Reason::NoReply, 2, 2},
    {"NoRetryWithoutTimeForItsWindow", false, false, 190, {}, Reason::NoReply, 1, 1},
    {"ClearOnAnEchoingLineTakesTheSecondCopy", true, true, 0, {{1, kClear}, {10, kClear}}, Reason::Ok, 1, 0},
    {"ClearOnAnEchoingLineWithOnlyTheEcho", true, true, 0, {{1, kClear}}, Reason::NoReply, 2, 2},
    // Found by receiver_fuzzer: what came with the answer is one frame
    // with it however a read cuts it.
    {"JunkWithTheAnswer",
     false,
     false,
     0,
     {{5, kReply}, {kWithTheByteBefore, {0x0f, 0x00, 0x00, 0x00, 0x24}}},
     Reason::Ok,
     1,
     0},
};

class Trace final : public tolv::ExchangeSink {
public:
    void Frame(const std::uint8_t* bytes, std::size_t length) override {
        frames.emplace_back(bytes, bytes + length);
    }
    void AttemptFailed(const tolv::Status&, const char* note) override { notes.push_back(note); }
    std::vector<Bytes> frames;
    std::vector<std::string> notes;
};

struct Outcome {
    tolv::Status status;
    std::vector<Clock::time_point> sends;
    Trace trace;
    tolv::OwedReplies line;
};

Outcome Drive(const RuleCase& c, bool byteByByte) {
    const tolv::Request request = c.clear ? tolvtest::LibraryRequest(kClear, map::kWriteEchoLength)
                                          : tolvtest::LibraryRequest(kRead, map::ReadReplyLength(16));
    Bytes bytes;
    std::vector<Clock::time_point> times;
    const auto character = timing::CharsTime(1, kBaud);
    for (const Burst& burst : c.line)
        for (std::size_t i = 0; i < burst.bytes.size(); ++i) {
            bytes.push_back(burst.bytes[i]);
            times.push_back(burst.atMs == kWithTheByteBefore
                                ? times.back()
                                : kStart + milliseconds(burst.atMs) + static_cast<int>(i) * character);
        }
    Outcome out;
    out.line.echoes = c.echoes;
    out.line.lastByte = kStart - milliseconds(100);
    if (c.owedAtMs > 0) {
        out.line.Sent(tolvtest::LibraryRequest(kRead, map::ReadReplyLength(16)),
                      kStart - milliseconds(c.owedAtMs));
        out.line.GiveUp();
    }
    const Clock::time_point end = kStart + timing::kSilentModuleBound - timing::kReturnMargin;
    tolv::ExchangeRules rules(request, out.line, timing::FrameSilence(kBaud), false, end, out.trace);
    std::size_t next = 0;
    tolv::ExchangeRules::Step step = rules.Begin(kStart);
    while (step.kind != Kind::Done) {
        if (step.kind == Kind::Send) {
            out.sends.push_back(step.until);
            step = rules.Sent(step.until);
        } else if (next < bytes.size() && times[next] <= step.until) {
            std::size_t taken = 0;
            step = rules.Bytes(&bytes[next], &times[next], byteByByte ? 1 : bytes.size() - next, &taken);
            next += taken;
        } else {
            step = rules.Quiet(step.until);
        }
    }
    std::size_t taken = 1;
    while (next < bytes.size() && taken > 0) {
        rules.Bytes(&bytes[next], &times[next], bytes.size() - next, &taken);
        next += taken;
    }
    rules.Close();
    out.status = step.status;
    return out;
}

class ExchangeRulesTest : public testing::TestWithParam<RuleCase> {};

TEST_P(ExchangeRulesTest, StatusSendsAndWhatIsOwed) {
    const RuleCase& c = GetParam();
    Outcome out = Drive(c, false);
    EXPECT_EQ(out.status.reason, c.reason) << tolv::Describe(out.status);
    EXPECT_EQ(static_cast<int>(out.sends.size()), c.sends);
    EXPECT_EQ(out.line.Owing() ? out.line.Waiting() : 0, c.owedAfter);
    if (c.owedAfter > 0) {
        EXPECT_EQ(out.line.Horizon(), out.sends.back() + timing::kReplyHorizon);
    }
}

TEST_P(ExchangeRulesTest, ByteByByteTheSameSteps) {
    const RuleCase& c = GetParam();
    Outcome whole = Drive(c, false), bytewise = Drive(c, true);
    EXPECT_EQ(bytewise.status.reason, whole.status.reason);
    EXPECT_EQ(bytewise.sends, whole.sends);
    EXPECT_EQ(bytewise.trace.frames, whole.trace.frames);
    EXPECT_EQ(bytewise.trace.notes, whole.trace.notes);
    EXPECT_EQ(bytewise.line.lastByte, whole.line.lastByte);
}

INSTANTIATE_TEST_SUITE_P(Timelines, ExchangeRulesTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

// An owed reply holds the next request back until it came and the line
// fell silent after it; the request goes out then, not at the horizon.
TEST(ExchangeRules, AnOwedReplyThatCameFreesTheLineAfterASilence) {
    const RuleCase c{"", false, false, 200, {{10, kReply}, {60, kReply}}, Reason::Ok, 1, 0};
    Outcome out = Drive(c, false);
    ASSERT_EQ(out.sends.size(), 1u);
    const Clock::time_point replyEnd =
        kStart + milliseconds(10) + static_cast<int>(kReply.size() - 1) * timing::CharsTime(1, kBaud);
    EXPECT_EQ(out.sends[0], replyEnd + timing::FrameSilence(kBaud));
    ASSERT_FALSE(out.trace.frames.empty());
    EXPECT_EQ(out.trace.frames.front(), kReply);  // traced, and dropped
}

}  // namespace
