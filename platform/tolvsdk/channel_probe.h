// channel_probe.h - a module's channel count, found by asking it.
#ifndef TOLVSDK_CHANNEL_PROBE_H
#define TOLVSDK_CHANNEL_PROBE_H

#include "clock.h"
#include "port.h"
#include "reasons.h"

namespace tolv {

// The largest count of present inputs, 1 to 32, that `unit` lets a read
// from address 0 take; all within `deadline`.
Status ProbeChannels(Port& port, int unit, Clock::time_point deadline, int* channels);

}  // namespace tolv

#endif  // TOLVSDK_CHANNEL_PROBE_H
