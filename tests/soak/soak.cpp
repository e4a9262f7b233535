// orvane-soak - Read DI and Clear DI latch, cycle after cycle, against
// dimodule-sim with seeded random faults.
//
// Principles of operation
//   The program's dialog runs on the headless window system with the real
//   I/O library; COM1: is the simulator's pseudo-terminal (TOLV_COM1).
//   Before each cycle the simulator gets the cycle's fault and, now and
//   then, new inputs on its stdin; then the operator types the settings
//   and presses the cycle's button.  Afterwards the dialog must show
//   either the simulator's true values (its "state", cut to the channels
//   typed) or the message the fault calls for, with the fields it must not
//   touch unchanged.  Open file descriptors and memory, of this process and
//   of the simulator, are taken after a warm-up and at the end; any growth
//   fails the run, and so does a simulator that does not end cleanly on
//   SIGTERM (in the sanitizer build, its leak check runs then).
//
//   With --garble SEED the simulator runs "fault garble:SEED" throughout:
//   each reply may be another unit's frame first, noise before or in it,
//   late, missing, busy and so on.  A command may then fail (its message,
//   the fields it must not touch unchanged) or show values, which must be
//   the module's; a wrong value is the one thing that fails the run.
//
// Interface summary
//   orvane-soak --sim PATH [--cycles N] [--seed N] [--channels N] [--baud N]
//               [--garble SEED]
//   --baud  the line speed typed and simulated (default 115200)
//   stdout  one summary line; before it, a line per wrong cycle (at most 20)
//   exit    0 when every cycle was right and nothing grew, 1 otherwise,
//           2 for a bad command line or a simulator that did not start
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "OrvaneDlg.h"
#include "core/text.h"
#include "headless.h"
#include "plan.h"
#include "resource.h"
#include "usage.h"
#include "hex_text.h"
#include "sim_launcher.h"

namespace {

using soak::Command;
using soak::Cycle;

constexpr int kUnit = 1;
constexpr int kMaxReported = 20;
// Growth the allocator's own bookkeeping may show without a leak.
constexpr std::size_t kHeapSlackBytes = 16 * 1024;
constexpr long kSimRssSlackKiB = 256;

struct Options {
    std::string sim;
    int cycles = 10000;
    std::uint32_t seed = 1;
    int channels = 16;
    std::optional<std::uint32_t> garble;
    int baud = 115200;
};

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--sim")
            o->sim = value;
        else if (flag == "--cycles")
            o->cycles = std::atoi(value.c_str());
        else if (flag == "--seed")
            o->seed = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
        else if (flag == "--channels")
            o->channels = std::atoi(value.c_str());
        else if (flag == "--baud")
            o->baud = std::atoi(value.c_str());
        else if (flag == "--garble")
            o->garble = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
        else
            return false;
    }
    return argc % 2 == 1 && !o->sim.empty() && o->cycles > 0 && o->channels >= 1 && o->channels <= 32 &&
           o->baud > 0;
}

std::uint32_t Mask(int channels) {
    return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1u;
}

struct Fields {
    std::u16string value, high, low;
    bool operator==(const Fields&) const = default;
};

Fields Shown(const headless::Operator& op) {
    return {op.Text(IDC_DIVALUE), op.Text(IDC_DIHIGHLATCH), op.Text(IDC_DILOWLATCH)};
}

struct Usage {
    int fds = 0;
    std::size_t heap = 0;
    int simFds = 0;
    long simRssKiB = 0;
};

Usage TakeUsage(pid_t sim) {
    return {soak::OpenFds(), soak::HeapInUse(), soak::OpenFds(sim), soak::ResidentKiB(sim)};
}

class Soak {
public:
    Soak(const Options& options, simlaunch::Simulator& sim)
        : options_(options), sim_(sim), plan_(options.seed, kUnit, options.channels, options.garble) {}

    void Run(headless::Operator& op) {
        op.Type(IDC_COMPORT, u"COM1:");
        op.Type(IDC_BAUDRATE, core::FromUtf8(std::to_string(options_.baud)));
        // The allocator's caches fill over the first commands and then
        // stay; usage is taken once they have filled (after a third of the
        // cycles, at most 200).
        const int warmUp = std::min(200, options_.cycles / 3);
        for (int i = 0; i < options_.cycles; ++i) {
            if (i == warmUp) start_ = TakeUsage(sim_.Pid());
            RunCycle(i, op);
        }
        end_ = TakeUsage(sim_.Pid());
    }

    // The summary line; true when the run passed.
    bool Report() const {
        const bool fdsKept = end_.fds == start_.fds && end_.simFds == start_.simFds;
        const bool heapKept = end_.heap <= start_.heap + kHeapSlackBytes;
        // Under AddressSanitizer the simulator is a sanitizer build too; its
        // leak check at exit stands in for its resident memory.
        const bool simKept =
            soak::UnderAddressSanitizer() || end_.simRssKiB <= start_.simRssKiB + kSimRssSlackKiB;
        const std::string garble = options_.garble ? ", garble " + std::to_string(*options_.garble) : "";
        std::string messages;
        for (const auto& [text, count] : messages_)
            messages += (messages.empty() ? "" : ", ") + core::ToUtf8(text) + " " + std::to_string(count);
        std::printf(
            "soak: %d cycles (seed %u%s): %d Read DI, %d Clear DI latch; %d showed the module's values, %d "
            "the "
            "right "
            "message (%s), %d wrong; open fds %d -> %d, heap %zu -> %zu bytes; simulator fds %d -> %d, rss "
            "%ld -> "
            "%ld KiB%s\n",
            options_.cycles, options_.seed, garble.c_str(), reads_, clears_, values_, messageCount_,
            messages.c_str(), wrong_, start_.fds, end_.fds, start_.heap, end_.heap, start_.simFds,
            end_.simFds, start_.simRssKiB, end_.simRssKiB,
            !fdsKept    ? " - FDS GREW"
            : !heapKept ? " - HEAP GREW"
            : !simKept  ? " - SIMULATOR MEMORY GREW"
                        : "");
        return wrong_ == 0 && fdsKept && heapKept && simKept;
    }

private:
    void Wrong(int cycle, const Cycle& c, const std::string& what) {
        if (++wrong_ <= kMaxReported)
            std::printf("cycle %d (%s, fault %s, channels %d, address %d): %s\n", cycle,
                        c.command == Command::ReadDI ? "Read DI" : "Clear DI latch", c.fault.name.c_str(),
                        c.channels, c.address, what.c_str());
    }

    bool Prepare(const Cycle& c) {
        if (c.fault.name != fault_) {
            if (!sim_.Set("fault " + c.fault.name)) return false;
            fault_ = c.fault.name;
        }
        return !c.inputs || sim_.Set("inputs 0x" + Hex(*c.inputs));
    }

    static std::string Hex(std::uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", value);
        return text;
    }

    void RunCycle(int i, headless::Operator& op) {
        const Cycle c = plan_.Next();
        if (!Prepare(c)) {
            Wrong(i, c, "the simulator did not take its commands: " + sim_.Error());
            return;
        }
        op.Type(IDC_ADDRESS, core::FromUtf8(std::to_string(c.address)));
        op.Type(IDC_TOTALCH, core::FromUtf8(std::to_string(c.channels)));
        headless::Reset();
        const Fields before = Shown(op);
        op.Click(c.command == Command::ReadDI ? IDC_READDI : IDC_CLEARDILATCH);
        const Fields after = Shown(op);
        ++(c.command == Command::ReadDI ? reads_ : clears_);
        Check(i, c, before, after);
    }

    void Check(int i, const Cycle& c, const Fields& before, const Fields& after) {
        const auto& boxes = headless::MessageBoxes();
        const std::u16string expected = soak::ExpectedMessage(c, kUnit, options_.channels);
        const std::u16string shown = boxes.empty() ? u"" : boxes[0].text;
        // Under garble a command that could succeed may also fail, a read
        // after any of its three reads.
        const bool mayFail = c.fault.effect == soak::FaultEffect::Garbled && expected.empty();
        const int set = soak::FieldsSet(c, shown);
        if (boxes.size() > 1 || (shown != expected && !(mayFail && set >= 0))) {
            Wrong(i, c,
                  "message \"" + core::ToUtf8(shown) + "\" instead of \"" + core::ToUtf8(expected) + "\"");
            return;
        }
        if (!shown.empty() && set == 0) {
            const bool kept = c.command == Command::ReadDI
                                  ? after == before
                                  : after.high == before.high && after.low == before.low;
            if (!kept)
                Wrong(i, c, "a field changed by a command that failed");
            else
                ++messageCount_, ++messages_[shown];
            return;
        }
        auto state = sim_.State();
        if (!state || state->empty()) {
            Wrong(i, c, "no state from the simulator: " + sim_.Error());
            return;
        }
        const simlaunch::ModuleState& s = (*state)[0];
        const std::uint32_t mask = Mask(c.channels);
        Fields truth = c.command == Command::ReadDI
                           ? Fields{HexText(s.inputs & mask), HexText(s.high & mask), HexText(s.low & mask)}
                           : Fields{before.value, u"0", u"0"};
        // A read that failed part way: the fields after its last good read
        // keep what they showed.
        if (set < 2) truth.high = before.high;
        if (set < 3) truth.low = before.low;
        if (after != truth) {
            Wrong(i, c,
                  "shows " + core::ToUtf8(after.value + u" " + after.high + u" " + after.low) +
                      ", the module holds " +
                      core::ToUtf8(truth.value + u" " + truth.high + u" " + truth.low));
        } else if (c.command == Command::ClearDILatch && (s.high != 0 || s.low != 0)) {
            Wrong(i, c, "Clear DI latch succeeded but the module's latches are not clear");
        } else if (shown.empty()) {
            ++values_;
        } else {
            ++messageCount_, ++messages_[shown];
        }
    }

    const Options& options_;
    simlaunch::Simulator& sim_;
    soak::Plan plan_;
    std::string fault_ = "none";
    int reads_ = 0, clears_ = 0, values_ = 0, messageCount_ = 0, wrong_ = 0;
    std::map<std::u16string, int> messages_;
    Usage start_, end_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: orvane-soak --sim PATH [--cycles N] [--seed N] [--channels N] [--baud N] "
                     "[--garble SEED]\n");
        return 2;
    }
    simlaunch::Launch launch;
    launch.program = options.sim;
    launch.log = simlaunch::Launch::Log::inherit;
    simlaunch::Simulator sim({"--unit", std::to_string(kUnit), "--channels", std::to_string(options.channels),
                              "--baud", std::to_string(options.baud)},
                             launch);
    if (!sim.Started()) {
        std::fprintf(stderr, "orvane-soak: %s\n", sim.Error().c_str());
        return 2;
    }
    setenv("TOLV_COM1", sim.Path().c_str(), 1);

    Soak soak(options, sim);
    headless::SetSession([&soak](headless::Operator& op) { soak.Run(op); });
    COrvaneDlg dlg;
    dlg.DoModal();
    const bool passed = soak.Report();
    const int status = sim.Stop(SIGTERM);
    const bool stopped = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!stopped) std::printf("orvane-soak: dimodule-sim did not end cleanly on SIGTERM\n");
    return passed && stopped ? 0 : 1;
}
