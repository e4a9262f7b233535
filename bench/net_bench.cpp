// orvane-net-bench - the network lines' goals: Read DI and Clear DI latch
// over Modbus TCP by the I/O library against libmodbus's Modbus TCP
// master, on the same server; and the judge of pairs timed elsewhere
// (bench/network.py: ser2net against pymodbus), by the same rule.
//
// Principles of operation
//   dimodule-sim --modbus-tcp serves the module on 127.0.0.1, a port of
//   the kernel's choice.  Each command is what the program does: open the
//   line, the three reads (or the clear), close; ours through the I/O
//   library's modbus-tcp:// line, the reference through tcp_reference.h.
//   The two take turns in each round, in an order drawn from the seed,
//   each run after the same untimed pause (measure.h, kLineAtRest), and
//   each round gives a pair.  A goal is ours no slower than the reference:
//   met unless ours is measurably slower, the 95 % interval of the
//   per-round difference (PairedDifference) lying wholly above zero.
//   Printed: min, median and max of each, the medians' ratio, and the
//   median difference with its interval.
//
// Interface summary
//   orvane-net-bench --sim PATH [--runs N] [--seed N]
//   orvane-net-bench --judge WHAT --reference NAME
//       stdin: one pair a line, "OURS_MS REFERENCE_MS"
//   stdout  the figures with each goal judged; then "goals: M of N met"
//           and, when some were missed, "missed: ..."
//   exit    0 when every run ran (whatever the times), 1 otherwise, 2 for
//           a bad command line
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <tolvsdk/module_map.h>

#include "TolvSdk.h"
#include "line.h"
#include "measure.h"
#include "report.h"
#include "sim_launcher.h"
#include "tcp_reference.h"

namespace {

using bench::Duration;
using Clock = std::chrono::steady_clock;

constexpr int kUnit = 1;
constexpr int kChannels = 16;
constexpr int kBaud = 9600;
constexpr std::uint32_t kInputs = 0xa5c3;

struct Options {
    std::string sim;
    int runs = 11;
    unsigned seed = 1;
    std::string judge;      // --judge: what the pairs on stdin time
    std::string reference;  // --reference: whose times are the second
};

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--sim")
            o->sim = value;
        else if (flag == "--runs")
            o->runs = std::atoi(value.c_str());
        else if (flag == "--seed")
            o->seed = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        else if (flag == "--judge")
            o->judge = value;
        else if (flag == "--reference")
            o->reference = value;
        else
            return false;
    }
    if (argc % 2 != 1) return false;
    if (!o->judge.empty()) return !o->reference.empty();
    return !o->sim.empty() && o->runs > 0;
}

// Prints one comparison and judges its goal: ours no slower than the
// reference, on the pairs of runs taken in the same round.
void Compare(const std::string& what, const std::vector<Duration>& ours,
             const std::vector<Duration>& reference, const std::string& referenceName, bench::Goals* goals) {
    const std::optional<bench::Spread> a = bench::SpreadOf(ours), b = bench::SpreadOf(reference);
    std::printf("%s (ms)\n", what.c_str());
    std::printf("  %-10s %s\n", "ours", bench::SpreadCells(a, 8).c_str());
    std::printf("  %-10s %s\n", referenceName.c_str(), bench::SpreadCells(b, 8).c_str());
    const std::optional<bench::Difference> d = bench::PairedDifference(ours, reference);
    if (!a || !b || !d) {
        std::printf("  goal: %s\n", goals->Judge(false, what + ": too few pairs to judge"));
        return;
    }
    const double ratio = a->median.count() / b->median.count();
    const bool met = d->low.count() <= 0;
    char figure[160];
    std::snprintf(figure, sizeof figure, "ours %.2f of %s's, ours-%s %+.3f [%+.3f %+.3f] ms", ratio,
                  referenceName.c_str(), referenceName.c_str(), d->median.count(), d->low.count(),
                  d->high.count());
    std::printf("  %s (95 %% interval); goal: ours at most 1.0 of it, judged on the pairs: %s\n", figure,
                goals->Judge(met, what + " (" + figure + ")"));
}

// ---- pairs timed elsewhere ---------------------------------------------------

int JudgePairs(const Options& o) {
    std::vector<Duration> ours, reference;
    double a = 0, b = 0;
    while (std::cin >> a >> b) {
        ours.emplace_back(a);
        reference.emplace_back(b);
    }
    bench::Goals goals;
    Compare(o.judge, ours, reference, o.reference, &goals);
    goals.PrintSummary();
    return ours.empty() ? 1 : 0;
}

// ---- Modbus TCP ----------------------------------------------------------------

std::optional<Duration> OursReadDI(const std::string& url, std::string* why) {
    const Clock::time_point start = Clock::now();
    HANDLE port = uart_Open((url + "," + std::to_string(kBaud)).c_str());
    char reason[256] = "";
    if (port == INVALID_HANDLE_VALUE) {
        tolv_GetLastReason(reason, sizeof reason);
        *why = std::string("ours: uart_Open: ") + reason;
        return std::nullopt;
    }
    DWORD present = 0, high = 1, low = 1;
    const int selector = kUnit | REMOTE_MODULE_BIT;
    const bool ok = tolv_ReadDI(port, selector, kChannels, &present) &&
                    tolv_ReadDILatch(port, selector, kChannels, DI_LATCH_HIGH, &high) &&
                    tolv_ReadDILatch(port, selector, kChannels, DI_LATCH_LOW, &low);
    if (!ok) tolv_GetLastReason(reason, sizeof reason);
    uart_Close(port);
    const Duration took = std::chrono::duration_cast<Duration>(Clock::now() - start);
    if (!ok || present != kInputs || high != 0 || low != 0) {
        *why = std::string("ours: Read DI: ") + (ok ? "another value than the module holds" : reason);
        return std::nullopt;
    }
    return took;
}

std::optional<Duration> OursClear(const std::string& url, std::string* why) {
    const Clock::time_point start = Clock::now();
    HANDLE port = uart_Open((url + "," + std::to_string(kBaud)).c_str());
    const bool ok = port != INVALID_HANDLE_VALUE && tolv_ClearDILatch(port, kUnit);
    char reason[256] = "";
    if (!ok) tolv_GetLastReason(reason, sizeof reason);
    if (port != INVALID_HANDLE_VALUE) uart_Close(port);
    if (!ok) {
        *why = std::string("ours: Clear DI latch: ") + reason;
        return std::nullopt;
    }
    return std::chrono::duration_cast<Duration>(Clock::now() - start);
}

using Timed = std::function<std::optional<Duration>(std::string* why)>;

// `runs` rounds of ours and the reference in an order drawn from
// `random`, each run on a server at rest; false (and why) when a run failed.
bool InPairs(int runs, std::mt19937& random, const Timed& ours, const Timed& reference,
             std::vector<Duration>* oursTimes, std::vector<Duration>* referenceTimes) {
    const Timed* contestants[] = {&ours, &reference};
    std::vector<Duration>* times[] = {oursTimes, referenceTimes};
    int order[] = {0, 1};
    for (int round = 0; round < runs; ++round) {
        std::shuffle(std::begin(order), std::end(order), random);
        for (int which : order) {
            std::this_thread::sleep_for(bench::kLineAtRest);
            std::string why;
            std::optional<Duration> t = (*contestants[which])(&why);
            if (!t) {
                std::printf("  failed: %s\n", why.c_str());
                return false;
            }
            times[which]->push_back(*t);
        }
    }
    return true;
}

int ModbusTcp(const Options& o) {
    simlaunch::Simulator sim(
        {"--modbus-tcp", "127.0.0.1:0", "--unit", std::to_string(kUnit), "--inputs", "0xa5c3"},
        simlaunch::Launch{o.sim, simlaunch::Launch::Log::inherit});
    if (!sim.Started()) {
        std::printf("the simulator did not start: %s\n", sim.Error().c_str());
        return 1;
    }
    const std::string url = sim.Path();
    const bench::TcpServer server{"127.0.0.1", std::stoi(url.substr(url.rfind(':') + 1)), kUnit};
    const bench::ModuleValues values{kInputs, 0, 0};
    std::mt19937 random(o.seed);
    bench::Goals goals;
    bool allRan = true;
    std::printf("Modbus TCP (dimodule-sim --modbus-tcp on 127.0.0.1), %d channels, %d rounds\n", kChannels,
                o.runs);
    const struct {
        const char* what;
        Timed ours, reference;
    } commands[] = {
        {"Read DI over Modbus TCP", [&](std::string* why) { return OursReadDI(url, why); },
         [&](std::string* why) { return bench::TcpReferenceReadDI(server, kChannels, values, why); }},
        {"Clear DI latch over Modbus TCP", [&](std::string* why) { return OursClear(url, why); },
         [&](std::string* why) { return bench::TcpReferenceClear(server, why); }},
    };
    for (const auto& command : commands) {
        std::vector<Duration> ours, reference;
        allRan = InPairs(o.runs, random, command.ours, command.reference, &ours, &reference) && allRan;
        Compare(command.what, ours, reference, "libmodbus", &goals);
    }
    goals.PrintSummary();
    return allRan ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: orvane-net-bench --sim PATH [--runs N] [--seed N]\n"
                     "       orvane-net-bench --judge WHAT --reference NAME < pairs\n");
        return 2;
    }
    return options.judge.empty() ? ModbusTcp(options) : JudgePairs(options);
}
