// plan.h - the seeded plan of a soak run: for each cycle the command, the
// simulator's fault, new inputs, and what the operator types; and what the
// dialog must show for it.
#ifndef SOAK_PLAN_H
#define SOAK_PLAN_H

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace soak {

enum class Command { ReadDI, ClearDILatch };

// What the simulator does with every reply while a fault is set.
enum class FaultEffect {
    None,        // replies as a good module does
    BreaksAll,   // no command gets a reply it can take
    BreaksEcho,  // reads are answered; a clear is applied but its echo is wrong
    Garbled,     // each reply may be bent (garble:SEED): the module's values or a failure
};

struct Fault {
    std::string name;  // as "fault NAME" takes it
    FaultEffect effect = FaultEffect::None;
};

struct Cycle {
    Command command = Command::ReadDI;
    Fault fault;
    std::optional<std::uint32_t> inputs;  // new input states before the command
    int channels = 0;                     // typed into Total DI Channels
    int address = 0;                      // typed into Address
};

class Plan {
public:
    // With `garble`, every cycle runs under the simulator's fault
    // garble:SEED instead of a fault drawn per cycle.
    Plan(std::uint32_t seed, int unit, int channels, std::optional<std::uint32_t> garble = std::nullopt)
        : random_(seed), unit_(unit), channels_(channels), garble_(garble) {}
    Cycle Next();

private:
    Fault NextFault();
    std::mt19937 random_;
    int unit_;
    int channels_;
    std::optional<std::uint32_t> garble_;
};

// The message the command must end with, or "" when it must succeed, for
// a module with `moduleChannels` channels at `unit`.  Under a garbled
// fault "" means it may also fail, after any of its reads.
std::u16string ExpectedMessage(const Cycle& cycle, int unit, int moduleChannels);
// How many of the command's result fields (value, high, low) it has set
// when it ends with `message`: 3 for success, 0 to 2 for a read that
// failed at its first, second or third read, 0 for a failed clear; -1 for
// a message the command never shows.
int FieldsSet(const Cycle& cycle, const std::u16string& message);

}  // namespace soak

#endif  // SOAK_PLAN_H
