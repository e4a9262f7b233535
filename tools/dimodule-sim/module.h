// module.h - one simulated DI module: its inputs, its two latches and its
// answers to Modbus requests, as docs/module-map.md lays them out.
#ifndef DIMODULE_SIM_MODULE_H
#define DIMODULE_SIM_MODULE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

struct ModuleState {
    std::uint32_t inputs = 0;
    std::uint32_t high = 0;  // inputs that rose since the last clear
    std::uint32_t low = 0;   // inputs that fell since the last clear
};

class DiModule {
public:
    DiModule(int unit, int channels, std::uint32_t inputs);

    int Unit() const { return unit_; }
    int Channels() const { return channels_; }
    const ModuleState& State() const { return state_; }

    // New input states; the latches catch every rise and fall.
    void SetInputs(std::uint32_t inputs);

    // The reply PDU (function code and data, no unit, no CRC) to a request
    // PDU: the data, the echo of a write, or an exception.
    std::vector<std::uint8_t> Answer(const std::uint8_t* pdu, std::size_t length);

private:
    std::vector<std::uint8_t> ReadInputs(std::uint16_t address, std::uint16_t count) const;
    std::vector<std::uint8_t> WriteCoil(const std::uint8_t* pdu, std::uint16_t address, std::uint16_t value);
    // The bits of one block of discrete inputs, or false when
    // [address, address + count) is not inside one block.
    bool BlockBits(std::uint16_t address, std::uint16_t count, std::uint32_t* bits) const;

    int unit_;
    int channels_;
    std::uint32_t mask_;
    ModuleState state_;
};

// The exception reply PDU for a request's function code.
std::vector<std::uint8_t> ExceptionPdu(std::uint8_t function, std::uint8_t code);

}  // namespace sim

#endif  // DIMODULE_SIM_MODULE_H
