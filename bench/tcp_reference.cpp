// tcp_reference.cpp - libmodbus's Modbus TCP master, timed.
#include "tcp_reference.h"

#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include <tolvsdk/module_map.h>

namespace bench {
namespace {

namespace map = tolv::map;
using Clock = std::chrono::steady_clock;

// A connected context, released on every path.
class TcpMaster {
public:
    // After the constructor the context is either connected or null, with the reason in `why`, so
    // callers test Connected() before any request.
    TcpMaster(const TcpServer& server, std::string* why) {
        ctx_ = modbus_new_tcp(server.host.c_str(), server.port);
        // The unit and the one-second reply limit are set before the connect, which comes last;
        // the first step that fails skips the others.
        if (ctx_ == nullptr || modbus_set_slave(ctx_, server.unit) != 0 ||
            modbus_set_response_timeout(ctx_, 1, 0) != 0 || modbus_connect(ctx_) != 0) {
            *why = std::string("libmodbus: connect: ") + modbus_strerror(errno);
            // Comes after the message is built, since closing and freeing may change errno.
            Release();
        }
    }
    ~TcpMaster() { Release(); }
    TcpMaster(const TcpMaster&) = delete;
    TcpMaster& operator=(const TcpMaster&) = delete;

    bool Connected() const { return ctx_ != nullptr; }

    // `count` inputs from `first` packed into a value, bit i for input i.
    bool ReadBits(int first, int count, std::uint32_t* value, std::string* why) {
        // libmodbus stores one byte per input, so `count` may be at most 32, which is also the
        // width of `value`.
        std::uint8_t bits[32] = {};
        // The call returns the number of inputs read, or -1, so a short reply fails too.
        if (modbus_read_input_bits(ctx_, first, count, bits) != count) {
            *why = std::string("libmodbus: read: ") + modbus_strerror(errno);
            return false;
        }
        *value = 0;
        // Inputs 0 and 3 on give 1 + 8 = 9.
        for (int i = 0; i < count; ++i)
            if (bits[i]) *value |= 1u << i;
        return true;
    }

    bool ClearLatches(std::string* why) {
        if (modbus_write_bit(ctx_, map::kClearLatchesCoil, 1) != 1) {
            *why = std::string("libmodbus: write: ") + modbus_strerror(errno);
            return false;
        }
        return true;
    }

private:
    // Sets the pointer to null, so the destructor does nothing after a failed constructor has
    // already released the context.
    void Release() {
        if (ctx_ == nullptr) return;
        modbus_close(ctx_);
        modbus_free(ctx_);
        ctx_ = nullptr;
    }
    modbus_t* ctx_ = nullptr;
};

Duration Since(Clock::time_point start) {
    return std::chrono::duration_cast<Duration>(Clock::now() - start);
}

}  // namespace

std::optional<Duration> TcpReferenceReadDI(const TcpServer& server, int channels,
                                           const ModuleValues& expected, std::string* why) {
    // The clock starts before the context is made, so allocation and connect count in the figure.
    const Clock::time_point start = Clock::now();
    {
        // The inner block ends the master's life before Since() runs, which puts the close and the
        // free inside the measured time.
        TcpMaster master(server, why);
        if (!master.Connected()) return std::nullopt;
        const struct {
            int first;
            std::uint32_t expected;
        } blocks[] = {{map::kPresentInputs, expected.present},
                      {map::kHighLatch, expected.high},
                      {map::kLowLatch, expected.low}};
        for (const auto& block : blocks) {
            std::uint32_t value = 0;
            if (!master.ReadBits(block.first, channels, &value, why)) return std::nullopt;
            // The whole word is compared, so `expected` must have no bits set at or above
            // `channels`.
            if (value != block.expected) {
                *why = "libmodbus: read another value than the module holds";
                return std::nullopt;
            }
        }
    }
    return Since(start);
}

std::optional<Duration> TcpReferenceClear(const TcpServer& server, std::string* why) {
    const Clock::time_point start = Clock::now();
    {
        // The same inner block as in the read: the close is timed as well.
        TcpMaster master(server, why);
        if (!master.Connected() || !master.ClearLatches(why)) return std::nullopt;
    }
    return Since(start);
}

}  // namespace bench
