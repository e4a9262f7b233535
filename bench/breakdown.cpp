// breakdown.cpp - walking the events of one command.
//
// The events come in time order.  A call opens with its kind and ends at
// call_end; within an exchange call, the first write() ends its silence,
// and the read() that brings the reply's bytes up to its length ends its
// reply.  A retry (a second write() in the same call) counts the wait
// before it as reply time, or as checks when a whole reply had come.
#include "breakdown.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace bench {
namespace {

using probe::Clock;
using probe::Event;
using probe::Kind;

// Sorts one command's time-ordered events into Steps. Take() must see every event before Result()
// is called, and a Walk serves one command only, because its sums and counters are never reset.
class Walk {
public:
    explicit Walk(int replyLength) : replyLength_(replyLength) {}

    void Take(const Event& e) {
        switch (e.kind) {
            case Kind::open_call:
            case Kind::exchange_call:
            case Kind::close_call:
                BeginCall(e);
                break;
            case Kind::call_end:
                EndCall(e.at);
                break;
            case Kind::device_open:
                openBegan_ = e.at;
                break;
            case Kind::device_opened:
                openTook_ += e.at - openBegan_;
                break;
            case Kind::write_begin:
                if (call_ == Kind::exchange_call) WriteBegins(e.at);
                break;
            case Kind::write_end:
                if (call_ == Kind::exchange_call) WriteEnds(e.at);
                break;
            case Kind::read_end:
                // Bytes read before the call's first write() has returned cannot answer its
                // request, so they do not count towards the reply.
                if (call_ == Kind::exchange_call && written_) ReadEnds(e);
                break;
            // Nothing is added here: the time of the device's close() already lies within the span
            // of the close call.
            case Kind::device_close:
                break;
        }
    }

    // Gives nothing unless at least one open call ended, one full reply came and one close call
    // ended.
    std::optional<Steps> Result(Clock::time_point began, Clock::time_point ended) {
        if (opens_ == 0 || replies_ == 0 || closes_ == 0) return std::nullopt;
        s_.open = openTook_;
        s_.total = ended - began;
        // The remainder, so that the steps add up to the total: with 100 ms in all and 92 ms in
        // the other eight steps, 8 ms go to the program.
        s_.program = s_.total - (s_.open + s_.setup + s_.firstSilence + s_.request + s_.reply + s_.checks +
                                 s_.silences + s_.close);
        return s_;
    }

private:
    void BeginCall(const Event& e) {
        call_ = e.kind;
        callBegan_ = e.at;
        // Lets EndCall() take out only the device time spent inside this call.
        openTookBefore_ = openTook_;
        written_ = replied_ = false;
        if (e.kind == Kind::exchange_call) ++exchanges_;
    }

    void EndCall(Clock::time_point at) {
        switch (call_) {
            case Kind::open_call:
                // An open call of 8 ms in which the device's open() took 3 ms adds 5 ms to the
                // setup.
                s_.setup += (at - callBegan_) - (openTook_ - openTookBefore_);
                ++opens_;
                break;
            case Kind::exchange_call:
                // A call that ended without writing was silence throughout; otherwise the time
                // since mark_ is still to be assigned.
                if (!written_)
                    (exchanges_ == 1 ? s_.firstSilence : s_.silences) += at - callBegan_;
                else
                    (replied_ ? s_.checks : s_.reply) += at - mark_;
                break;
            case Kind::close_call:
                s_.close += at - callBegan_;
                ++closes_;
                break;
            default:
                break;
        }
        // Outside a call, reads and writes on the line are not counted.
        call_ = Kind::call_end;
    }

    void WriteBegins(Clock::time_point at) {
        if (!written_)
            (exchanges_ == 1 ? s_.firstSilence : s_.silences) += at - callBegan_;
        else
            (replied_ ? s_.checks : s_.reply) += at - mark_;
        writeBegan_ = at;
    }

    void WriteEnds(Clock::time_point at) {
        // lastReply_ outlives its call, so the gap spans two calls, or two attempts within one.
        if (lastReply_) {
            const Duration gap = at - *lastReply_;
            s_.shortestGap = s_.shortestGap ? std::min(*s_.shortestGap, gap) : gap;
        }
        s_.request += at - writeBegan_;
        mark_ = at;
        written_ = true;
        // Each write() starts a new reply: bytes of an earlier, incomplete one must not help to
        // fill it.
        replied_ = false;
        replyBytes_ = 0;
    }

    void ReadEnds(const Event& e) {
        // Anything read after the full reply is left to the checks.
        if (replied_) return;
        replyBytes_ += e.bytes;
        // With a length of 7, reads of 3 and 4 bytes complete the reply at the second one.
        if (replyBytes_ < replyLength_) return;
        s_.reply += e.at - mark_;
        // Against the wire, from the start of the write: a thread put off
        // the processor just after its write() could only make this longer.
        const Duration onTheWire = e.at - writeBegan_;
        // The first reply is taken as it is, since the initial zero would win every comparison.
        s_.shortestReply = replies_ == 0 ? onTheWire : std::min(s_.shortestReply, onTheWire);
        lastReply_ = e.at;
        mark_ = e.at;
        replied_ = true;
        ++replies_;
    }

    int replyLength_;
    Steps s_;
    Kind call_ = Kind::call_end;
    // mark_ is the end of the latest write() or of the reply completed since; it is only valid
    // while written_ is set.
    Clock::time_point callBegan_{}, openBegan_{}, writeBegan_{}, mark_{};
    std::optional<Clock::time_point> lastReply_;
    Duration openTook_{}, openTookBefore_{};
    bool written_ = false, replied_ = false;
    long replyBytes_ = 0;
    int exchanges_ = 0, replies_ = 0, opens_ = 0, closes_ = 0;
};

// An empty list gives zero and never reaches SpreadOf().
Duration MedianOf(std::vector<Duration> values) {
    return values.empty() ? Duration{} : SpreadOf(std::move(values))->median;
}

}  // namespace

std::optional<Steps> StepsOf(const std::vector<Event>& events, Clock::time_point began,
                             Clock::time_point ended, int replyLength) {
    // A fresh Walk for each command keeps the sums of different runs apart.
    Walk walk(replyLength);
    for (const Event& e : events) walk.Take(e);
    return walk.Result(began, ended);
}

// Each median is taken on its own, so the steps need not add up to the total here: replies of 1,
// 2, 9 and checks of 9, 1, 2 have medians of 2 and 2, but their sums 10, 3, 11 have 10. The
// shortest reply and gap keep their initial values.
Steps MedianSteps(const std::vector<Steps>& runs) {
    auto median = [&runs](Duration Steps::*step) {
        std::vector<Duration> values;
        for (const Steps& s : runs) values.push_back(s.*step);
        return MedianOf(values);
    };
    Steps m;
    for (Duration Steps::*step :
         {&Steps::open, &Steps::setup, &Steps::firstSilence, &Steps::request, &Steps::reply, &Steps::checks,
          &Steps::silences, &Steps::close, &Steps::program, &Steps::total})
        m.*step = median(step);
    return m;
}

// The widths must match those in StepsRow(); a line takes 80 characters.
std::string StepsHeader() {
    char text[160];
    std::snprintf(text, sizeof text, "%7s %7s %7s %7s %7s %7s %7s %7s %7s %8s", "open", "setup", "1st sil",
                  "request", "reply", "checks", "silence", "close", "program", "total");
    return text;
}

std::string StepsRow(const Steps& s) {
    char text[160];
    // Seven places hold up to 999.999 ms; a longer time is not cut but pushes the later columns
    // right.
    std::snprintf(text, sizeof text, "%7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %8.3f",
                  s.open.count(), s.setup.count(), s.firstSilence.count(), s.request.count(), s.reply.count(),
                  s.checks.count(), s.silences.count(), s.close.count(), s.program.count(), s.total.count());
    return text;
}

}  // namespace bench
