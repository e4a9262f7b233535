// reference_master.cpp - libmodbus's master, timed.
#include "reference_master.h"

#include <modbus.h>
#include <sys/prctl.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include <tolvsdk/module_map.h>

#include "call_probe.h"
#include "careful_claim.h"

namespace bench {
namespace {

namespace map = tolv::map;
namespace timing = tolv::timing;
using Clock = std::chrono::steady_clock;

// 1 ns timer slack for the run, the kernel's default back afterwards.
class PreciseTimers {
public:
    // prctl returns the calling thread's slack in nanoseconds, or -1 on failure; the test for more
    // than 1 skips both a failure and a slack that is already minimal. With a larger slack, the
    // sleep in KeepSilence() could wake later and lengthen the measured time.
    PreciseTimers() : saved_(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL)) {
        if (saved_ > 1) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
    ~PreciseTimers() {
        if (saved_ > 1) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_), 0UL, 0UL, 0UL);
    }
    // A copy would put the old slack back while the original still needs the short one.
    PreciseTimers(const PreciseTimers&) = delete;
    PreciseTimers& operator=(const PreciseTimers&) = delete;

private:
    int saved_;
};

// A connected context, released on every path; with careful checks, a
// line that is ours.
class Master {
public:
    // Failure shows as Connected() being false, not as an exception. Release() is needed here
    // because Open() may stop halfway, with a lock file or a context already held, and the
    // destructor skips a null ctx_.
    Master(const Line& line, Checks checks, std::string* why) : silence_(timing::FrameSilence(line.baud)) {
        probe::Scope step(probe::Kind::open_call);
        std::string reason;
        if (!Open(line, checks, &reason)) {
            if (why != nullptr) *why = reason;
            Release();
        }
    }

    ~Master() {
        if (ctx_ == nullptr) return;
        probe::Scope step(probe::Kind::close_call);
        Release();
    }

    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    bool Connected() const { return ctx_ != nullptr; }

    // The bits of one block; false when the read failed.
    bool Read(std::uint16_t block, int channels, std::uint32_t* bits) {
        probe::Scope step(probe::Kind::exchange_call);
        // The wait lies inside the probe's scope, so it belongs to the exchange.
        KeepSilence();
        // libmodbus writes one byte per input, so channels must not exceed kMaxChannels.
        std::uint8_t values[map::kMaxChannels] = {};
        const int got = modbus_read_input_bits(ctx_, block, channels, values);
        // Taken before the result is checked, so a failed read also delays the next request.
        lastReply_ = Clock::now();
        if (got != channels) return false;
        *bits = 0;
        // Input i becomes bit i: values 1, 0, 1, 1 give 0xd.
        for (int i = 0; i < channels; ++i)
            if (values[i]) *bits |= 1u << i;
        return true;
    }

    bool ClearLatches() {
        probe::Scope step(probe::Kind::exchange_call);
        KeepSilence();
        const int done = modbus_write_bit(ctx_, map::kClearLatchesCoil, 1);
        lastReply_ = Clock::now();
        return done == 1;
    }

private:
    // The lock file comes before the port is opened, while the device claim needs the descriptor
    // that modbus_connect provides. On failure, whatever was already taken stays for the
    // constructor to release.
    bool Open(const Line& line, Checks checks, std::string* why) {
        if (checks == Checks::Careful && !claim_.TakeLockFile(line.device, why)) return false;
        ctx_ = modbus_new_rtu(line.device.c_str(), line.baud, 'N', 8, 1);
        if (ctx_ == nullptr) {
            *why = std::string("modbus_new_rtu: ") + std::strerror(errno);
            return false;
        }
        const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(timing::kResponseTimeout);
        // The timeout goes in as zero seconds plus microseconds. libmodbus refuses a microsecond
        // part above 999999, so kResponseTimeout must stay below one second.
        if (modbus_set_slave(ctx_, line.unit) != 0 ||
            modbus_set_response_timeout(ctx_, 0, static_cast<std::uint32_t>(timeout.count())) != 0 ||
            modbus_connect(ctx_) != 0) {
            *why = std::string("modbus_connect: ") + modbus_strerror(errno);
            return false;
        }
        return checks == Checks::Plain || claim_.TakeDevice(modbus_get_socket(ctx_), why);
    }

    // The line given back and closed, then our lock file removed.
    void Release() {
        // Comes before modbus_close, while the descriptor is still open.
        claim_.GiveBackDevice();
        if (ctx_ != nullptr) {
            // modbus_free only frees the context, so the port has to be closed first.
            modbus_close(ctx_);
            modbus_free(ctx_);
            ctx_ = nullptr;
        }
        claim_.Release();
    }

    // The frame silence after the previous reply, before the next request.
    void KeepSilence() {
        // No request has been made yet, so the first one goes out without a wait.
        if (lastReply_ == Clock::time_point{}) return;
        // Only the rest of the silence is waited: if it is 4000 us and 1000 us have passed, the
        // sleep is 3000 us. A deadline already past returns at once.
        std::this_thread::sleep_until(lastReply_ + silence_);
    }

    CarefulClaim claim_;
    modbus_t* ctx_ = nullptr;
    std::chrono::microseconds silence_;
    Clock::time_point lastReply_{};
};

std::optional<Duration> Failed(std::string* why, const char* what) {
    if (why != nullptr) *why = what;
    return std::nullopt;
}

}  // namespace

std::optional<Duration> ReferenceReadDI(const Line& line, int channels, const ModuleValues& expected,
                                        Checks checks, std::string* why) {
    PreciseTimers precise;
    const auto start = Clock::now();
    {
        // The inner block ends before the clock is read again, so the time covers opening, three
        // reads and closing.
        Master master(line, checks, why);
        if (!master.Connected()) return std::nullopt;
        const std::uint32_t mask = map::ChannelMask(channels);
        std::uint32_t present = 0, high = 0, low = 0;
        if (!master.Read(map::kPresentInputs, channels, &present) ||
            !master.Read(map::kHighLatch, channels, &high) || !master.Read(map::kLowLatch, channels, &low))
            return Failed(why, "a read failed");
        // Only the expected values need the mask, as Read() sets no bits at or above channels.
        if (present != (expected.present & mask) || high != (expected.high & mask) ||
            low != (expected.low & mask))
            return Failed(why, "a read showed other values than the module holds");
    }
    return Duration(Clock::now() - start);
}

std::optional<Duration> ReferenceClear(const Line& line, Checks checks, std::string* why) {
    PreciseTimers precise;
    const auto start = Clock::now();
    {
        Master master(line, checks, why);
        if (!master.Connected()) return std::nullopt;
        if (!master.ClearLatches()) return Failed(why, "the clear failed");
    }
    return Duration(Clock::now() - start);
}

// Sends no request, so KeepSilence() never runs and the time is that of opening and closing alone.
std::optional<Duration> ReferenceOpenClose(const Line& line, Checks checks, std::string* why) {
    const auto start = Clock::now();
    {
        Master master(line, checks, why);
        if (!master.Connected()) return std::nullopt;
    }
    return Duration(Clock::now() - start);
}

}  // namespace bench
