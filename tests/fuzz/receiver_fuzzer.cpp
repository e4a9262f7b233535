// The I/O library's receiver in process: the exchange's decisions
// (ExchangeRules, with the reply matcher and the line's owed replies) on
// arbitrary bytes that arrive at arbitrary times, for each kind of request,
// with no pseudo-terminal, thread or sleep.  Time is the input's: the
// driver here plays the line, handing over each byte once its time has
// come and telling the rules when a wait ended with nothing.
//
// Input: byte 0 the operation (% 4: tolv_ReadDI, the high latch, the low
// latch, tolv_ClearDILatch), byte 1 the channels (1 + b % 32), byte 2 the
// unit (1 + b % 247), byte 3 the line (bit 0 TOLV_ECHO declared, bit 1 the
// line known to echo, bits 2-4 the baud rate, bits 5-6 replies the line
// owes at the start, bit 7 a network line: nothing framed by silence, the
// window widened by the network allowance), byte 4 how long ago the line was last busy, byte 5
// the seed of the fuzzer's own split; then pairs of a gap and a byte: the
// gap before the byte (0-127 steps of 10 us, 128-191 steps of 200 us,
// 192-255 steps of 20 ms, so that silences of every length occur).
//
// Each input runs twice: all bytes handed over in one read, and split as
// the seed says (byte by byte, or in chunks it cuts).  Checks, on every run:
//   - the call ends, every wait and every send within the call's end, a
//     request sent only while its whole response window fits;
//   - an answer only when it is exactly the frame the module map gives for
//     the request (unit, function, byte count, CRC; the request's own
//     bytes for the clear), and those bytes came after the last send;
//   - an exception only when a well-formed exception frame of the request's
//     unit with that code came after the first send;
//   - an echo skipped only when it is an exact copy of the request;
//   - the frames traced are the bytes the line carried, in order;
//   - at most one retry beyond the requests asked again after a busy or
//     acknowledging module;
// and across the two runs: the same status, answer, sends (times
// included), frames, echoes and line record after the call.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include <tolvsdk/module_map.h>
#include <tolvsdk/rtu_crc.h>

#include "clock.h"
#include "exchange_rules.h"
#include "owed_replies.h"
#include "reasons.h"
#include "reply_window.h"
#include "request.h"

namespace {

namespace map = tolv::map;
namespace timing = tolv::timing;
using tolv::Clock;
using Bytes = std::vector<std::uint8_t>;
using Step = tolv::ExchangeRules::Step;
using Kind = Step::Kind;
using std::chrono::microseconds;
using std::chrono::milliseconds;

void Check(bool condition, const char* what, const char* how = "") {
    if (condition) return;
    std::fprintf(stderr, "receiver_fuzzer: %s%s\n", what, how);
    std::abort();
}

constexpr int kBauds[] = {1200, 9600, 19200, 38400, 57600, 115200, 460800, 4000000};
// Any time far from the clock's epoch: the line's last byte may be before
// the call's start.
const Clock::time_point kStart = Clock::time_point(std::chrono::hours(1));

struct Case {
    tolv::Request request;
    int channels = 0;
    bool echoDeclared = false;
    bool network = false;
    int baud = 0;
    tolv::OwedReplies line;  // the line's record as the call finds it
    std::uint8_t splitSeed = 0;
    Bytes bytes;
    std::vector<Clock::time_point> times;
};

tolv::Request MakeRequest(int operation, int unit, int channels) {
    static const std::uint16_t kBlocks[] = {map::kPresentInputs, map::kHighLatch, map::kLowLatch};
    tolv::Request request;
    request.operation = "fuzz";
    const bool clear = operation == 3;
    const std::uint16_t first = clear ? map::kClearLatchesCoil : kBlocks[operation];
    const std::uint16_t second = clear ? map::kCoilOn : static_cast<std::uint16_t>(channels);
    const std::uint8_t pdu[] = {
        static_cast<std::uint8_t>(unit),        clear ? map::kWriteSingleCoil : map::kReadDiscreteInputs,
        static_cast<std::uint8_t>(first >> 8),  static_cast<std::uint8_t>(first & 0xFF),
        static_cast<std::uint8_t>(second >> 8), static_cast<std::uint8_t>(second & 0xFF)};
    std::memcpy(request.bytes, pdu, sizeof pdu);
    tolv::rtu::AppendCrc(request.bytes, sizeof pdu);
    request.replyLength = clear ? map::kWriteEchoLength : map::ReadReplyLength(channels);
    return request;
}

Clock::duration Gap(std::uint8_t code) {
    if (code < 128) return microseconds(10 * code);
    if (code < 192) return microseconds(200 * (code - 128));
    return milliseconds(20 * (code - 192));
}

// Reads the input into `c`, whose buffers are kept from one input to the
// next (the sanitizers' allocator is slow).
void ReadCase(const std::uint8_t* data, std::size_t size, Case& c) {
    const auto byte = [&](std::size_t i) { return i < size ? data[i] : std::uint8_t{0}; };
    c.line = tolv::OwedReplies{};
    c.bytes.clear();
    c.times.clear();
    c.channels = 1 + byte(1) % map::kMaxChannels;
    c.request = MakeRequest(byte(0) % 4, 1 + byte(2) % map::kLastUnit, c.channels);
    const std::uint8_t line = byte(3);
    c.echoDeclared = (line & 1) != 0;
    c.line.echoes = (line & 2) != 0;
    c.baud = kBauds[(line >> 2) & 7];
    c.network = (line & 0x80) != 0;
    const int owed = (line >> 5) & 3;
    const Clock::time_point busy = kStart - microseconds(4000 * byte(4));
    // Replies owed to the same request, sent before the call: the next
    // click after one that gave up.
    for (int i = 0; i < owed; ++i) c.line.Sent(c.request, busy - milliseconds(20 * (owed - 1 - i)));
    if (owed > 0) c.line.GiveUp();
    c.line.lastByte = busy;
    c.splitSeed = byte(5);
    Clock::time_point at = kStart;
    for (std::size_t i = 6; i + 1 < size; i += 2) {
        at += Gap(data[i]);
        c.bytes.push_back(data[i + 1]);
        c.times.push_back(at);
    }
}

// What a run showed, to be compared across splits.
struct Run {
    Step done;
    Bytes answer;
    std::vector<Clock::time_point> sends;
    std::vector<std::size_t> sentAfter;  // bytes taken before each send
    Bytes carried;                       // the frames traced, one after the other
    std::vector<std::size_t> frameEnds;  // where each ends in `carried`
    int echoes = 0;
    int askedAgain = 0;
    std::size_t taken = 0;
    tolv::OwedReplies line;
};

class Sink final : public tolv::ExchangeSink {
public:
    Sink(const tolv::Request& request, Run& run) : request_(request), run_(run) {}
    void Frame(const std::uint8_t* bytes, std::size_t length) override {
        run_.carried.insert(run_.carried.end(), bytes, bytes + length);
        run_.frameEnds.push_back(run_.carried.size());
    }
    void AttemptFailed(const tolv::Status& status, const char* note) override {
        if (status.reason == tolv::Reason::Exception) ++run_.askedAgain;
        Check(note != nullptr && note[0] != '\0', "an attempt failed without a note");
    }
    void EchoSkipped(const std::uint8_t* copy) override {
        Check(std::memcmp(copy, request_.bytes, map::kRequestLength) == 0,
              "skipped as the echo bytes that are not the request");
        ++run_.echoes;
    }

private:
    const tolv::Request& request_;
    Run& run_;
};

// Plays the line for one run: the bytes handed over in chunks that end at
// `cuts` (each cut the index a chunk ends before).
void Drive(const Case& c, const std::vector<std::size_t>& cuts, Run& run) {
    run.answer.clear();
    run.sends.clear();
    run.sentAfter.clear();
    run.carried.clear();
    run.frameEnds.clear();
    run.echoes = run.askedAgain = 0;
    run.line = c.line;
    Sink sink(c.request, run);
    const Clock::time_point end = kStart + timing::kSilentModuleBound - timing::kReturnMargin;
    const Clock::duration silence =
        c.network ? Clock::duration::zero() : Clock::duration(timing::FrameSilence(c.baud));
    tolv::ExchangeRules rules(c.request, run.line, silence, c.echoDeclared, end, sink);
    if (c.network) {
        tolv::ReplyWindow window;
        window.window += timing::kNetworkAllowance;
        window.horizon += timing::kNetworkAllowance;
        rules.Use(window);
    }
    const std::size_t n = c.bytes.size();
    std::size_t next = 0, cut = 0;
    const auto chunkEnd = [&] {
        while (cut < cuts.size() && cuts[cut] <= next) ++cut;
        return cut < cuts.size() ? cuts[cut] : n;
    };
    const auto hand = [&](Step* step) {
        std::size_t taken = 0;
        *step = rules.Bytes(c.bytes.data() + next, c.times.data() + next, chunkEnd() - next, &taken);
        next += taken;
        return taken;
    };
    Step step = rules.Begin(kStart);
    for (int steps = 0; step.kind != Kind::Done; ++steps) {
        Check(steps < 1000000, "the call does not end");
        if (step.kind == Kind::Send) {
            Check(step.until + timing::kResponseTimeout <= end,
                  "a request sent when its window does not fit");
            run.sends.push_back(step.until);
            run.sentAfter.push_back(next);
            step = rules.Sent(step.until);
            continue;
        }
        Check(step.until <= end, "a wait past the call's end");
        if (next < n && c.times[next] <= step.until) {
            Check(hand(&step) > 0 || step.kind != Kind::Wait, "bytes in a wait not taken");
        } else {
            step = rules.Quiet(step.until);
        }
    }
    Check(step.until <= end, "the call ended past its end");
    // What came with the last bytes taken is the line's too.
    while (next < n) {
        Step after = step;
        if (hand(&after) == 0) break;
    }
    rules.Close();
    run.done = step;
    run.taken = next;
    if (step.status.ok())
        run.answer.assign(rules.Answer(), rules.Answer() + static_cast<std::size_t>(c.request.replyLength));
}

bool Contains(const Bytes& haystack, std::size_t from, std::size_t to, const Bytes& needle) {
    if (needle.empty() || to < from || to - from < needle.size()) return false;
    for (std::size_t i = from; i + needle.size() <= to; ++i)
        if (std::memcmp(haystack.data() + i, needle.data(), needle.size()) == 0) return true;
    return false;
}

void CheckRun(const Case& c, const Run& run) {
    const bool clear = c.request.bytes[1] == map::kWriteSingleCoil;
    const std::uint8_t unit = c.request.bytes[0];
    Check(run.carried.size() == run.taken &&
              std::equal(run.carried.begin(), run.carried.end(), c.bytes.begin()),
          "the frames traced are not the bytes the line carried");
    Check(static_cast<int>(run.sends.size()) <= 1 + timing::kRetries + run.askedAgain,
          "more requests than a retry and the ones asked again");
    const tolv::Status& status = run.done.status;
    if (status.ok()) {
        const Bytes& a = run.answer;
        if (clear) {
            Check(std::memcmp(a.data(), c.request.bytes, map::kRequestLength) == 0,
                  "the clear's answer is no echo");
        } else {
            Check(a[0] == unit && a[1] == map::kReadDiscreteInputs && a[2] == map::InputBytes(c.channels) &&
                      tolv::rtu::CrcMatches(a.data(), a.size()),
                  "an answer that is not the frame the map gives");
        }
        Check(!run.sends.empty() && Contains(c.bytes, run.sentAfter.back(), run.taken, a),
              "an answer that did not come after the last send");
    }
    if (status.reason == tolv::Reason::Exception) {
        Bytes refusal = {unit, static_cast<std::uint8_t>(c.request.bytes[1] | map::kExceptionBit),
                         static_cast<std::uint8_t>(status.exception), 0, 0};
        tolv::rtu::AppendCrc(refusal.data(), 3);
        Check(!run.sends.empty() && Contains(c.bytes, run.sentAfter.front(), run.taken, refusal),
              "an exception without its frame");
    }
}

void CheckSame(const Run& a, const Run& b, const char* how) {
    Check(a.done.status.reason == b.done.status.reason &&
              a.done.status.exception == b.done.status.exception &&
              a.done.status.error == b.done.status.error,
          "another status", how);
    Check(a.done.until == b.done.until, "ended at another time", how);
    Check(a.answer == b.answer, "another answer", how);
    Check(a.sends == b.sends && a.sentAfter == b.sentAfter, "other sends", how);
    Check(a.carried == b.carried && a.frameEnds == b.frameEnds, "other frames", how);
    Check(a.echoes == b.echoes, "other echoes", how);
    Check(a.taken == b.taken, "other bytes taken", how);
    Check(a.line.Owing() == b.line.Owing() && a.line.Waiting() == b.line.Waiting() &&
              a.line.lastByte == b.line.lastByte && a.line.echoes == b.line.echoes &&
              (!a.line.Owing() || a.line.Horizon() == b.line.Horizon()),
          "another line record", how);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Case c;
    static Run whole, split;
    static std::vector<std::size_t> cuts;
    ReadCase(data, size, c);
    const std::size_t n = c.bytes.size();

    cuts.clear();
    Drive(c, cuts, whole);
    CheckRun(c, whole);

    // The seed's split: byte by byte for a quarter of the seeds, else
    // chunks of 1 to 16 bytes from a small generator.
    std::uint32_t state = 0x9E3779B9u ^ c.splitSeed;
    const bool bytewise = c.splitSeed % 4 == 0;
    for (std::size_t at = 0; at < n;) {
        state = state * 1664525u + 1013904223u;
        at += bytewise ? 1 : 1 + (state >> 28);
        if (at < n) cuts.push_back(at);
    }
    Drive(c, cuts, split);
    CheckRun(c, split);
    CheckSame(whole, split, bytewise ? " (byte by byte)" : " (in chunks)");
    return 0;
}
