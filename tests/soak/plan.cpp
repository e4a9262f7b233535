// plan.cpp - the mix of a soak run.
//
// Most cycles meet a good module; about a quarter a fault.  The faults
// that cost a whole bounded wait (no reply, a reply cut short, a reply too
// late for its retry, an absent unit) are rare, so that 10 000 cycles take minutes, not
// hours.  Now and then the operator types fewer channels than the module
// has (the values are cut to them) or more (the module answers with an
// exception).
#include "plan.h"

namespace soak {
namespace {

struct FaultRow {
    const char* name;
    FaultEffect effect;
    int weight;  // per 1000 cycles
};

constexpr FaultRow kFaults[] = {
    {"bad-crc", FaultEffect::BreaksAll, 50},    {"wrong-unit", FaultEffect::BreaksAll, 40},
    {"junk-after", FaultEffect::BreaksAll, 40}, {"exception:", FaultEffect::BreaksAll, 40},
    {"bad-echo", FaultEffect::BreaksEcho, 40},  {"late:20", FaultEffect::None, 30},
    {"silent", FaultEffect::BreaksAll, 4},      {"short", FaultEffect::BreaksAll, 3},
    {"late:600", FaultEffect::BreaksAll, 3},
};

// One address in this many is one nobody serves.
constexpr int kAbsentUnitOneIn = 500;
constexpr int kAbsentUnit = 9;

}  // namespace

Fault Plan::NextFault() {
    int pick = std::uniform_int_distribution<int>(0, 999)(random_);
    for (const FaultRow& row : kFaults) {
        if (pick < row.weight) {
            std::string name = row.name;
            if (name == "exception:")
                name += std::to_string(std::uniform_int_distribution<int>(1, 255)(random_));
            return {name, row.effect};
        }
        pick -= row.weight;
    }
    return {"none", FaultEffect::None};
}

Cycle Plan::Next() {
    Cycle c;
    c.command =
        std::uniform_int_distribution<int>(0, 9)(random_) < 6 ? Command::ReadDI : Command::ClearDILatch;
    c.fault = NextFault();
    if (std::uniform_int_distribution<int>(0, 9)(random_) < 3)
        c.inputs = static_cast<std::uint32_t>(random_());
    const int typed = std::uniform_int_distribution<int>(0, 19)(random_);
    c.channels = typed == 0 && channels_ > 1 ? std::uniform_int_distribution<int>(1, channels_ - 1)(random_)
                 : typed == 1 && channels_ < 32
                     ? std::uniform_int_distribution<int>(channels_ + 1, 32)(random_)
                     : channels_;
    c.address = std::uniform_int_distribution<int>(1, kAbsentUnitOneIn)(random_) == 1 ? kAbsentUnit : unit_;
    return c;
}

std::u16string ExpectedMessage(const Cycle& c, int unit, int moduleChannels) {
    const bool unanswered = c.address != unit || c.fault.effect == FaultEffect::BreaksAll;
    if (c.command == Command::ReadDI)
        return unanswered || c.channels > moduleChannels ? u"Read DI error" : u"";
    return unanswered || c.fault.effect == FaultEffect::BreaksEcho ? u"Clear DI latch error" : u"";
}

}  // namespace soak
