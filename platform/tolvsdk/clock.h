// clock.h - the library's one clock and the one deadline of a call.
#ifndef TOLVSDK_CLOCK_H
#define TOLVSDK_CLOCK_H

#include <chrono>

#include <tolvsdk/module_map.h>

namespace tolv {

using Clock = std::chrono::steady_clock;

// The deadline of a call that starts now: every call returns within
// kSilentModuleBound, whatever the line and the module do.
inline Clock::time_point CallDeadline() {
    return Clock::now() + timing::kSilentModuleBound;
}

// When a call's own work must end, so that it returns by `deadline` with
// its clean-up and its report done.
inline Clock::time_point WorkEnd(Clock::time_point deadline) {
    return deadline - timing::kReturnMargin;
}

}  // namespace tolv

#endif  // TOLVSDK_CLOCK_H
