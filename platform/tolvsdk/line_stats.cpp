// line_stats.cpp - a handle's line health: calls, stray frames, reply
// times.
//
// The exchange hands over each frame as its rules cut it from the line by
// silence.  One frame can hold more than one thing (noise glued to the
// front of a reply, junk written straight after it), so a frame is read
// as a sequence: wherever a piece of a length a reply or request can have
// (5 to 9 bytes) passes its CRC, that piece is a frame of its own, and
// what lies between such pieces is a damaged frame of the unit asked (when
// it starts with that unit and the request's function) or noise.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <tolvsdk/module_map.h>
#include <tolvsdk/rtu_crc.h>

#include "line_stats.h"

namespace tolv {
namespace {

constexpr std::size_t kShortestFrame = map::kExceptionLength;
constexpr std::size_t kLongestFrame = static_cast<std::size_t>(map::ReadReplyLength(map::kMaxChannels));

// Buckets 1 % apart from 1 us up to past the longest call.
const double kBucketRatio = std::log(1.01);
constexpr std::uint32_t kLongestMicros = 2000000;

std::size_t BucketOf(std::uint32_t micros) {
    if (micros <= 1) return 0;
    return static_cast<std::size_t>(std::log(static_cast<double>(micros)) / kBucketRatio);
}

std::size_t BucketCount() {
    return BucketOf(kLongestMicros) + 1;
}

// The middle of a bucket, in microseconds.
std::uint32_t BucketMiddle(std::size_t bucket) {
    return static_cast<std::uint32_t>(
        std::lround(std::exp((static_cast<double>(bucket) + 0.5) * kBucketRatio)));
}

// The length of a frame that starts at `at` and passes its CRC, or 0.
std::size_t GoodFrameAt(const std::uint8_t* bytes, std::size_t length, std::size_t at) {
    for (std::size_t size = kShortestFrame; size <= kLongestFrame && at + size <= length; ++size)
        if (rtu::CrcMatches(bytes + at, size)) return size;
    return 0;
}

}  // namespace

void LineStats::CallStarted(const Request& request) {
    request_ = request;
    sends_ = 0;
}

void LineStats::Sent(Clock::time_point at) {
    ++sends_;
    lastSent_ = at;
}

void LineStats::Frame(const std::uint8_t* bytes, std::size_t length) {
    std::size_t damagedFrom = 0;
    std::size_t at = 0;
    while (at < length) {
        std::size_t size = GoodFrameAt(bytes, length, at);
        if (size == 0) {
            ++at;
            continue;
        }
        Judge(bytes + damagedFrom, at - damagedFrom);
        const std::uint8_t* frame = bytes + at;
        const bool echo = size == sizeof request_.bytes && std::memcmp(frame, request_.bytes, size) == 0;
        if (!echo && frame[0] != request_.bytes[0])
            ++otherUnits_;
        else if (!echo && sends_ == 0)
            ++lateReplies_;
        at += size;
        damagedFrom = at;
    }
    Judge(bytes + damagedFrom, length - damagedFrom);
}

// Bytes that hold no good frame.
void LineStats::Judge(const std::uint8_t* bytes, std::size_t length) {
    if (length == 0) return;
    const bool ours =
        length >= 2 && bytes[0] == request_.bytes[0] && (bytes[1] & ~map::kExceptionBit) == request_.bytes[1];
    if (ours)
        ++badCrc_;
    else
        noiseBytes_ += static_cast<std::uint32_t>(length);
}

void LineStats::CallEnded(const Status& status, Clock::time_point at) {
    if (sends_ == 0) return;  // nothing went out: no exchange to count
    if (sends_ > 1) ++retried_;
    if (status.ok())
        ++answered_;
    else if (status.reason == Reason::Exception)
        ++refused_;
    else
        ++failed_;
    if (status.ok() || status.reason == Reason::Exception) {
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at - lastSent_).count();
        AddReplyTime(static_cast<std::uint32_t>(std::clamp<long long>(micros, 0, kLongestMicros)));
    }
}

void LineStats::AddReplyTime(std::uint32_t micros) {
    if (buckets_.empty()) buckets_.assign(BucketCount(), 0);
    ++buckets_[BucketOf(micros)];
    minMicros_ = samples_ == 0 ? micros : std::min(minMicros_, micros);
    maxMicros_ = std::max(maxMicros_, micros);
    ++samples_;
}

// The lower median: the middle sample of an odd count, the lower of the
// two middle ones of an even count.
std::uint32_t LineStats::MedianMicros() const {
    if (samples_ == 0) return 0;
    const std::uint32_t rank = (samples_ - 1) / 2;
    std::uint32_t seen = 0;
    for (std::size_t bucket = 0; bucket < buckets_.size(); ++bucket) {
        seen += buckets_[bucket];
        if (seen > rank) return std::clamp(BucketMiddle(bucket), minMicros_, maxMicros_);
    }
    return maxMicros_;
}

void LineStats::Fill(TOLV_LINE_STATS* stats) const {
    TOLV_LINE_STATS all{};
    all.size = static_cast<DWORD>(std::min<std::size_t>(stats->size, sizeof all));
    all.answered = answered_;
    all.refused = refused_;
    all.failed = failed_;
    all.retried = retried_;
    all.badCrc = badCrc_;
    all.otherUnits = otherUnits_;
    all.noiseBytes = noiseBytes_;
    all.lateReplies = lateReplies_;
    all.replyMinMicros = minMicros_;
    all.replyMedianMicros = MedianMicros();
    all.replyMaxMicros = maxMicros_;
    std::memcpy(stats, &all, all.size);
}

}  // namespace tolv
