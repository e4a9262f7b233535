// line_stats.h - what one handle's line carried: the calls' outcomes, the
// frames that were not their answers, and the reply times.
#ifndef TOLVSDK_LINE_STATS_H
#define TOLVSDK_LINE_STATS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <TolvSdk.h>

#include "clock.h"
#include "reasons.h"
#include "request.h"

namespace tolv {

// Counts per handle, kept by the exchange as it goes: it tells the stats
// when a call starts, each time its request goes out, every frame the line
// carried (cut by silence, as the trace gets them) and how the call ended.
// A frame is judged against the call's request: the unit's own answer and
// the line's echo of the request count as nothing; another unit's good
// frame, a frame of the unit asked that fails its check, and bytes that
// are no frame at all count as what they are; a good frame of the unit
// asked that came before this call sent anything is a late reply to an
// earlier one.
//
// Reply times go into a histogram with buckets 1 % apart, so that the
// median needs no list of samples: bounded memory for a watch of any
// length, the median within 1 %, the minimum and maximum exact.
class LineStats {
public:
    void CallStarted(const Request& request);
    void Sent(Clock::time_point at);
    void Frame(const std::uint8_t* bytes, std::size_t length);
    // A call that reached the line ended with `status` at `at`.
    void CallEnded(const Status& status, Clock::time_point at);

    void Fill(TOLV_LINE_STATS* stats) const;

private:
    void Judge(const std::uint8_t* bytes, std::size_t length);
    void AddReplyTime(std::uint32_t micros);
    std::uint32_t MedianMicros() const;

    Request request_;
    int sends_ = 0;
    Clock::time_point lastSent_{};

    std::uint32_t answered_ = 0;
    std::uint32_t refused_ = 0;
    std::uint32_t retried_ = 0;
    std::uint32_t failed_ = 0;
    std::uint32_t badCrc_ = 0;
    std::uint32_t otherUnits_ = 0;
    std::uint32_t noiseBytes_ = 0;
    std::uint32_t lateReplies_ = 0;
    std::uint32_t minMicros_ = 0;
    std::uint32_t maxMicros_ = 0;
    std::uint32_t samples_ = 0;
    std::vector<std::uint32_t> buckets_;
};

}  // namespace tolv

#endif  // TOLVSDK_LINE_STATS_H
