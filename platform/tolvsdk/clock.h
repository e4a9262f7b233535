// clock.h - the library's one clock.
#ifndef TOLVSDK_CLOCK_H
#define TOLVSDK_CLOCK_H

#include <chrono>

namespace tolv {

using Clock = std::chrono::steady_clock;

}  // namespace tolv

#endif  // TOLVSDK_CLOCK_H
