// reply_matcher_test.cpp - the rules that say what a window's bytes mean
// for the request in flight, on the library's objects: a table of byte
// streams, each with the verdict, the answer's place and the reason it
// gives when there is no answer.  Fed whole and byte by byte: an answer
// is found the moment its last byte comes, never earlier.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include <tolvsdk/module_map.h>
#include <tolvsdk/rtu_crc.h>

#include "support/fixtures.h"
#include "support/library_request.h"
#include "reasons.h"
#include "reply_matcher.h"
#include "request.h"

namespace {

namespace map = tolv::map;
using Bytes = std::vector<std::uint8_t>;
using tolv::Reason;
using tolv::ReplyMatcher;
using Verdict = ReplyMatcher::Verdict;

constexpr int kUnit = 1;

// These frames are built at start-up in the order they are written, and kCases copies them, so
// they must stay above it. A request is 8 bytes long.
const Bytes kRead = tolvtest::Request(kUnit, map::kReadDiscreteInputs, map::kHighLatch, 16);
// The normal reply to this write is an exact copy of the request, so its bytes alone cannot tell
// an echo of the line from the module's answer.
const Bytes kClear = tolvtest::Request(kUnit, map::kWriteSingleCoil, map::kClearLatchesCoil, map::kCoilOn);
// Seven bytes: unit, function, byte count 2, two data bytes for 16 inputs, two of CRC.
const Bytes kReply = tolvtest::Reply(kUnit, {map::kReadDiscreteInputs, 2, 0x00, 0x5a});
const Bytes kOther = tolvtest::Reply(7, {map::kReadDiscreteInputs, 2, 0x12, 0x34});
const Bytes kNoise = {0x00, 0x55, 0xaa, 0x13};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Inverts the last CRC byte, so it is sure to differ. The frame comes by value, which leaves the
// shared constants intact; it must not be empty.
Bytes BadCrc(Bytes frame) {
    frame.back() ^= 0xFF;
    return frame;
}

struct MatchCase {
    const char* name;
    bool clear;    // the request: the clear, else the high-latch read
    bool echoDue;  // the line is known to echo
    Bytes window;  // what comes in the window
    Verdict verdict;
    // Checked only when the bytes come singly. Four bytes of noise before the 7-byte reply give
    // 11; an 8-byte echo before it gives 15.
    std::size_t answerEnd;  // bytes taken when the verdict comes
    // Compared only when the verdict is None, as is leadingEcho; in the other rows both are just
    // fillers.
    Reason failure;         // when there is none
    bool leadingEcho;
};

void PrintTo(const MatchCase& c, std::ostream* out) {
    *out << c.name;
}

// ClearCopy and ClearEchoOnly hold the same 8 bytes, and only echoDue makes them an answer or an
// echo. With the echo due, the second copy is the answer and ends at 16. A read needs no such
// hint, as its request and reply differ. In the exception rows, 0x82 is function 2 with the high
// bit set, in a frame of 5 bytes.
const MatchCase kCases[] = {
    {"Reply", false, false, kReply, Verdict::Answer, kReply.size(), Reason::NoReply, false},
    {"NoiseGlued", false, false, Join({kNoise, kReply}), Verdict::Answer, 11, Reason::NoReply, false},
    {"OtherUnitFirst", false, false, Join({kOther, kReply}), Verdict::Answer, 14, Reason::NoReply, false},
    {"OtherUnitOnly", false, false, kOther, Verdict::None, 0, Reason::WrongUnit, false},
    {"BadCrc", false, false, BadCrc(kReply), Verdict::None, 0, Reason::BadCrc, false},
    {"BadCrcThenGood", false, false, Join({BadCrc(kReply), kReply}), Verdict::Answer, 14, Reason::NoReply,
     false},
    {"ShortReply", false, false, Bytes(kReply.begin(), kReply.end() - 2), Verdict::None, 0,
     Reason::IncompleteReply, false},
    {"WrongByteCount", false, false, tolvtest::Reply(kUnit, {map::kReadDiscreteInputs, 1, 0x5a}),
     Verdict::None, 0, Reason::BadLength, false},
    {"JunkAfter", false, false, Join({kReply, kNoise}), Verdict::Answer, 7, Reason::NoReply, false},
    {"Exception", false, false, tolvtest::Reply(kUnit, {0x82, 0x06}), Verdict::Refusal, 5, Reason::NoReply,
     false},
    {"OtherUnitsException", false, false, tolvtest::Reply(7, {0x82, 0x06}), Verdict::None, 0,
     Reason::WrongUnit, false},
    {"ExceptionWithABadCrc", false, false, BadCrc(tolvtest::Reply(kUnit, {0x82, 0x06})), Verdict::None, 0,
     Reason::BadCrc, false},
    {"ReadEcho", false, false, Join({kRead, kReply}), Verdict::Answer, 15, Reason::NoReply, true},
    {"ReadEchoOnly", false, false, kRead, Verdict::None, 0, Reason::NoReply, true},
    {"ClearCopy", true, false, kClear, Verdict::Answer, 8, Reason::NoReply, false},
    {"ClearNoiseThenCopy", true, false, Join({kNoise, kClear}), Verdict::Answer, 12, Reason::NoReply, false},
    {"ClearEchoOnly", true, true, kClear, Verdict::None, 0, Reason::NoReply, true},
    {"ClearEchoThenReply", true, true, Join({kClear, kClear}), Verdict::Answer, 16, Reason::NoReply, false},
    {"ClearOtherValue", true, false,
     tolvtest::Request(kUnit, map::kWriteSingleCoil, map::kClearLatchesCoil, map::kCoilOff), Verdict::None, 0,
     Reason::EchoMismatch, false},
    {"Flood", false, false, Bytes(4000, 0x55), Verdict::None, 0, Reason::NoReply, false},
};

class ReplyMatcherTest : public testing::TestWithParam<MatchCase> {
protected:
    // Gives each test a fresh matcher that knows the request and the length of a good reply.
    // Restart comes before the first byte, since it tells the matcher whether an echo is due.
    ReplyMatcher Matcher() const {
        const MatchCase& c = GetParam();
        ReplyMatcher matcher(c.clear ? tolvtest::LibraryRequest(kClear, map::kWriteEchoLength)
                                     : tolvtest::LibraryRequest(kRead, map::ReadReplyLength(16)));
        matcher.Restart(c.echoDue);
        return matcher;
    }
    // Meant for a window that ended without a verdict; only then do the row's reason and echo flag
    // apply.
    void ExpectNone(const ReplyMatcher& matcher) const {
        const MatchCase& c = GetParam();
        EXPECT_EQ(matcher.Failure(), c.failure);
        EXPECT_EQ(matcher.SawLeadingEcho(), c.leadingEcho);
    }
};

TEST_P(ReplyMatcherTest, AllAtOnce) {
    const MatchCase& c = GetParam();
    ReplyMatcher matcher = Matcher();
    Verdict verdict = matcher.Take(c.window.data(), c.window.size());
    EXPECT_EQ(verdict, c.verdict);
    if (verdict == Verdict::None) ExpectNone(matcher);
    if (verdict == Verdict::Refusal) {
        EXPECT_EQ(matcher.ExceptionCode(), map::kServerBusy);
    }
    if (verdict == Verdict::Answer && !c.clear) {
        // The answer must start at the reply itself, past any noise, echo or frame of another
        // unit. The clear is left out because its answer is a copy of kClear and not kReply.
        EXPECT_EQ(Bytes(matcher.Answer(), matcher.Answer() + 7), kReply);
    }
}

// The loop stops at the first verdict, so taken is the number of bytes that verdict needed.
// JunkAfter stops at 7 of its 11 bytes; a matcher that waited for more would give a higher number.
TEST_P(ReplyMatcherTest, ByteByByteTheVerdictComesWithItsLastByte) {
    const MatchCase& c = GetParam();
    ReplyMatcher matcher = Matcher();
    std::size_t taken = 0;
    Verdict verdict = Verdict::None;
    while (verdict == Verdict::None && taken < c.window.size()) verdict = matcher.Take(&c.window[taken++], 1);
    EXPECT_EQ(verdict, c.verdict);
    if (verdict != Verdict::None) {
        EXPECT_EQ(taken, c.answerEnd);
    } else {
        ExpectNone(matcher);
    }
}

// The row names become part of the test names, so they must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Windows, ReplyMatcherTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

}  // namespace
