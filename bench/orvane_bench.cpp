// orvane-bench - the program's commands end to end against libmodbus
// doing the same in this process (a careful master that makes sure the
// line is its own, and the plain one), against mbpoll and against the
// wire-time floor; what taking the line costs as the machine fills up.
//
// Principles of operation
//   The program's dialog runs on the headless window system with the real
//   I/O library.  For each baud rate and channel count a dimodule-sim with
//   --pace holds every reply as long as a real line would take (see
//   wire_floor.h for what that counts); the operator types the settings and
//   presses Read DI (then Clear DI latch) again and again, and the time
//   from the click to the end of the command is set against the wire-time
//   floor and against the reference masters (reference_master.h: libmodbus
//   doing the same opens, requests and closes in this process, with the
//   frame silences kept; the careful one also takes the lock file, flock,
//   exclusive mode and walks /proc as careful_claim.h says), and mbpoll
//   (one process per request, its start and its sleep after open
//   included).  The masters take turns, in an order drawn from the seed,
//   each run on a line at rest.  The call probe (call_probe.h) cuts every
//   run of the program and of the references into its steps, to show
//   where the time goes and to set the exchange alone (each request to its
//   reply) against plain libmodbus's.  Then the line's claim at the
//   highest rate: opening and closing the port with nothing sent, and both
//   commands, on the machine as it is and with more processes on it
//   (crowd.h: 1000 and 2000 by default), all masters in turns.  Last, a
//   silent module at every rate: the time from the click to "Read DI
//   error", on a line at rest and straight after another failed Read DI.
//
// Interface summary
//   orvane-bench --sim PATH [--runs N] [--silent-runs N] [--seed N]
//                [--mbpoll PATH|none] [--bauds 9600,19200,...]
//                [--channels 8,16,32] [--crowds 1000,2000]
//   stdout  the tables with each goal judged; then
//           "worst ratio to wire floor: R", "goals: M of N met" and, when
//           some were missed, "missed: ..."
//   exit    0 when every case ran (whatever the times), 1 otherwise
#include <unistd.h>

#include <algorithm>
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
#include "TolvSdk.h"
#include "breakdown.h"
#include "call_probe.h"
#include "careful_claim.h"
#include "core/text.h"
#include "crowd.h"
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
// The goals: a command no slower than the careful reference, the exchange
// no slower than plain libmodbus's, and a silent module's failure within
// the library's bound.  The ratio to the wire-time floor is shown, not
// judged: on a pseudo-terminal even plain libmodbus is 10 % above it at
// 115200 baud.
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
    std::vector<int> crowds = {1000, 2000};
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
        else if (flag == "--crowds")
            o->crowds = Numbers(value);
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
// (not the typing of the settings before it).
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

// The library's own open and close of COM1: (the caller points TOLV_COM1
// at the line), with nothing sent.
std::optional<Duration> OursOpenClose(int baud, std::string* why) {
    const std::string connection = "COM1:," + std::to_string(baud);
    const auto start = std::chrono::steady_clock::now();
    HANDLE port = uart_Open(connection.c_str());
    if (port == INVALID_HANDLE_VALUE) {
        char reason[256] = {};
        tolv_GetLastReason(reason, sizeof reason);
        *why = reason;
        return std::nullopt;
    }
    uart_Close(port);
    return Duration(std::chrono::steady_clock::now() - start);
}

// The masters of the tables, in their columns' order.
enum Master { kOurs, kCareful, kPlain, kMbpoll };
const char* const kMasterNames[] = {"ours", "careful", "libmodbus", "mbpoll"};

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
        ExchangeAlone();
        ClaimUnderLoad(program);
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
            "orvane-bench: %d runs per case, seed %u; times in ms, from the click (the references:\n"
            "from their first call) to the end of the command, each run on a line at rest\n",
            o_.runs, o_.seed);
        std::printf(
            "floor: the wire time, bytes at 10 bits (8N1), one 3.5-character silence (1.75 ms above\n"
            "  19200 baud) from each request to its reply and one between transactions;\n"
            "  dimodule-sim --pace delivers each reply exactly that long after its request arrives\n");
        std::printf(
            "careful: libmodbus with the checks a careful program makes itself, in this process: the\n"
            "  UUCP lock file (O_EXCL, stale check, removed at close), flock, TIOCGEXCL and TIOCEXCL,\n"
            "  one single-threaded walk of /proc/*/fd comparing each descriptor's node (st_dev, st_rdev)\n"
            "libmodbus: the same opens, requests and closes in this process without those checks;\n"
            "  both references keep the frame silences\n");
        if (mbpoll_)
            std::printf(
                "mbpoll: one process per request; its figure includes the process start and\n"
                "  mbpoll's 20 ms sleep after it opens the line\n");
        else
            std::printf("(mbpoll not run: %s)\n", o_.mbpoll == "none" ? "--mbpoll none" : "not found");
        std::printf("goal of each case: ours no slower than careful (the median's ratio at most 1.0)\n");
    }

    void Header(const char* title) {
        std::printf("\n%s\n", title);
        std::printf("%6s %3s %7s | %-33s | %-33s | %-33s | %7s | %-13s\n", "", "", "", "              ours",
                    "             careful", "            libmodbus", "mbpoll", "ours/careful");
        std::printf("%6s %3s %7s |%s |%s |%s | %7s | %6s %-6s\n", "baud", "ch", "floor", SpreadHead().c_str(),
                    SpreadHead().c_str(), SpreadHead().c_str(), "median", "ratio", "goal");
    }

    static std::string SpreadHead() {
        char text[64];
        std::snprintf(text, sizeof text, " %8s %8s %8s %6s", "min", "median", "max", "/floor");
        return text;
    }

    // One master's cells: its spread and the median's ratio to the floor.
    std::string Cells(const std::optional<Spread>& spread, double floor) {
        std::string ratio = "-";
        if (spread) ratio = bench::Ms(spread->median.count() / floor, 3);
        return bench::SpreadCells(spread, 8) + " " +
               std::string(6 - std::min<std::size_t>(6, ratio.size()), ' ') + ratio;
    }

    void Row(const Case& c, const std::vector<std::optional<Spread>>& spreads) {
        const double floor = Ms(c.floor);
        const std::string what =
            c.command + " " + std::to_string(c.baud) + " baud " + std::to_string(c.channels) + " ch";
        const auto& ours = spreads[kOurs];
        const auto& careful = spreads[kCareful];
        const std::string mbpoll =
            mbpoll_ && spreads[kMbpoll] ? bench::Ms(spreads[kMbpoll]->median.count()) : std::string("-");
        if (ours) worst_ = std::max(worst_, ours->median.count() / floor);
        if (!ours || !careful || !spreads[kPlain]) allRan_ = false;
        std::string versus = "-";
        const char* goal = "-";
        if (ours && careful) {
            const double r = ours->median.count() / careful->median.count();
            versus = bench::Ms(r, 4);
            goal = goals_.Judge(r <= 1.0,
                                what + " no slower than careful libmodbus (ours/careful " + versus + ")");
        } else {
            goal = goals_.Judge(false, what + ": " + (ours ? "careful libmodbus" : "ours") + " failed");
        }
        std::printf("%6d %3d %7.2f | %s | %s | %s | %7s | %6s %-6s\n", c.baud, c.channels, floor,
                    Cells(ours, floor).c_str(), Cells(careful, floor).c_str(),
                    Cells(spreads[kPlain], floor).c_str(), mbpoll.c_str(), versus.c_str(), goal);
        if (!ours) std::printf("       (ours: %s)\n", core::ToUtf8(lastMessage_).c_str());
        if (!careful || !spreads[kPlain]) std::printf("       (libmodbus: %s)\n", referenceWhy_.c_str());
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

    // The contestants of one case, in the order of enum Master: each of
    // ours and the references recorded by the call probe.
    std::vector<bench::Run> Contestants(
        const std::string& command, const CaseLine& line, int channels, int replyLength,
        bench::ProgramCommands& program, const std::function<std::optional<Duration>()>& oursCommand,
        const std::function<std::optional<Duration>(bench::Checks)>& reference, const bench::Run& mbpoll) {
        const std::string device = line.line.device;
        const int baud = line.line.baud;
        auto log = [this, command, baud, channels](Master m) -> StepsLog* {
            return &steps_[{command, baud, channels, kMasterNames[m]}];
        };
        std::vector<bench::Run> contestants;
        contestants.push_back([this, device, replyLength, log, oursCommand, &program] {
            auto click = [&] {
                auto t = oursCommand();
                if (!t) lastMessage_ = program.Message();
                return t;
            };
            return Recorded(device, replyLength, log(kOurs), click, ClickSpan(program));
        });
        for (Master m : {kCareful, kPlain}) {
            const bench::Checks checks = m == kCareful ? bench::Checks::Careful : bench::Checks::Plain;
            contestants.push_back([device, replyLength, log, reference, m, checks] {
                return Recorded(device, replyLength, log(m), [&] { return reference(checks); });
            });
        }
        if (mbpoll_) contestants.push_back(mbpoll);
        return contestants;
    }

    void ReadDITable(bench::ProgramCommands& program) {
        Header("Read DI: three function-02 reads (present inputs, high latch, low latch)");
        for (int baud : o_.bauds) {
            for (int channels : o_.channels) {
                const bench::ModuleValues values = DrawValues();
                CaseLine line(o_.sim, baud, channels, {"--pace", "--inputs", HexText(values.present)});
                if (!Started(line)) continue;
                program.Enter(baud, kUnit, channels);
                auto spreads =
                    bench::InTurns(o_.runs, random_,
                                   Contestants(
                                       "Read DI", line, channels, map::ReadReplyLength(channels), program,
                                       [&] { return program.ReadDI(values); },
                                       [&](bench::Checks checks) {
                                           return bench::ReferenceReadDI(line.line, channels, values, checks,
                                                                         &referenceWhy_);
                                       },
                                       [&] { return bench::MbpollReadDI(o_.mbpoll, line.line, channels); }));
                Row({"Read DI", baud, channels, bench::ReadDIFloor(baud, channels)}, spreads);
            }
        }
    }

    void ClearTable(bench::ProgramCommands& program) {
        Header("Clear DI latch: one function-05 write and its echo");
        for (int baud : o_.bauds) {
            CaseLine line(o_.sim, baud, kBreakdownChannels, {"--pace"});
            if (!Started(line)) continue;
            program.Enter(baud, kUnit, kBreakdownChannels);
            auto spreads =
                bench::InTurns(o_.runs, random_,
                               Contestants(
                                   "Clear DI latch", line, kBreakdownChannels, map::kWriteEchoLength, program,
                                   [&] { return program.ClearDILatch(); },
                                   [&](bench::Checks checks) {
                                       return bench::ReferenceClear(line.line, checks, &referenceWhy_);
                                   },
                                   [&] { return bench::MbpollClear(o_.mbpoll, line.line); }));
            Row({"Clear DI latch", baud, kBreakdownChannels, bench::ClearFloor(baud)}, spreads);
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
                for (const char* master : {"ours", "careful", "libmodbus"}) {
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

    // The reply step of every run of the tables (each request written to
    // the last byte of its reply, all transactions of the command): the
    // exchange without the claim, the program's checks or its silences,
    // set against plain libmodbus's.  The goal is ours no slower: missed
    // when ours is measurably slower, the 95 % interval of the per-round
    // difference lying wholly above zero; where runs cannot be paired
    // (one of them not cut into steps), when the median's ratio is over 1.
    void ExchangeAlone() {
        std::printf(
            "\nthe exchange alone: each request written to the last byte of its reply, all transactions,\n"
            "  %d channels (ms); ours-libmodbus: the median of the differences of runs in the same round,\n"
            "  and its 95 %% interval; goal: ours no slower than libmodbus (that interval reaches 0 or\n"
            "  below; without pairs, the median's ratio at most 1.0)\n",
            kBreakdownChannels);
        std::printf("%-14s %6s |%s |%s |%s | %-39s\n", "", "", "              ours", "             careful",
                    "            libmodbus", "ours/libmodbus");
        std::printf("%-14s %6s |%s |%s |%s | %6s %-24s %-6s\n", "command", "baud", ReplyHead().c_str(),
                    ReplyHead().c_str(), ReplyHead().c_str(), "ratio", "ours-libmodbus (95 %)", "goal");
        for (const char* command : {"Read DI", "Clear DI latch"}) {
            for (int baud : o_.bauds) {
                std::optional<Spread> replies[3];
                std::vector<Duration> times[3];
                bool whole[3] = {};
                for (Master m : {kOurs, kCareful, kPlain}) {
                    auto found = steps_.find({command, baud, kBreakdownChannels, kMasterNames[m]});
                    if (found == steps_.end()) continue;
                    for (const bench::Steps& run : found->second.runs) times[m].push_back(run.reply);
                    whole[m] = found->second.failed == 0;
                    replies[m] = bench::SpreadOf(times[m]);
                }
                if (!replies[kOurs] && !replies[kPlain]) continue;
                const std::optional<bench::Difference> difference =
                    whole[kOurs] && whole[kPlain] ? bench::PairedDifference(times[kOurs], times[kPlain])
                                                  : std::nullopt;
                const std::string what =
                    std::string("the exchange of ") + command + " at " + std::to_string(baud) + " baud";
                std::string ratio = "-";
                std::string differenceText = "-";
                const char* goal = nullptr;
                if (replies[kOurs] && replies[kPlain]) {
                    const double r = replies[kOurs]->median.count() / replies[kPlain]->median.count();
                    ratio = bench::Ms(r, 4);
                    bool met = r <= 1.0;
                    if (difference) {
                        const bench::Difference d = *difference;
                        differenceText = DifferenceText(d);
                        met = d.low.count() <= 0;
                    }
                    goal = goals_.Judge(met, what + " no slower than libmodbus's (ours/libmodbus " + ratio +
                                                 ", ours-libmodbus " + differenceText + " ms)");
                } else {
                    goal = goals_.Judge(false, what + ": not cut into steps");
                }
                std::printf("%-14s %6d | %s | %s | %s | %6s %-24s %-6s\n", command, baud,
                            bench::SpreadCells(replies[kOurs], 8).c_str(),
                            bench::SpreadCells(replies[kCareful], 8).c_str(),
                            bench::SpreadCells(replies[kPlain], 8).c_str(), ratio.c_str(),
                            differenceText.c_str(), goal);
            }
        }
        std::fflush(stdout);
    }

    // "+0.012 [-0.010 +0.031]": the median difference and its interval, ms.
    static std::string DifferenceText(const bench::Difference& d) {
        char text[64];
        std::snprintf(text, sizeof text, "%+.3f [%+.3f %+.3f]", d.median.count(), d.low.count(),
                      d.high.count());
        return text;
    }

    static std::string ReplyHead() {
        char text[64];
        std::snprintf(text, sizeof text, " %8s %8s %8s", "min", "median", "max");
        return text;
    }

    // What taking the line costs as the machine fills up, at the highest
    // rate: the port opened and closed with nothing sent, and each command,
    // by every master in turns, on the machine as it is and with each
    // crowd of more processes.  Nothing judged: how the cost grows is the
    // figure.
    void ClaimUnderLoad(bench::ProgramCommands& program) {
        const int baud = *std::max_element(o_.bauds.begin(), o_.bauds.end());
        const bench::ModuleValues values = DrawValues();
        CaseLine line(o_.sim, baud, kBreakdownChannels, {"--pace", "--inputs", HexText(values.present)});
        if (!Started(line)) return;
        program.Enter(baud, kUnit, kBreakdownChannels);
        struct Row {
            std::string what;
            bench::Run run;
        };
        std::string oursWhy;
        const std::vector<Row> rows = {
            {"open+close ours", [&] { return OursOpenClose(baud, &oursWhy); }},
            {"open+close careful",
             [&] { return bench::ReferenceOpenClose(line.line, bench::Checks::Careful, &referenceWhy_); }},
            {"open+close libmodbus",
             [&] { return bench::ReferenceOpenClose(line.line, bench::Checks::Plain); }},
            {"Read DI ours", [&] { return Noting(program.ReadDI(values), program); }},
            {"Read DI careful",
             [&] {
                 return bench::ReferenceReadDI(line.line, kBreakdownChannels, values, bench::Checks::Careful,
                                               &referenceWhy_);
             }},
            {"Read DI libmodbus",
             [&] {
                 return bench::ReferenceReadDI(line.line, kBreakdownChannels, values, bench::Checks::Plain);
             }},
            {"Clear DI latch ours", [&] { return Noting(program.ClearDILatch(), program); }},
            {"Clear DI latch careful",
             [&] { return bench::ReferenceClear(line.line, bench::Checks::Careful, &referenceWhy_); }},
            {"Clear DI latch libmodbus",
             [&] { return bench::ReferenceClear(line.line, bench::Checks::Plain); }}};
        std::vector<bench::Run> runs;
        for (const Row& row : rows) runs.push_back(row.run);

        std::vector<int> crowds = {0};
        crowds.insert(crowds.end(), o_.crowds.begin(), o_.crowds.end());
        std::vector<int> processes;
        std::vector<std::vector<std::optional<Spread>>> spreads;  // [crowd][row]
        for (int more : crowds) {
            bench::Crowd crowd(more);
            if (crowd.Size() < more) {
                std::printf("(%d more processes asked, %d up: %s)\n", more, crowd.Size(),
                            crowd.Error().c_str());
                allRan_ = false;
            }
            processes.push_back(bench::ProcessCount());
            spreads.push_back(bench::InTurns(o_.runs, random_, runs));
        }

        std::vector<std::string> names;
        for (const Row& row : rows) names.push_back(row.what);
        PrintClaimUnderLoad(baud, names, crowds, processes, spreads);
        if (!oursWhy.empty()) std::printf("       (ours: %s)\n", oursWhy.c_str());
        std::fflush(stdout);
    }

    // The table of ClaimUnderLoad: a row per master and what it did, the
    // spread under each crowd, the growth per process added.
    void PrintClaimUnderLoad(int baud, const std::vector<std::string>& names, const std::vector<int>& crowds,
                             const std::vector<int>& processes,
                             const std::vector<std::vector<std::optional<Spread>>>& spreads) {
        std::printf(
            "\nthe line claim under load: %d baud, %d channels, %d runs of each in turns (ms)\n"
            "  open+close: the port opened and closed, nothing sent (ours: uart_Open and uart_Close);\n"
            "  each crowd process holds 5 descriptors; the last column: the median's growth per process\n"
            "  added, from the machine as it is to the largest crowd\n",
            baud, kBreakdownChannels, o_.runs);
        std::printf("%-24s", "");
        for (std::size_t c = 0; c < crowds.size(); ++c) {
            char head[64];
            std::snprintf(head, sizeof head, "+%d: %d processes", crowds[c], processes[c]);
            std::printf(" | %26s", head);
        }
        std::printf(" | %9s\n%-24s", "growth", "what");
        for (std::size_t c = 0; c < crowds.size(); ++c) std::printf(" |%s", ReplyHead().c_str());
        std::printf(" | %9s\n", "us/proc");
        for (std::size_t r = 0; r < names.size(); ++r) {
            std::printf("%-24s", names[r].c_str());
            for (std::size_t c = 0; c < crowds.size(); ++c)
                std::printf(" | %s", bench::SpreadCells(spreads[c][r], 8).c_str());
            const auto& first = spreads.front()[r];
            const auto& last = spreads.back()[r];
            const int added = processes.back() - processes.front();
            if (first && last && added > 0)
                std::printf(" | %9.2f\n", (last->median - first->median).count() * 1000.0 / added);
            else
                std::printf(" | %9s\n", "-");
            if (!spreads.front()[r] || !spreads.back()[r]) allRan_ = false;
        }
        for (std::size_t c = 0; c < crowds.size(); ++c) {
            std::printf("ours/careful at +%d:", crowds[c]);
            for (std::size_t r = 0; r + 2 < names.size(); r += 3) {
                const auto& ours = spreads[c][r];
                const auto& careful = spreads[c][r + 1];
                std::printf(" %s %s", names[r].substr(0, names[r].size() - 5).c_str(),
                            ours && careful
                                ? bench::Ms(ours->median.count() / careful->median.count(), 3).c_str()
                                : "-");
                std::printf(r + 3 < names.size() ? ";" : "\n");
            }
        }
        PerProcess(spreads, processes);
    }

    // The claim's cost per process on the machine: how opening and closing
    // the port (rows 0 and 1 of ClaimUnderLoad) and a Clear DI latch (rows
    // 6 and 7, where a claim finished beside the first exchange shows too)
    // grow from the machine as it is to the largest crowd.
    static void PerProcess(const std::vector<std::vector<std::optional<Spread>>>& spreads,
                           const std::vector<int>& processes) {
        const int added = processes.back() - processes.front();
        if (added <= 0) return;
        auto growth = [&](std::size_t r) {
            const auto& first = spreads.front()[r];
            const auto& last = spreads.back()[r];
            return first && last
                       ? bench::Ms((last->median - first->median).count() * 1000.0 / added, 1) + " us"
                       : std::string("-");
        };
        std::printf("the claim per process on the machine: ours %s (open+close), %s (Clear DI latch);\n",
                    growth(0).c_str(), growth(6).c_str());
        std::printf("  careful %s (open+close), %s (Clear DI latch)\n", growth(1).c_str(), growth(7).c_str());
    }

    std::optional<Duration> Noting(std::optional<Duration> took, const bench::ProgramCommands& program) {
        if (!took) lastMessage_ = program.Message();
        return took;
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
    std::string referenceWhy_;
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
                     "[--mbpoll PATH|none] [--bauds LIST] [--channels LIST] [--crowds LIST]\n");
        return 2;
    }
    Bench bench(options);
    headless::SetSession([&bench](headless::Operator& op) { bench.Run(op); });
    COrvaneDlg dlg;
    dlg.DoModal();
    return bench.AllRan() ? 0 : 1;
}
