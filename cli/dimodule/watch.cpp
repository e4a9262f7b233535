// watch.cpp - a module read again and again.
//
// Each round reads the three words.  The first reading is printed, then a
// line for each reading that differs from the one before, naming the
// channels whose bit changed in each word; a round that fails prints the
// library's reason once, until the reason changes or a read is answered
// again.  On a terminal (without --json) the lamps below the lines show
// the latest reading.  The rounds start --interval apart (at once after a
// round that took longer).  The watch ends after --count rounds or at a
// stop signal; its port is closed first, and then the line's health is
// printed.
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_codes.h"
#include "health.h"
#include "json.h"
#include "lamps.h"
#include "line.h"
#include "output.h"
#include "readings.h"
#include "stop_signals.h"
#include "time_stamp.h"

namespace dimodule {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<int> Channels(DWORD bits) {
    std::vector<int> channels;
    for (int channel = 0; channel < 32; ++channel)
        if (((bits >> channel) & 1u) != 0) channels.push_back(channel);
    return channels;
}

// What a line says of a reading: the first, or one that changed.
std::string ReadingLine(const std::string& stamp, const Reading& now, const Reading* before, bool json) {
    if (json) {
        JsonObject line;
        line.Text("time", stamp).Number("di", now.di).Number("high", now.high).Number("low", now.low);
        if (before != nullptr) {
            line.Object("changed", JsonObject()
                                       .Numbers("di", Channels(now.di ^ before->di))
                                       .Numbers("high", Channels(now.high ^ before->high))
                                       .Numbers("low", Channels(now.low ^ before->low)));
        }
        return line.Line();
    }
    std::string line = stamp + " " + ReadingText(now);
    if (before == nullptr) return line;
    line += " changed";
    const std::pair<const char*, DWORD> words[] = {
        {"di", now.di ^ before->di}, {"high", now.high ^ before->high}, {"low", now.low ^ before->low}};
    for (const auto& [name, changed] : words)
        if (changed != 0) line += std::string(" ") + name + " " + ChannelList(changed);
    return line;
}

std::string FailureLine(const std::string& stamp, const std::string& reason, bool json) {
    if (json) return JsonObject().Text("time", stamp).Text("error", reason).Line();
    return stamp + " " + reason;
}

class Watch {
public:
    Watch(const Options& options, Line& line)
        : options_(options),
          line_(line),
          lamps_(!options.json && OutIsTerminal() ? new Lamps(stdout, options.channels) : nullptr) {}

    // One round; false when stdout no longer takes the lines.
    bool Round() {
        ForgetReason();
        Reading reading;
        const bool answered = ReadModule(line_.handle(), options_.address, options_.channels, &reading);
        const std::string stamp = LocalTimeStamp();
        lastFailed_ = !answered;
        if (!answered) {
            std::string reason = LibraryReason();
            if (reason == lastReason_) return true;
            lastReason_ = reason;
            if (options_.json) return Print(FailureLine(stamp, reason, true));
            if (lamps_) lamps_->Erase();
            Complain(FailureLine(stamp, reason, false));
            if (lamps_ && last_) lamps_->Draw(*last_);
            return true;
        }
        lastReason_.clear();
        const bool changed = !last_ || !(*last_ == reading);
        if (changed && !Print(ReadingLine(stamp, reading, last_ ? &*last_ : nullptr, options_.json)))
            return false;
        last_ = reading;
        if (lamps_) lamps_->Draw(reading);
        return true;
    }

    bool LastFailed() const { return lastFailed_; }

    void EraseLamps() {
        if (lamps_) lamps_->Erase();
    }

private:
    bool Print(const std::string& text) {
        if (lamps_) lamps_->Erase();
        return PrintLine(text);
    }

    const Options& options_;
    Line& line_;
    std::unique_ptr<Lamps> lamps_;
    std::optional<Reading> last_;
    std::string lastReason_;
    bool lastFailed_ = false;
};

}  // namespace

int RunWatch(const Options& options) {
    StopSignals signals;
    Line line(options.port, options.baud);
    if (!line.open()) return Failed("cannot open the port");
    Watch watch(options, line);
    const auto interval = std::chrono::milliseconds(options.intervalMs);
    bool outputGone = false;
    Clock::time_point next = Clock::now();
    for (long round = 1; signals.Caught() == 0; ++round) {
        if (!watch.Round()) {
            outputGone = true;
            break;
        }
        if (options.count != 0 && round >= options.count) break;
        next += interval;
        if (next < Clock::now()) next = Clock::now();  // a slow round: no burst to catch up
        signals.WaitUntil(next);
    }
    TOLV_LINE_STATS stats;
    const bool counted = LineHealth(line.handle(), &stats);
    line.Close();
    watch.EraseLamps();
    if (outputGone) return kBySignal + SIGPIPE;  // as if the closed pipe had ended it
    if (counted) {
        const std::string health = options.json ? HealthJson(stats) : HealthText(stats);
        if (!PrintLine(health)) return kFailed;
    }
    if (signals.Caught() != 0) return kBySignal + signals.Caught();
    return watch.LastFailed() ? kFailed : kDone;
}

}  // namespace dimodule
