// The owed-reply record (OwedReplies) as a state machine, against a small
// reference model kept here: sequences of events on two lines, and after
// each event every decision of the record compared with the model's.
//
// Input: pairs of bytes, an event and its argument.  The event's low three
// bits: 0 an attempt sent, 1 a reply to the oldest attempt came, 2 the
// call gave up, 3 the record asked whether the horizon has passed, 4 time
// passes (the argument in steps of 8 ms, up to 2 s), 5 the port closed and
// opened again (the record looked up afresh), 6 a byte on the line; bit 3
// the line: two pseudo-terminals with the same number in two devpts
// instances, which must keep records of their own.
//
// The model keeps the history of the latest call (its sends and the
// replies that counted) and works each decision out from it anew:
//   - replies owed = sends − replies counted, once the call gave up and
//     until the record was asked after the horizon;
//   - a reply counts when an attempt is waiting; it is late by its time
//     minus the send it is measured from: the first send after the line
//     had nothing waiting, and after a reply the latest send;
//   - the horizon is the last send plus the reply horizon or the greatest
//     lateness plus the guard, whichever is later;
//   - the line may take a request once nothing is owed and it has been
//     silent, or after both the horizon and the silence.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <tolvsdk/module_map.h>

#include "clock.h"
#include "owed_replies.h"
#include "request.h"

namespace {

namespace timing = tolv::timing;
using std::chrono::milliseconds;
using tolv::Clock;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "owed_replies_fuzzer: %s\n", what);
    std::abort();
}

constexpr Clock::duration kSilence = std::chrono::microseconds(1750);

struct Model {
    bool calling = false;
    bool givenUp = false;
    bool expired = false;
    std::vector<Clock::time_point> sends;
    std::vector<Clock::time_point> replies;
    std::vector<Clock::time_point> measuredFrom;  // per counted reply
    std::vector<std::size_t> sentAtReply;         // per counted reply: the sends before it
    Clock::time_point lastByte{};

    int Waiting() const { return expired ? 0 : static_cast<int>(sends.size() - replies.size()); }
    bool Owing() const { return givenUp && !calling && Waiting() > 0; }
    Clock::time_point Horizon() const {
        Clock::duration lateness{};
        for (std::size_t i = 0; i < replies.size(); ++i)
            lateness = std::max(lateness, replies[i] - measuredFrom[i]);
        return sends.back() +
               std::max<Clock::duration>(timing::kReplyHorizon, lateness + timing::kLatenessGuard);
    }
    Clock::time_point FreeAt() const {
        return Owing() ? std::max(Horizon(), lastByte + kSilence) : lastByte + kSilence;
    }

    void Sent(Clock::time_point at) {
        if (!calling) {
            const Clock::time_point byte = lastByte;
            *this = Model{};
            calling = true;
            lastByte = byte;
        }
        sends.push_back(at);
    }
    bool Answered(Clock::time_point at) {
        if (Waiting() == 0) return false;
        // The first reply is measured from the first send.  A later one
        // from the first send after the reply before it when that reply
        // left nothing waiting, else from the latest send before that reply.
        const std::size_t k = replies.size();
        std::size_t from = 0;
        if (k > 0) {
            const std::size_t sentThen = sentAtReply.back();
            from = sentThen == k ? sentThen : sentThen - 1;
        }
        replies.push_back(at);
        measuredFrom.push_back(sends[from]);
        sentAtReply.push_back(sends.size());
        return true;
    }
    void GiveUp() {
        if (!calling) return;
        calling = false;
        givenUp = true;
    }
    void Expire(Clock::time_point now) {
        if (Owing() && now >= Horizon()) expired = true;
    }
};

tolv::OwedReplies& Record(int line) {
    // The same device number in two devpts instances.
    return tolv::OwedRepliesOf(line == 0 ? 0x1d : 0x2d, 0x8801);
}

void Compare(const tolv::OwedReplies& record, const Model& model) {
    Check(record.Waiting() == model.Waiting(), "another count of attempts waiting");
    Check(record.Owing() == model.Owing(), "owing where the model does not, or not where it does");
    if (model.Owing()) Check(record.Horizon() == model.Horizon(), "another horizon");
    Check(record.FreeAt(kSilence) == model.FreeAt(), "another time the line is free");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Model models[2];
    tolv::OwedReplies* records[2] = {&Record(0), &Record(1)};
    Check(records[0] != records[1], "two lines share a record");
    for (tolv::OwedReplies* record : records) *record = tolv::OwedReplies{};
    tolv::Request request;
    request.operation = "fuzz";
    Clock::time_point now = Clock::time_point(std::chrono::hours(1));

    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const int line = (data[i] >> 3) & 1;
        tolv::OwedReplies& record = *records[line];
        Model& model = models[line];
        switch (data[i] & 7) {
            case 0:
                record.Sent(request, now);
                model.Sent(now);
                break;
            case 1:
                Check(record.Answered(now) == model.Answered(now), "a reply taken where the model does not");
                break;
            case 2:
                record.GiveUp();
                model.GiveUp();
                break;
            case 3:
                record.Expire(now);
                model.Expire(now);
                break;
            case 4:
                now += milliseconds(8 * data[i + 1]);
                break;
            case 5:
                Check(&Record(line) == &record, "a port opened again finds another record");
                break;
            default:
                record.lastByte = now;
                model.lastByte = now;
                break;
        }
        Compare(record, model);
        Compare(*records[1 - line], models[1 - line]);
    }
    return 0;
}
