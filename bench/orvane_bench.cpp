// orvane-bench - the program's commands end to end against the wire-time
// floor, against libmodbus doing the same in this process, and against
// mbpoll.
//
// Principles of operation
//   The program's dialog runs on the headless window system with the real
//   I/O library.  For each baud rate and channel count a dimodule-sim with
//   --pace holds every reply as long as a real line would take (see
//   wire_floor.h for what that counts); the operator types the settings and
//   presses Read DI (then Clear DI latch) again and again, and the time
//   from the click to the end of the command is set against the wire-time
//   floor and against the reference master (reference_master.h: libmodbus
//   doing the same opens, requests and closes in this process, with the
//   frame silences kept), and mbpoll (one process per request, its start
//   and its sleep after open included).  The masters take turns, in an
//   order drawn from the seed, each run on a line at rest.  The call probe
//   (call_probe.h) cuts every run of the program and of the reference into
//   its steps, to show where the time goes.  Last, a silent module at
//   every rate: the time from the click to "Read DI error", on a line at
//   rest and straight after another failed Read DI.
//
// Interface summary
//   orvane-bench --sim PATH [--runs N] [--silent-runs N] [--seed N]
//                [--mbpoll PATH|none] [--bauds 9600,19200,...]
//                [--channels 8,16,32]
//   stdout  the tables with each goal judged; then
//           "worst ratio to wire floor: R", "goals: M of N met" and, when
//           some were missed, "missed: ..."
//   exit    0 when every case ran (whatever the times), 1 otherwise
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <tolvsdk/module_map.h>

#include "OrvaneDlg.h"
#include "breakdown.h"
#include "call_probe.h"
#include "core/text.h"
#include "headless.h"
#include "mbpoll_reference.h"
#include "program_commands.h"
#include "reference_master.h"
#include "report.h"
#include "sim_launcher.h"
#include "wire_floor.h"

namespace {

using bench::Duration;
using bench::Spread;

namespace map = tolv::map;
namespace timing = tolv::timing;

constexpr int kUnit = 1;
// The goals: a command within this many times its wire-time floor, no
// slower than the reference, and a silent module's failure within the
// library's bound.
constexpr double kFloorGoal = 1.05;
constexpr double kSilentGoalMs = static_cast<double>(timing::kSilentModuleBound.count());
// The channel count of the Clear DI latch cases and of the breakdowns.
constexpr int kBreakdownChannels = 16;

struct Options {
    std::string sim;
    std::string mbpoll = "mbpoll";
    int runs = 11;
    int silentRuns = 3;
    unsigned seed = 1;
    std::vector<int> bauds = {9600, 19200, 38400, 115200};
    std::vector<int> channels = {8, 16, 32};
};

std::vector<int> Numbers(const std::string& list) {
    std::vector<int> out;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(std::atoi(item.c_str()));
    return out;
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--sim")
            o->sim = value;
        else if (flag == "--runs")
            o->runs = std::atoi(value.c_str());
        else if (flag == "--silent-runs")
            o->silentRuns = std::atoi(value.c_str());
        else if (flag == "--seed")
            o->seed = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        else if (flag == "--mbpoll")
            o->mbpoll = value;
        else if (flag == "--bauds")
            o->bauds = Numbers(value);
        else if (flag == "--channels")
            o->channels = Numbers(value);
        else
            return false;
    }
    return argc % 2 == 1 && !o->sim.empty() && o->runs > 0 && o->silentRuns > 0;
}

double Ms(std::chrono::microseconds us) {
    return us.count() / 1000.0;
}

// A simulator for one case, with COM1: pointing at it.
struct CaseLine {
    simlaunch::Simulator sim;
    bench::Line line;

    CaseLine(const std::string& program, int baud, int channels, const std::vector<std::string>& extra)
        : sim(Args(baud, channels, extra), simlaunch::Launch{program, simlaunch::Launch::Log::inherit}),
          line{sim.Path(), baud, kUnit} {
        if (!sim.Path().empty()) setenv("TOLV_COM1", sim.Path().c_str(), 1);
    }

    static std::vector<std::string> Args(int baud, int channels, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--unit",     std::to_string(kUnit),
                                         "--channels", std::to_string(channels),
                                         "--baud",     std::to_string(baud)};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

std::string HexText(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

// The steps of every recorded run of one master in one case.
struct StepsLog {
    std::vector<bench::Steps> runs;
    int failed = 0;
};

// The span of a command that the steps cover: by default the recording's
// own, for the program's commands the click and the end of the command
// (not the pause before the click that puts the line at rest).
using Span = std::pair<bench::probe::Clock::time_point, bench::probe::Clock::time_point>;
using SpanOf = std::function<Span(const Span& recorded)>;

// Runs `command` with the call probe recording on `device`; keeps the
// steps of a run that succeeded.
std::optional<Duration> Recorded(const std::string& device, int replyLength, StepsLog* log,
                                 const std::function<std::optional<Duration>()>& command,
                                 const SpanOf& spanOf = nullptr) {
    bench::probe::StartRecording(device);
    const auto began = bench::probe::Clock::now();
    std::optional<Duration> took = command();
    const auto ended = bench::probe::Clock::now();
    std::vector<bench::probe::Event> events = bench::probe::StopRecording();
    if (took) {
        const Span span = spanOf ? spanOf({began, ended}) : Span{began, ended};
        if (auto steps = bench::StepsOf(events, span.first, span.second, replyLength))
            log->runs.push_back(*steps);
        else
            ++log->failed;
    }
    return took;
}

SpanOf ClickSpan(const bench::ProgramCommands& program) {
    return [&program](const Span&) { return Span{program.ClickedAt(), program.EndedAt()}; };
}

class Bench {
public:
    explicit Bench(const Options& options) : o_(options), random_(options.seed) {}

    void Run(headless::Operator& op) {
        bench::ProgramCommands program(op);
        mbpoll_ = o_.mbpoll != "none" && bench::MbpollAvailable(o_.mbpoll);
        PrintMethod();
        ReadDITable(program);
        ClearTable(program);
        Breakdowns();
        SilentModule(program);
        std::printf("\nworst ratio to wire floor: %.3f\n", worst_);
        goals_.PrintSummary();
    }

    bool AllRan() const { return allRan_; }

private:
    struct Case {
        std::string command;  // "Read DI" or "Clear DI latch"
        int baud, channels;
        std::chrono::microseconds floor;
    };

    void PrintMethod() {
        std::printf(
            "orvane-bench: %d runs per case, seed %u; times in ms, from the click (the reference:\n"
            "from its first call) to the end of the command, each run on a line at rest\n",
            o_.runs, o_.seed);
        std::printf(
            "floor: the wire time, bytes at 10 bits (8N1), one 3.5-character silence (1.75 ms above\n"
            "  19200 baud) from each request to its reply and one between transactions;\n"
            "  dimodule-sim --pace delivers each reply exactly that long after its request arrives\n");
        std::printf("libmodbus: the same opens, requests and closes in this process, frame silences kept\n");
        if (mbpoll_)
            std::printf(
                "mbpoll: one process per request; its figure includes the process start and\n"
                "  mbpoll's 20 ms sleep after it opens the line\n");
        else
            std::printf("(mbpoll not run: %s)\n", o_.mbpoll == "none" ? "--mbpoll none" : "not found");
    }

    void Header(const char* title) {
        std::printf("\n%s\n", title);
        std::printf("%6s %3s %7s | %-33s | %-33s | %7s | goals\n", "", "", "", "              ours",
                    "            libmodbus", "mbpoll");
        std::printf("%6s %3s %7s | %8s %8s %8s %6s | %8s %8s %8s %6s | %7s | %-6s %-6s\n", "baud", "ch",
                    "floor", "min", "median", "max", "ratio", "min", "median", "max", "ratio", "median",
                    "floor", "ref");
    }

    void Row(const Case& c, const std::optional<Spread>& ours, const std::optional<Spread>& reference,
             const std::optional<Spread>& mbpoll) {
        const double floor = Ms(c.floor);
        std::string what =
            c.command + " " + std::to_string(c.baud) + " baud " + std::to_string(c.channels) + " ch";
        const char* floorGoal = "-";
        const char* referenceGoal = "-";
        std::string ratio = "-", referenceRatio = "-";
        if (ours) {
            const double r = ours->median.count() / floor;
            worst_ = std::max(worst_, r);
            ratio = bench::Ms(r, 3);
            floorGoal = goals_.Judge(r <= kFloorGoal,
                                     what + " within " + bench::Ms(kFloorGoal) + " x floor (" + ratio + ")");
        } else {
            allRan_ = false;
            floorGoal = goals_.Judge(false, what + ": failed");
        }
        if (reference) referenceRatio = bench::Ms(reference->median.count() / floor, 3);
        if (ours && reference) {
            const double versus = ours->median.count() / reference->median.count();
            referenceGoal = goals_.Judge(versus <= 1.0, what + " no slower than libmodbus (ours/libmodbus " +
                                                            bench::Ms(versus, 3) + ")");
        } else if (!reference) {
            allRan_ = false;
            referenceGoal = goals_.Judge(false, what + ": libmodbus failed");
        }
        std::printf("%6d %3d %7.2f | %s %6s | %s %6s | %7s | %-6s %-6s\n", c.baud, c.channels, floor,
                    bench::SpreadCells(ours, 8).c_str(), ratio.c_str(),
                    bench::SpreadCells(reference, 8).c_str(), referenceRatio.c_str(),
                    mbpoll ? bench::Ms(mbpoll->median.count()).c_str() : "-", floorGoal, referenceGoal);
        if (!ours) std::printf("       (ours: %s)\n", core::ToUtf8(lastMessage_).c_str());
        std::fflush(stdout);
    }

    bool Started(const CaseLine& c) {
        if (!c.sim.Path().empty()) return true;
        std::printf("dimodule-sim did not start: %s\n", c.sim.Error().c_str());
        allRan_ = false;
        return false;
    }

    // The inputs of a case's module, from the seed; the latches stay clear
    // as long as the inputs do not change.
    bench::ModuleValues DrawValues() {
        return bench::ModuleValues{static_cast<std::uint32_t>(random_()), 0, 0};
    }

    void ReadDITable(bench::ProgramCommands& program) {
        Header("Read DI: three function-02 reads (present inputs, high latch, low latch)");
        for (int baud : o_.bauds) {
            for (int channels : o_.channels) {
                const bench::ModuleValues values = DrawValues();
                CaseLine line(o_.sim, baud, channels, {"--pace", "--inputs", HexText(values.present)});
                if (!Started(line)) continue;
                program.Enter(baud, kUnit, channels);
                const int replyLength = map::ReadReplyLength(channels);
                StepsLog& oursSteps = steps_[{"Read DI", baud, channels, "ours"}];
                StepsLog& refSteps = steps_[{"Read DI", baud, channels, "libmodbus"}];
                std::vector<bench::Run> contestants = {
                    [&] {
                        return Recorded(
                            line.line.device, replyLength, &oursSteps,
                            [&] {
                                auto t = program.ReadDI(values);
                                if (!t) lastMessage_ = program.Message();
                                return t;
                            },
                            ClickSpan(program));
                    },
                    [&] {
                        return Recorded(line.line.device, replyLength, &refSteps,
                                        [&] { return bench::ReferenceReadDI(line.line, channels, values); });
                    }};
                if (mbpoll_)
                    contestants.push_back(
                        [&] { return bench::MbpollReadDI(o_.mbpoll, line.line, channels); });
                auto spreads = bench::InTurns(o_.runs, random_, contestants);
                Row({"Read DI", baud, channels, bench::ReadDIFloor(baud, channels)}, spreads[0], spreads[1],
                    mbpoll_ ? spreads[2] : std::nullopt);
            }
        }
    }

    void ClearTable(bench::ProgramCommands& program) {
        Header("Clear DI latch: one function-05 write and its echo");
        for (int baud : o_.bauds) {
            CaseLine line(o_.sim, baud, kBreakdownChannels, {"--pace"});
            if (!Started(line)) continue;
            program.Enter(baud, kUnit, kBreakdownChannels);
            StepsLog& oursSteps = steps_[{"Clear DI latch", baud, kBreakdownChannels, "ours"}];
            StepsLog& refSteps = steps_[{"Clear DI latch", baud, kBreakdownChannels, "libmodbus"}];
            std::vector<bench::Run> contestants = {
                [&] {
                    return Recorded(
                        line.line.device, map::kWriteEchoLength, &oursSteps,
                        [&] {
                            auto t = program.ClearDILatch();
                            if (!t) lastMessage_ = program.Message();
                            return t;
                        },
                        ClickSpan(program));
                },
                [&] {
                    return Recorded(line.line.device, map::kWriteEchoLength, &refSteps,
                                    [&] { return bench::ReferenceClear(line.line); });
                }};
            if (mbpoll_) contestants.push_back([&] { return bench::MbpollClear(o_.mbpoll, line.line); });
            auto spreads = bench::InTurns(o_.runs, random_, contestants);
            Row({"Clear DI latch", baud, kBreakdownChannels, bench::ClearFloor(baud)}, spreads[0], spreads[1],
                mbpoll_ ? spreads[2] : std::nullopt);
        }
    }

    // The median of each step over the runs of the tables above.
    void Breakdowns() {
        std::printf("\nwhere the time goes: the median of each step over the runs above, %d channels (ms)\n",
                    kBreakdownChannels);
        std::printf(
            "  reply: each request written to the last byte of its reply, all transactions; its floor\n"
            "  (reply fl) is both frames and the silence between them; the silence between\n"
            "  transactions falls on checks, silence and program together (bench/breakdown.h)\n");
        for (const char* command : {"Read DI", "Clear DI latch"}) {
            const bool read = std::string(command) == "Read DI";
            std::printf("\n%s\n%6s %-9s %s %8s %8s\n", command, "baud", "master",
                        bench::StepsHeader().c_str(), "reply fl", "floor");
            for (int baud : o_.bauds) {
                const int transactions = read ? 3 : 1;
                const auto floor =
                    read ? bench::ReadDIFloor(baud, kBreakdownChannels) : bench::ClearFloor(baud);
                for (const char* master : {"ours", "libmodbus"}) {
                    auto found = steps_.find({command, baud, kBreakdownChannels, master});
                    if (found == steps_.end()) continue;
                    const StepsLog& log = found->second;
                    if (log.runs.empty()) {
                        std::printf("%6d %-9s (no runs cut into steps; %d could not be)\n", baud, master,
                                    log.failed);
                        continue;
                    }
                    std::printf("%6d %-9s %s %8.3f %8.3f\n", baud, master,
                                bench::StepsRow(bench::MedianSteps(log.runs)).c_str(),
                                Ms(transactions * ReplyFloor(command, baud, kBreakdownChannels)), Ms(floor));
                }
            }
        }
        LineRulesKept();
    }

    // One transaction's reply step at the least: both frames and the
    // silence between them.
    static std::chrono::microseconds ReplyFloor(const std::string& command, int baud, int channels) {
        const int replyLength = command == "Read DI" ? map::ReadReplyLength(channels) : map::kWriteEchoLength;
        return timing::CharsTime(map::kRequestLength + replyLength, baud) + timing::FrameSilence(baud);
    }

    // The floor holds only if no reply comes sooner than the wire allows
    // (the simulator's pacing) and no master sends a request sooner than a
    // frame silence after the previous reply (the master's rule): the
    // least margins over every run of every case.
    void LineRulesKept() {
        std::optional<double> replyMargin;
        std::map<std::string, std::optional<double>> gapMargin;
        for (const auto& [key, log] : steps_) {
            const double replyFloor = Ms(ReplyFloor(key.command, key.baud, key.channels));
            const double silence = Ms(timing::FrameSilence(key.baud));
            for (const bench::Steps& run : log.runs) {
                const double r = run.shortestReply.count() - replyFloor;
                replyMargin = replyMargin ? std::min(*replyMargin, r) : r;
                if (!run.shortestGap) continue;
                const double g = run.shortestGap->count() - silence;
                auto& least = gapMargin[key.master];
                least = least ? std::min(*least, g) : g;
            }
        }
        std::printf("\nline rules, over every run above (least margin, ms):\n");
        if (replyMargin)
            std::printf("  a reply after its request, over its wire time: %+.3f %s\n", *replyMargin,
                        *replyMargin >= 0 ? "(never sooner than the wire allows)"
                                          : "(SOONER than the wire allows: the floor does not hold)");
        for (const auto& [master, least] : gapMargin)
            if (least)
                std::printf("  %s: a request after the previous reply, over the frame silence: %+.3f %s\n",
                            master.c_str(), *least,
                            *least >= 0 ? "(kept)" : "(NOT kept: faster than the line allows)");
    }

    // A silent module at every rate, twice: on a line at rest (a new
    // simulator for each run), and straight after another Read DI on the
    // same silent line, which first waits out the reply that line may
    // still owe.  Every run must end within the bound.
    void SilentModule(bench::ProgramCommands& program) {
        std::printf(
            "\nsilent module: click to \"Read DI error\", %d runs each (ms; goal: every run within %.0f)\n",
            o_.silentRuns, kSilentGoalMs);
        std::printf("%6s %-27s %8s %8s %8s  %s\n", "baud", "from", "min", "median", "max", "goal");
        // The library remembers, per device, until when a reply may still
        // come.  A line at rest must be a pseudo-terminal it has not used
        // lately: each new simulator starts while the one before is still
        // up, so that it gets another pseudo-terminal.
        std::unique_ptr<CaseLine> held;
        auto freshLine = [&](int baud) -> CaseLine* {
            auto line = std::make_unique<CaseLine>(o_.sim, baud, kBreakdownChannels,
                                                   std::vector<std::string>{"--fault", "silent"});
            held = std::move(line);
            if (!Started(*held)) return nullptr;
            program.Enter(baud, kUnit, kBreakdownChannels);
            return held.get();
        };
        for (int baud : o_.bauds) {
            std::vector<Duration> atRest;
            for (int i = 0; i < o_.silentRuns; ++i) {
                if (!freshLine(baud)) break;
                if (auto t = SilentRead(program)) atRest.push_back(*t);
            }
            PrintSilent(baud, "a line at rest", atRest, program);

            std::vector<Duration> after;
            if (freshLine(baud)) {
                SilentRead(program);
                for (int i = 0; i < o_.silentRuns; ++i)
                    if (auto t = SilentRead(program)) after.push_back(*t);
            }
            PrintSilent(baud, "straight after a failed one", after, program);
        }
    }

    static std::optional<Duration> SilentRead(bench::ProgramCommands& program) {
        auto t = program.ReadDIUntilMessage();
        return t && program.Message() == u"Read DI error" ? t : std::nullopt;
    }

    void PrintSilent(int baud, const char* from, const std::vector<Duration>& times,
                     const bench::ProgramCommands& program) {
        const std::string what = "silent module at " + std::to_string(baud) + " baud from " + from;
        const std::optional<Spread> spread = bench::SpreadOf(times);
        if (static_cast<int>(times.size()) < o_.silentRuns || !spread) {
            allRan_ = false;
            goals_.Judge(false, what + ": no \"Read DI error\"");
            std::printf("%6d %-27s no \"Read DI error\" (got \"%s\")\n", baud, from,
                        core::ToUtf8(program.Message()).c_str());
            return;
        }
        const double worst = spread->max.count();
        const char* goal =
            goals_.Judge(worst <= kSilentGoalMs, what + " within " + bench::Ms(kSilentGoalMs, 0) +
                                                     " ms (max " + bench::Ms(worst, 1) + ")");
        std::printf("%6d %-27s %8.1f %8.1f %8.1f  %s\n", baud, from, spread->min.count(),
                    spread->median.count(), worst, goal);
        std::fflush(stdout);
    }

    struct StepsKey {
        std::string command;
        int baud, channels;
        std::string master;
        bool operator<(const StepsKey& o) const {
            return std::tie(command, baud, channels, master) <
                   std::tie(o.command, o.baud, o.channels, o.master);
        }
    };

    const Options& o_;
    std::mt19937 random_;
    bench::Goals goals_;
    std::map<StepsKey, StepsLog> steps_;
    std::u16string lastMessage_;
    bool mbpoll_ = false;
    bool allRan_ = true;
    double worst_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: orvane-bench --sim PATH [--runs N] [--silent-runs N] [--seed N] "
                     "[--mbpoll PATH|none] [--bauds LIST] [--channels LIST]\n");
        return 2;
    }
    Bench bench(options);
    headless::SetSession([&bench](headless::Operator& op) { bench.Run(op); });
    COrvaneDlg dlg;
    dlg.DoModal();
    return bench.AllRan() ? 0 : 1;
}
