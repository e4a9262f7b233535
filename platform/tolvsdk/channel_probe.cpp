// channel_probe.cpp - a module's channel count, found by asking it.
//
// A module answers a read of its present inputs from address 0 only while
// the count stays within its inputs; a larger count is refused with
// exception 2 (illegal data address) or 3 (illegal data value).  The count
// is found by bisection between 1, which every module takes, and 33: a
// read of 32 first (the largest module answers at once), then at most
// five more, each an ordinary read with the port's window.  Reads are
// all that goes on the line.
#include <cstdint>

#include <tolvsdk/module_map.h>

#include "channel_probe.h"

#include "clock.h"
#include "exchange.h"
#include "port.h"
#include "reasons.h"

namespace tolv {
namespace {

// The module answered a read of `count` inputs (*taken), or refused it
// as more than it has (!*taken); any other failure is the probe's.
Status Try(Port& port, int unit, int count, Clock::time_point deadline, bool* taken) {
    std::uint32_t bits = 0;
    Status status = ReadInputBits(port, unit, map::kPresentInputs, count, deadline, &bits);
    *taken = status.ok();
    if (status.ok()) return status;
    if (status.reason == Reason::Exception &&
        (status.exception == map::kIllegalDataAddress || status.exception == map::kIllegalDataValue))
        return Status::Ok();
    return status;
}

}  // namespace

Status ProbeChannels(Port& port, int unit, Clock::time_point deadline, int* channels) {
    bool taken = false;
    Status status = Try(port, unit, map::kMaxChannels, deadline, &taken);
    if (!status.ok()) return status;
    if (taken) {
        *channels = map::kMaxChannels;
        return status;
    }
    int answered = 0;                 // the largest count taken so far
    int refused = map::kMaxChannels;  // the smallest count refused so far
    while (refused - answered > 1) {
        const int count = answered + (refused - answered) / 2;
        status = Try(port, unit, count, deadline, &taken);
        if (!status.ok()) return status;
        (taken ? answered : refused) = count;
    }
    // Even one input refused: the unit answers, but no present inputs at 0.
    if (answered == 0) return Status::Exception(map::kIllegalDataAddress);
    *channels = answered;
    return Status::Ok();
}

}  // namespace tolv
