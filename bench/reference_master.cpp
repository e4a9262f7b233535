// reference_master.cpp - libmodbus's master, timed.
#include "reference_master.h"

#include <modbus.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include <tolvsdk/module_map.h>

#include "call_probe.h"

namespace bench {
namespace {

namespace map = tolv::map;
namespace timing = tolv::timing;
using Clock = std::chrono::steady_clock;

// 1 ns timer slack for the run, the kernel's default back afterwards.
class PreciseTimers {
public:
    PreciseTimers() : saved_(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL)) {
        if (saved_ > 1) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
    ~PreciseTimers() {
        if (saved_ > 1) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_), 0UL, 0UL, 0UL);
    }
    PreciseTimers(const PreciseTimers&) = delete;
    PreciseTimers& operator=(const PreciseTimers&) = delete;

private:
    int saved_;
};

// A connected context, released on every path.
class Master {
public:
    explicit Master(const Line& line) : silence_(timing::FrameSilence(line.baud)) {
        probe::Scope step(probe::Kind::open_call);
        ctx_ = modbus_new_rtu(line.device.c_str(), line.baud, 'N', 8, 1);
        if (ctx_ == nullptr) return;
        const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(timing::kResponseTimeout);
        if (modbus_set_slave(ctx_, line.unit) != 0 ||
            modbus_set_response_timeout(ctx_, 0, static_cast<std::uint32_t>(timeout.count())) != 0 ||
            modbus_connect(ctx_) != 0) {
            modbus_free(ctx_);
            ctx_ = nullptr;
        }
    }

    ~Master() {
        if (ctx_ == nullptr) return;
        probe::Scope step(probe::Kind::close_call);
        modbus_close(ctx_);
        modbus_free(ctx_);
    }

    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    bool Connected() const { return ctx_ != nullptr; }

    // The bits of one block; false when the read failed.
    bool Read(std::uint16_t block, int channels, std::uint32_t* bits) {
        probe::Scope step(probe::Kind::exchange_call);
        KeepSilence();
        std::uint8_t values[map::kMaxChannels] = {};
        const int got = modbus_read_input_bits(ctx_, block, channels, values);
        lastReply_ = Clock::now();
        if (got != channels) return false;
        *bits = 0;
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
    // The frame silence after the previous reply, before the next request.
    void KeepSilence() {
        if (lastReply_ == Clock::time_point{}) return;
        std::this_thread::sleep_until(lastReply_ + silence_);
    }

    modbus_t* ctx_ = nullptr;
    std::chrono::microseconds silence_;
    Clock::time_point lastReply_{};
};

}  // namespace

std::optional<Duration> ReferenceReadDI(const Line& line, int channels, const ModuleValues& expected) {
    PreciseTimers precise;
    const auto start = Clock::now();
    {
        Master master(line);
        if (!master.Connected()) return std::nullopt;
        const std::uint32_t mask = map::ChannelMask(channels);
        std::uint32_t present = 0, high = 0, low = 0;
        if (!master.Read(map::kPresentInputs, channels, &present) ||
            !master.Read(map::kHighLatch, channels, &high) || !master.Read(map::kLowLatch, channels, &low))
            return std::nullopt;
        if (present != (expected.present & mask) || high != (expected.high & mask) ||
            low != (expected.low & mask))
            return std::nullopt;
    }
    return Duration(Clock::now() - start);
}

std::optional<Duration> ReferenceClear(const Line& line) {
    PreciseTimers precise;
    const auto start = Clock::now();
    {
        Master master(line);
        if (!master.Connected() || !master.ClearLatches()) return std::nullopt;
    }
    return Duration(Clock::now() - start);
}

}  // namespace bench
