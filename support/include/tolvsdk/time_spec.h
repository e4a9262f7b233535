// time_spec.h - spans and deadlines on std::chrono, in the forms the
// system calls take.
//
//   ToTimespec(span)           a span for ppoll, clock_nanosleep and the
//                              like; a negative span is zero
//   TimespecUntil(when, now)   the time from now until when, zero once past
//   PollMsUntil(deadline)      whole milliseconds left for poll(), rounded
//                              up so that a wait never ends before the
//                              deadline; 0 once it has passed
#ifndef TOLVSDK_TIME_SPEC_H
#define TOLVSDK_TIME_SPEC_H

#include <time.h>

#include <chrono>
#include <climits>

namespace tolv {

inline timespec ToTimespec(std::chrono::nanoseconds span) {
    if (span.count() < 0) span = std::chrono::nanoseconds(0);
    return timespec{static_cast<time_t>(span.count() / 1000000000),
                    static_cast<long>(span.count() % 1000000000)};
}

template <class TimePoint>
timespec TimespecUntil(TimePoint when, TimePoint now) {
    if (when <= now) return timespec{0, 0};
    return ToTimespec(std::chrono::duration_cast<std::chrono::nanoseconds>(when - now));
}

inline int PollMsUntil(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

}  // namespace tolv

#endif  // TOLVSDK_TIME_SPEC_H
