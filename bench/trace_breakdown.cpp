// trace_breakdown.cpp - reading the trace's time stamps.
//
// A trace line is "2025-03-01T09:30:12.345678Z PORT tx|rx HEX ..." (UTC);
// only the frames count here.
#include "trace_breakdown.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::system_clock;

struct Frame {
    Clock::time_point at;
    bool sent = false;
};

bool ParseStamp(const std::string& stamp, Clock::time_point* at) {
    std::tm utc{};
    int micros = 0;
    // All seven numbers must convert. The fraction is read as a whole number of microseconds, so
    // it needs six digits: ".345678" gives 345678, but ".5" would give 5.
    if (std::sscanf(stamp.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                    &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &micros) != 7)
        return false;
    // tm counts years from 1900 and months from 0, so 2025-03 becomes 125 and 2; timegm then reads
    // the fields as UTC whatever the local zone.
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    *at = Clock::from_time_t(timegm(&utc)) + std::chrono::microseconds(micros);
    return true;
}

std::vector<Frame> ReadFrames(const std::string& path) {
    std::vector<Frame> frames;
    std::ifstream in(path);
    std::string line;
    // Lines that are no frame or have a bad stamp are skipped, and a file that cannot be opened
    // yields an empty list.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string stamp, port, direction;
        Frame f;
        if (words >> stamp >> port >> direction && (direction == "tx" || direction == "rx") &&
            ParseStamp(stamp, &f.at)) {
            f.sent = direction == "tx";
            frames.push_back(f);
        }
    }
    return frames;
}

std::string Ms(Clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::chrono::duration<double, std::milli>(d).count());
    return text;
}

}  // namespace

std::string TraceBreakdown(const std::string& path, Clock::time_point clicked, Clock::time_point ended) {
    const std::vector<Frame> frames = ReadFrames(path);
    if (frames.empty()) return "no frames in the trace";
    std::string request, reply, gap;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // The later frame of each pair picks the list: tx at 0, rx at 5, tx at 7 and rx at 12 ms
        // give request "5.00 5.00" and gap "2.00".
        std::string& list = frames[i].sent ? gap : request;
        list += (list.empty() ? "" : " ") + Ms(frames[i].at - frames[i - 1].at);
    }
    return "click to first request " + Ms(frames.front().at - clicked) + " | request to reply " + request +
           " | reply to next request " + (gap.empty() ? "-" : gap) + " | last reply to end " +
           Ms(ended - frames.back().at) + " (ms)";
}

}  // namespace bench
