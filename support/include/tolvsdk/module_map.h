// module_map.h - the remote DI module's command set over Modbus RTU and the
// line timing both ends keep.
//
// One header for the I/O library, dimodule-sim, the tests and the bench, so
// that they cannot drift apart.  docs/module-map.md explains every value
// here; module_fixture.h holds the module the simulator serves by default
// and the tests address.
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
// Answered by a module that cannot take the request now; the master asks
// again.
inline constexpr std::uint8_t kAcknowledge = 0x05;
inline constexpr std::uint8_t kServerBusy = 0x06;
// A Modbus TCP gateway's own exceptions: no path to the unit, or the unit
// did not answer it.
inline constexpr std::uint8_t kGatewayPathUnavailable = 0x0A;
inline constexpr std::uint8_t kGatewayTargetFailed = 0x0B;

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

// One attempt's response window: its reply is waited for this long after
// the request is sent.  A retry goes only after the window has passed and
// the line has fallen silent, never while a reply may still be arriving.
inline constexpr milliseconds kResponseTimeout{250};
// A request is sent at most this many times more after its window brought
// no answer (no reply or bad frames).
inline constexpr int kRetries = 1;
// A module that answers exception 6 (busy) or 5 (acknowledge) is asked
// again after this pause, as often as a whole window still fits in the
// call.
inline constexpr milliseconds kBusyPause{20};
// A reply to a request that was given up on may still come this long
// after the request: until then the line owes it, and no other request is
// sent, so that it cannot be taken for the answer to that one.
inline constexpr milliseconds kReplyHorizon{850};
// When an owed reply does come, the replies still owed after it may be as
// late as it was, and this much later again.
inline constexpr milliseconds kLatenessGuard{100};
// The longest any read or clear takes, whatever the module does.
inline constexpr milliseconds kSilentModuleBound{1200};
// Every wait of a call ends this long before the call's deadline, which is
// the bound after its start: room for the trace, the close and the
// scheduling around them.
inline constexpr milliseconds kReturnMargin{50};

// Over a network the reply comes back later than the module's window says:
// the far line's window is this much longer there.
inline constexpr milliseconds kNetworkAllowance{100};

// The lowest baud rate the library accepts: below it a request and its
// longest reply no longer fit in kResponseTimeout with room for the
// module's turnaround.
inline constexpr int kMinBaud = 1200;

// A call never waits past its deadline, so the bound holds by
// construction; these say what still fits in it.  A silent module on a
// line at rest gets its request and the retry, each with a whole window.
// Straight after a call that gave up (the next click on a silent module),
// the line first owes that call's last request the rest of its horizon,
// and the retry still fits.  A call that starts owing a reply sent just
// before it (a late reply taken from the retry's window) waits out the
// whole horizon and still has one whole window.
inline constexpr milliseconds kSilentModuleAtRest =
    (kRetries + 1) * kResponseTimeout + std::chrono::duration_cast<milliseconds>(FrameSilence(kMinBaud));
inline constexpr milliseconds kSilentModuleAfterAnother =
    (kReplyHorizon - kResponseTimeout) + kSilentModuleAtRest;
inline constexpr milliseconds kOwingAtStart =
    kReplyHorizon + kResponseTimeout + std::chrono::duration_cast<milliseconds>(FrameSilence(kMinBaud));
static_assert(kSilentModuleAtRest + kReturnMargin <= kSilentModuleBound, "a silent module gets its retry");
static_assert(kSilentModuleAtRest + (kRetries + 1) * kNetworkAllowance + kReturnMargin <= kSilentModuleBound,
              "a silent module behind the network gets its retry");
static_assert(kSilentModuleAfterAnother + kReturnMargin <= kSilentModuleBound,
              "a silent module gets its retry straight after a call that gave up");
static_assert(kOwingAtStart + kReturnMargin <= kSilentModuleBound,
              "a call that owes a whole horizon at its start still gets one whole window");

}  // namespace tolv::timing

#endif  // TOLVSDK_MODULE_MAP_H
