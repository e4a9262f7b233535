// health.cpp - the line's health in words and in JSON.
#include "health.h"

#include <cstdio>

namespace dimodule {
namespace {

// Microseconds as milliseconds with one decimal: "1.5".
std::string Millis(DWORD micros) {
    char text[32];
    // One decimal, rounded: 1540 gives "1.5". The largest DWORD, 4294967295, gives "4294967.3",
    // well within the buffer.
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(micros) / 1000.0);
    return text;
}

std::string Count(DWORD value) {
    return std::to_string(value);
}

}  // namespace

bool LineHealth(HANDLE port, TOLV_LINE_STATS* stats) {
    *stats = TOLV_LINE_STATS{};
    // Set after the zeroing, which would wipe it, and before the call, so that the library is
    // handed a struct that already states its length.
    stats->size = sizeof *stats;
    // On failure the struct is zeroed once more, so the caller sees neither the size nor any
    // counts the call may have left there.
    if (tolv_GetLineStats(port, stats)) return true;
    *stats = TOLV_LINE_STATS{};
    return false;
}

std::string HealthText(const TOLV_LINE_STATS& s) {
    std::string text = "reads answered " + Count(s.answered) + ", refused " + Count(s.refused) + ", failed " +
                       Count(s.failed) + ", retried " + Count(s.retried) + "\n";
    text += "bad CRC " + Count(s.badCrc) + ", other units' frames " + Count(s.otherUnits) + ", noise bytes " +
            Count(s.noiseBytes) + ", late replies " + Count(s.lateReplies) + "\n";
    // A refused read counts as a reply here too. With neither kind the times are left out, so
    // zeros are not shown as if they were measured.
    if (s.answered + s.refused == 0) return text + "reply time: no replies";
    return text + "reply time min " + Millis(s.replyMinMicros) + " ms, median " +
           Millis(s.replyMedianMicros) + " ms, max " + Millis(s.replyMaxMicros) + " ms";
}

std::string HealthJson(const TOLV_LINE_STATS& s) {
    JsonObject health;
    health.Number("answered", s.answered)
        .Number("refused", s.refused)
        .Number("failed", s.failed)
        .Number("retried", s.retried)
        .Number("bad_crc", s.badCrc)
        .Number("other_units", s.otherUnits)
        .Number("noise_bytes", s.noiseBytes)
        .Number("late_replies", s.lateReplies);
    JsonObject reply;
    if (s.answered + s.refused == 0) {
        // The keys stay in place with null, so a reader of the JSON can tell "no replies" from a
        // time of 0.
        reply.Null("min").Null("median").Null("max");
    } else {
        reply.Number("min", s.replyMinMicros)
            .Number("median", s.replyMedianMicros)
            .Number("max", s.replyMaxMicros);
    }
    // Added only once it is filled, because Object copies the text as it stands. The times stay in
    // whole microseconds: 1500 here is 1.5 ms in HealthText.
    health.Object("reply_us", reply);
    return JsonObject().Object("health", health).Line();
}

}  // namespace dimodule
