// log.cpp - time-stamped lines on stderr.
#include "log.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace sim {
namespace {

bool g_logging = false;

std::string TimeStamp() {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    char text[32];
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

std::string Hex(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += hex;
    }
    return text;
}

void LogFrame(const char* direction, const std::uint8_t* bytes, std::size_t length, const std::string& note) {
    if (!g_logging) return;
    std::string text = std::string(direction) + " " + Hex(bytes, length);
    if (!note.empty()) text += " (" + note + ")";
    Log(text);
}

}  // namespace sim
