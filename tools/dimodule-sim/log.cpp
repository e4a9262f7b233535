// log.cpp - time-stamped lines on stderr.
#include "log.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

#include <tolvsdk/hex_bytes.h>

namespace sim {
namespace {

// Writes time-stamped lines to stderr, but only after EnableLog has set the flag shared here.
// LogFrame turns bytes into hex text and passes it to Log, which adds the time and flushes.
bool g_logging = false;

std::string TimeStamp() {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    char text[32];
    // The microseconds are zero-padded to six digits: 5 us after 12:00:00 reads 12:00:00.000005,
    // not 12:00:00.5.
    std::snprintf(text, sizeof text, "%s.%06ld", clock, static_cast<long>(now.tv_usec));
    return text;
}

}  // namespace

void EnableLog(bool on) {
    g_logging = on;
}

void Log(const std::string& text) {
    if (!g_logging) return;
    std::fprintf(stderr, "%s %s\n", TimeStamp().c_str(), text.c_str());
    std::fflush(stderr);
}

void LogFrame(const char* direction, const std::uint8_t* bytes, std::size_t length, const std::string& note) {
    // Log tests the flag too; testing it here saves building the hex text for nothing.
    if (!g_logging) return;
    std::string text = std::string(direction) + " " + tolv::HexBytes(bytes, length);
    if (!note.empty()) text += " (" + note + ")";
    Log(text);
}

}  // namespace sim
