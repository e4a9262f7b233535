// find.cpp - the modules on a line whose settings nobody wrote down.
//
// For each rate in turn the port is opened at it and given a search's
// reply window (tolv_SetReplyWait: only as long as a reply at that rate
// can take, plus --wait for the module's turnaround, one attempt).  Each
// address is asked for its channel count (tolv_ProbeDIChannels), which
// sends reads of the present inputs and nothing else: a unit that answers
// is a module, with the count it takes; a unit that answers with an
// exception to every read is reported as there, with its reason.  A module
// slower than the window shows as another unit's frame, or a late reply,
// in the next address's window (the line's statistics count them): the
// unit asked before is then asked again with the default window.  After
// the last address the first is asked once more, to hear the last one's
// late reply.
//
// The search stops after the first rate at which a module answered,
// unless --all; a stop signal ends it after the address in progress.  On
// a terminal, stderr shows a progress bar with the time left.
#include <chrono>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_codes.h"
#include "health.h"
#include "json.h"
#include "line.h"
#include "output.h"
#include "progress.h"
#include "stop_signals.h"

namespace dimodule {
namespace {

using Clock = std::chrono::steady_clock;

struct Found {
    int address = 0;
    int baud = 0;
    int channels = 0;    // 0 when the unit refused every read
    std::string reason;  // why, then
};

std::string FoundLine(const Options& options, const Found& found) {
    if (options.json) {
        JsonObject line;
        line.Text("port", options.port).Number("address", found.address).Number("baud", found.baud);
        if (found.channels > 0)
            line.Number("channels", found.channels);
        else
            line.Null("channels").Text("error", found.reason);
        return line.Line();
    }
    std::string line = "address " + std::to_string(found.address) + " baud " + std::to_string(found.baud);
    if (found.channels > 0) return line + " channels " + std::to_string(found.channels);
    return line + " channels unknown (" + found.reason + ")";
}

// A rough time per address at `baud`, for the time left: a request and a
// reply's characters and the wait.
double SecondsPerAddress(int baud, int waitMs) {
    return 17.0 * 10.0 / baud + 0.002 + waitMs / 1000.0;
}

class Search {
public:
    Search(const Options& options, const StopSignals& signals)
        : options_(options), signals_(signals), progress_(stderr, ErrIsTerminal()) {
        const int addresses = options.lastAddress - options.firstAddress + 1;
        for (int baud : options.bauds) expected_ += addresses * SecondsPerAddress(baud, options.waitMs);
        started_ = Clock::now();
    }

    // Every address at `baud`; false when the line failed (the reason is
    // the library's) or stdout went away.
    bool Rate(int baud, int* found) {
        Line line(options_.port, baud);
        if (!line.open() || !tolv_SetReplyWait(line.handle(), options_.waitMs)) return false;
        Asking asking{line, baud, 0, {}};
        for (int address = options_.firstAddress; address <= options_.lastAddress; ++address) {
            if (signals_.Caught() != 0) return true;
            ShowProgress(baud, address);
            if (!AskAndFollow(asking, address, found)) return false;
            done_ += SecondsPerAddress(baud, options_.waitMs);
        }
        // The last unit's late reply can only show in a window after it:
        // the first address, asked once more, listens for it.
        if (options_.lastAddress > options_.firstAddress && signals_.Caught() == 0)
            return AskAndFollow(asking, options_.firstAddress, found);
        return true;
    }

    void EndProgress() { progress_.Clear(); }

private:
    // One rate's search: its port, the unit asked last, and the units
    // asked again with the default window.
    struct Asking {
        Line& line;
        int baud;
        int before = 0;  // the unit asked last, 0 for none yet
        std::vector<int> askedAgain;
    };

    // Asks `address`; when its window carried another unit's frame or a
    // late reply, the unit asked before it answered late, and is asked
    // again with the default window (and so on, for what that window
    // carries), once each.  False when the line failed or stdout went away.
    bool AskAndFollow(Asking& asking, int address, int* found) {
        std::vector<int> queue{address};
        bool defaultWindow = false;
        while (!queue.empty()) {
            const int unit = queue.back();
            queue.pop_back();
            bool slowBefore = false;
            if (!Ask(asking, unit, found, &slowBefore)) return false;
            const int suspect = asking.before;
            asking.before = unit;
            if (!slowBefore || suspect == 0 || Reported(suspect, asking.baud) || AskedAgain(asking, suspect))
                continue;
            asking.askedAgain.push_back(suspect);
            if (!defaultWindow && !tolv_SetReplyWait(asking.line.handle(), 0)) return false;
            defaultWindow = true;
            queue.push_back(suspect);
        }
        return !defaultWindow || tolv_SetReplyWait(asking.line.handle(), options_.waitMs);
    }

    static bool AskedAgain(const Asking& asking, int unit) {
        for (int again : asking.askedAgain)
            if (again == unit) return true;
        return false;
    }

    // Asks one address for its channel count and prints a module that
    // answered (once); *slowBefore as AskAndFollow says.  False when the
    // line failed or stdout went away.
    bool Ask(Asking& asking, int address, int* found, bool* slowBefore) {
        const HANDLE port = asking.line.handle();
        ForgetReason();
        TOLV_LINE_STATS before;
        if (!LineHealth(port, &before)) return false;
        Found module;
        module.address = address;
        module.baud = asking.baud;
        const bool answered = tolv_ProbeDIChannels(port, address | REMOTE_MODULE_BIT, &module.channels);
        const std::string reason = LibraryReason();
        TOLV_LINE_STATS after;
        if (!LineHealth(port, &after)) return false;
        *slowBefore = after.otherUnits > before.otherUnits || after.lateReplies > before.lateReplies;
        if (!answered && after.refused == before.refused) return true;  // nobody there
        if (Reported(address, asking.baud)) return true;
        if (!answered) {
            module.channels = 0;
            module.reason = reason;
        }
        reported_.push_back(module);
        ++*found;
        progress_.Clear();
        return PrintLine(FoundLine(options_, module));
    }

    bool Reported(int address, int baud) const {
        for (const Found& module : reported_)
            if (module.address == address && module.baud == baud) return true;
        return false;
    }

    void ShowProgress(int baud, int address) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
        // The estimate scaled by how fast the search has gone so far.
        const double scale = done_ > 0 && elapsed > 0.5 ? elapsed / done_ : 1.0;
        progress_.Show(done_ / expected_, (expected_ - done_) * scale,
                       std::to_string(baud) + " baud, address " + std::to_string(address));
    }

    const Options& options_;
    const StopSignals& signals_;
    Progress progress_;
    std::vector<Found> reported_;
    double expected_ = 0;
    double done_ = 0;
    Clock::time_point started_;
};

std::string Searched(const Options& options) {
    std::string rates;
    for (int baud : options.bauds) rates += (rates.empty() ? "" : ", ") + std::to_string(baud);
    std::string addresses = std::to_string(options.firstAddress);
    if (options.lastAddress != options.firstAddress) addresses += "-" + std::to_string(options.lastAddress);
    return "no module answered on " + options.port + " at " + rates + " baud, addresses " + addresses;
}

}  // namespace

int RunFind(const Options& options) {
    StopSignals signals;
    Search search(options, signals);
    int found = 0;
    for (int baud : options.bauds) {
        const int before = found;
        ForgetReason();
        if (!search.Rate(baud, &found)) {
            search.EndProgress();
            return Failed("the search failed");
        }
        if (signals.Caught() != 0) break;
        if (found > before && !options.all) break;
    }
    search.EndProgress();
    if (signals.Caught() != 0) return kBySignal + signals.Caught();
    if (found == 0) {
        Complain(Searched(options));
        return kFailed;
    }
    return kDone;
}

}  // namespace dimodule
