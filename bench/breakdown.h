// breakdown.h - where a command's time goes, cut into its steps from the
// call probe's events (call_probe.h), for the I/O library and for the
// reference master alike.
//
// The steps do not overlap and add up to the command's time:
//   open         open() of the line's device
//   setup        the rest of opening the port (locks, checks, settings)
//   1st silence  from the first exchange call to its request's write()
//   request      the write() calls of the requests
//   reply        from each request written to the last byte of its reply
//                (on the wire: both frames and the silence between them)
//   checks       from each reply's last byte to the end of its call
//   silences     from each later exchange call to its request's write()
//   close        closing the port
//   program      the rest: the dialog's own work around and between calls
#ifndef BENCH_BREAKDOWN_H
#define BENCH_BREAKDOWN_H

#include <optional>
#include <string>
#include <vector>

#include "call_probe.h"
#include "measure.h"

namespace bench {

struct Steps {
    Duration open{}, setup{}, firstSilence{}, request{}, reply{}, checks{}, silences{}, close{}, program{},
        total{};
    // The shortest time from a request's write() call to the last byte of
    // its reply, and the shortest from a reply's last byte to the end of
    // the next request's write() (none with one transaction): the line's
    // rules, as kept by the simulator and by the master.  Both are taken
    // so that a thread put off the processor can only make them longer.
    Duration shortestReply{};
    std::optional<Duration> shortestGap;
};

// The steps of one command that ran from `began` to `ended`, whose
// replies are `replyLength` bytes each; nothing when the events do not
// show an open, an exchange with its reply, and a close.
std::optional<Steps> StepsOf(const std::vector<probe::Event>& events, probe::Clock::time_point began,
                             probe::Clock::time_point ended, int replyLength);

// Each step's median over `runs`.
Steps MedianSteps(const std::vector<Steps>& runs);

// The column heads and one row of the steps in milliseconds, for a table.
std::string StepsHeader();
std::string StepsRow(const Steps& steps);

}  // namespace bench

#endif  // BENCH_BREAKDOWN_H
