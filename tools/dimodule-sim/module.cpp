// module.cpp - the simulated module's register map and latches.
//
//   function 02  read discrete inputs: 0x000 + i present, 0x100 + i high
//                latch, 0x200 + i low latch, i below the channel count;
//                the range must lie inside one block (else exception 02),
//                the count be 1 to 2000 (else exception 03)
//   function 05  write single coil 0x100: ON clears both latches, OFF does
//                nothing; the reply echoes the request; any other coil is
//                exception 02, a value other than ON or OFF exception 03
//   any other    exception 01
#include "module.h"

#include <tolvsdk/module_map.h>

namespace sim {
namespace {

namespace map = tolv::map;

constexpr std::uint16_t kMaxReadCount = 2000;  // the Modbus limit for function 02

std::uint16_t Word(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace

std::vector<std::uint8_t> ExceptionPdu(std::uint8_t function, std::uint8_t code) {
    return {static_cast<std::uint8_t>(function | map::kExceptionBit), code};
}

DiModule::DiModule(int unit, int channels, std::uint32_t inputs)
    : unit_(unit), channels_(channels), mask_(map::ChannelMask(channels)) {
    state_.inputs = inputs & mask_;
}

void DiModule::SetInputs(std::uint32_t inputs) {
    inputs &= mask_;
    state_.high |= inputs & ~state_.inputs;
    state_.low |= state_.inputs & ~inputs;
    state_.inputs = inputs;
}

std::vector<std::uint8_t> DiModule::Answer(const std::uint8_t* pdu, std::size_t length) {
    std::uint8_t function = pdu[0];
    if (function == map::kReadDiscreteInputs && length == 5) return ReadInputs(Word(pdu + 1), Word(pdu + 3));
    if (function == map::kWriteSingleCoil && length == 5) return WriteCoil(pdu, Word(pdu + 1), Word(pdu + 3));
    return ExceptionPdu(function, map::kIllegalFunction);
}

bool DiModule::BlockBits(std::uint16_t address, std::uint16_t count, std::uint32_t* bits) const {
    const std::pair<std::uint16_t, std::uint32_t> blocks[] = {
        {map::kPresentInputs, state_.inputs},
        {map::kHighLatch, state_.high},
        {map::kLowLatch, state_.low},
    };
    for (const auto& [start, value] : blocks) {
        if (address >= start && address + count <= start + channels_) {
            *bits = value >> (address - start);
            return true;
        }
    }
    return false;
}

std::vector<std::uint8_t> DiModule::ReadInputs(std::uint16_t address, std::uint16_t count) const {
    if (count < 1 || count > kMaxReadCount)
        return ExceptionPdu(map::kReadDiscreteInputs, map::kIllegalDataValue);
    std::uint32_t bits = 0;
    if (!BlockBits(address, count, &bits))
        return ExceptionPdu(map::kReadDiscreteInputs, map::kIllegalDataAddress);
    // count <= channels <= 32 here.
    int bytes = (count + 7) / 8;
    std::vector<std::uint8_t> reply{map::kReadDiscreteInputs, static_cast<std::uint8_t>(bytes)};
    std::uint32_t wanted = count >= 32 ? bits : bits & ((1u << count) - 1u);
    for (int i = 0; i < bytes; ++i) reply.push_back(static_cast<std::uint8_t>(wanted >> (8 * i)));
    return reply;
}

std::vector<std::uint8_t> DiModule::WriteCoil(const std::uint8_t* pdu, std::uint16_t address,
                                              std::uint16_t value) {
    if (value != map::kCoilOn && value != map::kCoilOff)
        return ExceptionPdu(map::kWriteSingleCoil, map::kIllegalDataValue);
    if (address != map::kClearLatchesCoil)
        return ExceptionPdu(map::kWriteSingleCoil, map::kIllegalDataAddress);
    if (value == map::kCoilOn) {
        state_.high = 0;
        state_.low = 0;
    }
    return std::vector<std::uint8_t>(pdu, pdu + 5);
}

}  // namespace sim
