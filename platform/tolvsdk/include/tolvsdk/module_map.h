// module_map.h - the remote DI module's command set over Modbus RTU, the
// line timing both ends keep, and the fixture values the tests and the
// simulator share.
//
// One header for the I/O library, dimodule-sim and the tests, so that the
// three cannot drift apart.  docs/module-map.md explains every value here.
#ifndef TOLVSDK_MODULE_MAP_H
#define TOLVSDK_MODULE_MAP_H

#include <chrono>
#include <cstdint>

namespace tolv::map {

// ---- Units ----------------------------------------------------------------
// The unit id on the wire is the module address.  Unit 0 is Modbus
// broadcast: a module obeys a broadcast write without answering, and the
// library never uses it.
inline constexpr int kBroadcastUnit = 0;
inline constexpr int kFirstUnit = 1;
inline constexpr int kLastUnit = 247;

// ---- Channels -------------------------------------------------------------
inline constexpr int kMinChannels = 1;
inline constexpr int kMaxChannels = 32;

// The value-word bits that exist on a module with `channels` inputs: bit i
// is channel i, channel 0 the least significant bit.
constexpr std::uint32_t ChannelMask(int channels) {
    return channels >= 32 ? 0xFFFFFFFFu : ((1u << channels) - 1u);
}

// ---- Function codes -------------------------------------------------------
inline constexpr std::uint8_t kReadDiscreteInputs = 0x02;
inline constexpr std::uint8_t kWriteSingleCoil = 0x05;
// An exception reply carries the request's function code with this bit.
inline constexpr std::uint8_t kExceptionBit = 0x80;

// ---- Discrete inputs (function 02): address = block + channel -------------
inline constexpr std::uint16_t kPresentInputs = 0x000;
inline constexpr std::uint16_t kHighLatch = 0x100;
inline constexpr std::uint16_t kLowLatch = 0x200;

// ---- Coils (function 05) --------------------------------------------------
// Writing ON clears both latches of the module.
inline constexpr std::uint16_t kClearLatchesCoil = 0x100;
inline constexpr std::uint16_t kCoilOn = 0xFF00;
inline constexpr std::uint16_t kCoilOff = 0x0000;

// ---- Exception codes the module answers with ------------------------------
inline constexpr std::uint8_t kIllegalFunction = 0x01;
inline constexpr std::uint8_t kIllegalDataAddress = 0x02;
inline constexpr std::uint8_t kIllegalDataValue = 0x03;

// ---- Frame sizes (RTU: unit, function, data, CRC low, CRC high) ------------
inline constexpr int kRequestLength = 8;  // functions 02 and 05
inline constexpr int kExceptionLength = 5;
inline constexpr int kWriteEchoLength = 8;
constexpr int InputBytes(int channels) {
    return (channels + 7) / 8;
}
constexpr int ReadReplyLength(int channels) {
    return 3 + InputBytes(channels) + 2;
}

}  // namespace tolv::map

namespace tolv::timing {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// An RTU character is 10 bits on the line: start, 8 data bits, stop.
inline constexpr int kBitsPerChar = 10;

// Time on the line for `chars` characters at `baud`.
constexpr microseconds CharsTime(int chars, int baud) {
    return microseconds((static_cast<long long>(chars) * kBitsPerChar * 1000000LL + baud - 1) / baud);
}

// The silence that ends a frame: 3.5 characters, and a fixed 1.75 ms above
// 19200 baud, where 3.5 characters would be shorter than a UART's timer can
// tell apart.
constexpr microseconds FrameSilence(int baud) {
    return baud > 19200 ? microseconds(1750)
                        : microseconds((35LL * kBitsPerChar * 1000000LL + 10LL * baud - 1) / (10LL * baud));
}

// The longest gap between two characters of one frame: 1.5 characters, and
// a fixed 750 us above 19200 baud, as for the frame silence.  A byte that
// comes within this time of the one before belongs to the same frame; one
// that comes later starts another.
constexpr microseconds InterCharTimeout(int baud) {
    return baud > 19200 ? microseconds(750)
                        : microseconds((15LL * kBitsPerChar * 1000000LL + 10LL * baud - 1) / (10LL * baud));
}

// One attempt waits at most this long for the whole reply.
inline constexpr milliseconds kResponseTimeout{350};
// After an attempt got no reply, the line is left alone this much longer
// before it is flushed and used again, so that a late reply lands in the
// flush and not in the next attempt.
inline constexpr milliseconds kGuardTime{230};
// A request is sent at most this many times more after no reply or a bad
// frame.
inline constexpr int kRetries = 1;
// A reply later than this after its request can no longer be told apart
// from the answer to a later one; until then the line counts as owing it.
inline constexpr milliseconds kReplyHorizon = kResponseTimeout + kGuardTime;
// The longest a read or a clear may take against a silent module.
inline constexpr milliseconds kSilentModuleBound{1200};

// Against a silent module a command sends its request and each retry,
// waits the response timeout for each and the guard time between them.
// Started within the guard time of an earlier unanswered request on the
// same line (a second click on a silent module), it first waits out that
// request's reply horizon, up to one more guard time.  Both fit in the
// bound with room for the frame silences and the scheduling around them.
inline constexpr milliseconds kSilentModuleAtRest = (kRetries + 1) * kResponseTimeout + kRetries * kGuardTime;
inline constexpr milliseconds kSilentModuleAfterAnother = kGuardTime + kSilentModuleAtRest;
static_assert(kSilentModuleAfterAnother + milliseconds(40) <= kSilentModuleBound,
              "a silent module must fail a command within the bound, even straight after another");

// The lowest baud rate the library accepts: below it a request and its
// longest reply no longer fit in kResponseTimeout with room for the
// module's turnaround.
inline constexpr int kMinBaud = 1200;

}  // namespace tolv::timing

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
// that the tests follow the constants: a reply that still comes within the
// first attempt's response timeout, replies that come in the guard time
// after it (early, in the middle, late in it), and one that comes past the
// reply horizon, in the middle of the retry's window.
namespace late {
inline constexpr int kResponseMs = static_cast<int>(timing::kResponseTimeout.count());
inline constexpr int kGuardMs = static_cast<int>(timing::kGuardTime.count());
inline constexpr int kHorizonMs = static_cast<int>(timing::kReplyHorizon.count());

inline constexpr int kInWindowMs = kResponseMs * 3 / 8;
inline constexpr int kEarlyInGuardMs = kResponseMs + kGuardMs / 6;
inline constexpr int kInGuardMs = kResponseMs + kGuardMs / 2;
inline constexpr int kLateInGuardMs = kResponseMs + kGuardMs * 2 / 3;
inline constexpr int kInRetryWindowMs = kHorizonMs + kResponseMs / 2;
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

#endif  // TOLVSDK_MODULE_MAP_H
