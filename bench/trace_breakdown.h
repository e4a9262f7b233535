// trace_breakdown.h - where a command's time goes, from the I/O library's
// trace (TOLV_TRACE): the time to the first request, each request to its
// reply, each reply to the next request, and the last reply to the end.
#ifndef BENCH_TRACE_BREAKDOWN_H
#define BENCH_TRACE_BREAKDOWN_H

#include <chrono>
#include <string>

namespace bench {

// One line of text for the trace file `path` of a command clicked at
// `clicked` that ended at `ended`; the gaps in milliseconds.
std::string TraceBreakdown(const std::string& path, std::chrono::system_clock::time_point clicked,
                           std::chrono::system_clock::time_point ended);

}  // namespace bench

#endif  // BENCH_TRACE_BREAKDOWN_H
