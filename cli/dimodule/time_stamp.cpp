// time_stamp.cpp - local ISO 8601 time stamps.
#include "time_stamp.h"

#include <time.h>

#include <cstdio>

namespace dimodule {

std::string LocalTimeStamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char date[32];
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    // %z gives +0100; ISO 8601's extended form wants +01:00.
    char zone[8];
    strftime(zone, sizeof zone, "%z", &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03ld%.3s:%.2s", date, static_cast<long>(now.tv_nsec / 1000000),
                  zone, zone + 3);
    return text;
}

}  // namespace dimodule
