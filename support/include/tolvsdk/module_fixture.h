// module_fixture.h - the module the tests and the simulator agree on: the
// one dimodule-sim serves when it is given no --unit, --channels or
// --inputs and the tests address unless a case says otherwise, the delays
// of a late module placed by the line timing, and input transitions with
// the latches they leave.
//
// For dimodule-sim, the tests and the soak; the I/O library never uses it.
#ifndef TOLVSDK_MODULE_FIXTURE_H
#define TOLVSDK_MODULE_FIXTURE_H

#include <cstdint>

#include <tolvsdk/module_map.h>

namespace tolv::fixture {

// The module the simulator serves when no --unit, --channels or --inputs
// is given, and that the tests address unless a case says otherwise.
inline constexpr int kUnit = 1;
inline constexpr int kChannels = 16;
inline constexpr std::uint32_t kInputs = 0x0000A5C3;
inline constexpr int kBaud = 9600;

// A unit nobody serves on the fixture line.
inline constexpr int kAbsentUnit = 9;

// Delays of a late module (fault late:MS), placed by the timing rules so
// that the tests follow the constants: a reply within the first window; a
// reply after the first window, in the retry's (taken: it answers the same
// request), whose retry's own reply is then owed to the next call; and a
// reply later than the whole call, whose replies are all owed.
namespace late {
inline constexpr int kResponseMs = static_cast<int>(timing::kResponseTimeout.count());
inline constexpr int kHorizonMs = static_cast<int>(timing::kReplyHorizon.count());

inline constexpr int kInWindowMs = kResponseMs * 3 / 8;
inline constexpr int kInRetryWindowMs = kResponseMs + kResponseMs / 2;
inline constexpr int kPastCallMs = 2 * kResponseMs + kResponseMs / 4;
}  // namespace late

// Input transitions with the latches they must leave.  The simulator
// starts at `before`, then the test sets `after`: each rising input sets
// its high-latch bit, each falling one its low-latch bit.
struct Transition {
    int channels;
    std::uint32_t before;
    std::uint32_t after;
    std::uint32_t high;  // expected high latch
    std::uint32_t low;   // expected low latch
};

inline constexpr Transition kTransitions[] = {
    {1, 0x00000000, 0x00000001, 0x00000001, 0x00000000},
    {1, 0x00000001, 0x00000000, 0x00000000, 0x00000001},
    {4, 0x00000005, 0x0000000A, 0x0000000A, 0x00000005},
    {8, 0x000000F0, 0x0000003C, 0x0000000C, 0x000000C0},
    {12, 0x00000FFF, 0x00000FFF, 0x00000000, 0x00000000},
    {16, 0x0000A5C3, 0x00005AC3, 0x00005A00, 0x0000A500},
    {17, 0x00010000, 0x00000001, 0x00000001, 0x00010000},
    {24, 0x00FF0000, 0x0000FF00, 0x0000FF00, 0x00FF0000},
    {31, 0x40000000, 0x00000001, 0x00000001, 0x40000000},
    {32, 0x80000001, 0x7FFFFFFE, 0x7FFFFFFE, 0x80000001},
};

}  // namespace tolv::fixture

#endif  // TOLVSDK_MODULE_FIXTURE_H
