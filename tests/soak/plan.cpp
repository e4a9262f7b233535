// plan.cpp - the mix of a soak run.
//
// Most cycles meet a good module; about a quarter a fault.  The faults
// that cost a whole bounded wait (no reply, a reply cut short, a reply too
// late for its retry, an absent unit) are rare, so that 10 000 cycles take minutes, not
// hours.  Now and then the operator types fewer channels than the module
// has (the values are cut to them) or more (the module answers with an
// exception).  With a garble seed the simulator bends each reply by its
// own seeded mix (tools/dimodule-sim/faults.h) and the plan draws only the
// commands, inputs and what the operator types.
#include "plan.h"

#include <tolvsdk/module_fixture.h>

namespace soak {
namespace {

// The value after "name:" in the fault's name.
constexpr int kNoValue = -1;
constexpr int kAnyExceptionCode = -2;  // drawn from 1 to 255 for each cycle

struct FaultRow {
    const char* name;
    int value;
    FaultEffect effect;
    int weight;  // per 1000 cycles
};

constexpr FaultRow kFaults[] = {
    {"bad-crc", kNoValue, FaultEffect::BreaksAll, 50},
    {"wrong-unit", kNoValue, FaultEffect::BreaksAll, 40},
    // The reply is taken as soon as it is whole; the junk is flushed.
    {"junk-after", kNoValue, FaultEffect::None, 40},
    {"exception", kAnyExceptionCode, FaultEffect::BreaksAll, 40},
    {"bad-echo", kNoValue, FaultEffect::BreaksEcho, 40},
    // Well within the response timeout: answered.
    {"late", 20, FaultEffect::None, 30},
    {"silent", kNoValue, FaultEffect::BreaksAll, 4},
    {"short", kNoValue, FaultEffect::BreaksAll, 3},
    // Later than the whole call: every reply is owed, and waited out.
    {"late", tolv::fixture::late::kPastCallMs, FaultEffect::BreaksAll, 3},
};

// One address in this many is one nobody serves.
constexpr int kAbsentUnitOneIn = 500;
constexpr int kAbsentUnit = 9;

}  // namespace

Fault Plan::NextFault() {
    if (garble_) return {"garble:" + std::to_string(*garble_), FaultEffect::Garbled};
    int pick = std::uniform_int_distribution<int>(0, 999)(random_);
    for (const FaultRow& row : kFaults) {
        if (pick < row.weight) {
            std::string name = row.name;
            if (row.value == kAnyExceptionCode)
                name += ":" + std::to_string(std::uniform_int_distribution<int>(1, 255)(random_));
            else if (row.value != kNoValue)
                name += ":" + std::to_string(row.value);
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

int FieldsSet(const Cycle& c, const std::u16string& message) {
    if (message.empty()) return 3;
    if (c.command == Command::ClearDILatch) return message == u"Clear DI latch error" ? 0 : -1;
    const std::u16string failures[] = {u"Read DI error", u"Read DI High latch error",
                                       u"Read DI Low latch error"};
    for (int set = 0; set < 3; ++set)
        if (message == failures[set]) return set;
    return -1;
}

std::u16string ExpectedMessage(const Cycle& c, int unit, int moduleChannels) {
    const bool unanswered = c.address != unit || c.fault.effect == FaultEffect::BreaksAll;
    if (c.command == Command::ReadDI)
        return unanswered || c.channels > moduleChannels ? u"Read DI error" : u"";
    return unanswered || c.fault.effect == FaultEffect::BreaksEcho ? u"Clear DI latch error" : u"";
}

}  // namespace soak
