// orvane-bench - the program's commands end to end against the wire-time
// floor and against mbpoll.
//
// Principles of operation
//   The program's dialog runs on the headless window system with the real
//   I/O library.  For each baud rate and channel count a dimodule-sim with
//   --pace holds every reply as long as a real line would take; the
//   operator types the settings and presses Read DI (then Clear DI latch)
//   again and again, and the median time from the click to the end of the
//   command is set against the wire-time floor (wire_floor.h) and against
//   mbpoll doing the same transactions on the same simulator.  One more
//   Read DI per baud rate runs with the library's trace on, to show where
//   the time goes.  Last, a silent module: the time from the click to
//   "Read DI error".
//
// Interface summary
//   orvane-bench --sim PATH [--runs N] [--mbpoll PATH|none]
//                [--bauds 9600,19200,...] [--channels 8,16,32]
//   stdout  the tables; the last line "worst ratio to wire floor: R"
//   exit    0 when every case ran (whatever the times), 1 otherwise
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OrvaneDlg.h"
#include "core/text.h"
#include "headless.h"
#include "mbpoll_reference.h"
#include "program_commands.h"
#include "sim_launcher.h"
#include "trace_breakdown.h"
#include "wire_floor.h"

namespace {

using bench::Duration;

constexpr int kUnit = 1;

struct Options {
    std::string sim;
    std::string mbpoll = "mbpoll";
    int runs = 11;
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
        else if (flag == "--mbpoll")
            o->mbpoll = value;
        else if (flag == "--bauds")
            o->bauds = Numbers(value);
        else if (flag == "--channels")
            o->channels = Numbers(value);
        else
            return false;
    }
    return argc % 2 == 1 && !o->sim.empty() && o->runs > 0;
}

double Ms(Duration d) {
    return d.count();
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

class Bench {
public:
    explicit Bench(const Options& options) : o_(options) {}

    void Run(headless::Operator& op) {
        bench::ProgramCommands program(op);
        mbpoll_ = o_.mbpoll != "none" && bench::MbpollAvailable(o_.mbpoll);
        if (!mbpoll_)
            std::printf("(mbpoll not run: %s)\n", o_.mbpoll == "none" ? "--mbpoll none" : "not found");
        ReadDITable(program);
        ClearTable(program);
        Breakdowns(program);
        SilentModule(program);
        std::printf("worst ratio to wire floor: %.3f\n", worst_);
    }

    bool AllRan() const { return allRan_; }

private:
    void Header(const char* title) {
        std::printf("\n%s: median of %d runs, click to end of command\n", title, o_.runs);
        std::printf("%7s %4s %10s %10s %7s %11s %12s\n", "baud", "ch", "ours ms", "floor ms", "ratio",
                    "mbpoll ms", "ours/mbpoll");
    }

    void Row(int baud, int channels, std::optional<Duration> ours, std::chrono::microseconds floor,
             std::optional<Duration> reference) {
        if (!ours) {
            allRan_ = false;
            std::printf("%7d %4d  failed\n", baud, channels);
            return;
        }
        const double ratio = Ms(*ours) / Ms(floor);
        worst_ = std::max(worst_, ratio);
        char ref[32] = "-", rel[32] = "-";
        if (reference) {
            std::snprintf(ref, sizeof ref, "%.2f", Ms(*reference));
            std::snprintf(rel, sizeof rel, "%.3f", Ms(*ours) / Ms(*reference));
        }
        std::printf("%7d %4d %10.2f %10.2f %7.3f %11s %12s\n", baud, channels, Ms(*ours), Ms(floor), ratio,
                    ref, rel);
        std::fflush(stdout);
    }

    bool Started(const CaseLine& c) {
        if (!c.sim.Path().empty()) return true;
        std::printf("dimodule-sim did not start: %s\n", c.sim.Error().c_str());
        allRan_ = false;
        return false;
    }

    void ReadDITable(bench::ProgramCommands& program) {
        Header("Read DI");
        for (int baud : o_.bauds) {
            for (int channels : o_.channels) {
                CaseLine c(o_.sim, baud, channels, {"--pace"});
                if (!Started(c)) continue;
                program.Enter(baud, kUnit, channels);
                auto ours = bench::Median(o_.runs, [&] { return program.ReadDI(); });
                std::optional<Duration> reference;
                if (mbpoll_)
                    reference = bench::Median(
                        o_.runs, [&] { return bench::MbpollReadDI(o_.mbpoll, c.line, channels); });
                Row(baud, channels, ours, bench::ReadDIFloor(baud, channels), reference);
            }
        }
    }

    void ClearTable(bench::ProgramCommands& program) {
        Header("Clear DI latch");
        for (int baud : o_.bauds) {
            CaseLine c(o_.sim, baud, 16, {"--pace"});
            if (!Started(c)) continue;
            program.Enter(baud, kUnit, 16);
            auto ours = bench::Median(o_.runs, [&] { return program.ClearDILatch(); });
            std::optional<Duration> reference;
            if (mbpoll_)
                reference = bench::Median(o_.runs, [&] { return bench::MbpollClear(o_.mbpoll, c.line); });
            Row(baud, 16, ours, bench::ClearFloor(baud), reference);
        }
    }

    // One traced Read DI of 16 channels per baud rate.
    void Breakdowns(bench::ProgramCommands& program) {
        std::printf("\nwhere the time goes (one Read DI of 16 channels, library trace on):\n");
        char path[] = "/tmp/orvane-bench-trace-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) return;
        close(fd);
        for (int baud : o_.bauds) {
            CaseLine c(o_.sim, baud, 16, {"--pace"});
            if (!Started(c)) continue;
            program.Enter(baud, kUnit, 16);
            program.ReadDI();  // the first open of a line costs more; not the one shown
            truncate(path, 0);
            setenv("TOLV_TRACE", path, 1);
            program.ReadDI();
            const auto ended = std::chrono::system_clock::now();
            unsetenv("TOLV_TRACE");
            std::printf("%7d: %s\n", baud, bench::TraceBreakdown(path, program.ClickedAt(), ended).c_str());
        }
        unlink(path);
    }

    // A silent module, twice: on a line at rest (a new simulator for each
    // run), and right after another Read DI on the same silent line, which
    // first waits out the reply that line may still owe.
    void SilentModule(bench::ProgramCommands& program) {
        const int runs = std::min(o_.runs, 5);
        std::printf("\nsilent module, click to \"Read DI error\" (median of %d; goal: at most 1200 ms):\n",
                    runs);
        // The library remembers, per device, until when a reply may still
        // come; the previous simulator stays up while the next one starts,
        // so that the next one gets another pseudo-terminal number.
        std::unique_ptr<CaseLine> previous;
        auto atRest = bench::Median(runs, [&]() -> std::optional<Duration> {
            auto c =
                std::make_unique<CaseLine>(o_.sim, 9600, 16, std::vector<std::string>{"--fault", "silent"});
            previous = std::move(c);
            if (!Started(*previous)) return std::nullopt;
            program.Enter(9600, kUnit, 16);
            return SilentRead(program);
        });
        previous.reset();
        PrintSilent("line at rest", atRest, program);
        CaseLine c(o_.sim, 9600, 16, {"--fault", "silent"});
        if (!Started(c)) return;
        program.Enter(9600, kUnit, 16);
        SilentRead(program);
        auto again = bench::Median(runs, [&] { return SilentRead(program); });
        PrintSilent("straight after another", again, program);
    }

    static std::optional<Duration> SilentRead(bench::ProgramCommands& program) {
        auto t = program.ReadDIUntilMessage();
        return t && program.Message() == u"Read DI error" ? t : std::nullopt;
    }

    void PrintSilent(const char* what, std::optional<Duration> took, const bench::ProgramCommands& program) {
        if (!took) {
            allRan_ = false;
            std::printf("  %-24s no \"Read DI error\" (got \"%s\")\n", what,
                        core::ToUtf8(program.Message()).c_str());
            return;
        }
        std::printf("  %-24s %8.1f ms\n", what, Ms(*took));
    }

    const Options& o_;
    bool mbpoll_ = false;
    bool allRan_ = true;
    double worst_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: orvane-bench --sim PATH [--runs N] [--mbpoll PATH|none] [--bauds LIST] "
                     "[--channels LIST]\n");
        return 2;
    }
    Bench bench(options);
    headless::SetSession([&bench](headless::Operator& op) { bench.Run(op); });
    COrvaneDlg dlg;
    dlg.DoModal();
    return bench.AllRan() ? 0 : 1;
}
