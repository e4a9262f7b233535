// rtu_crc.h - the Modbus RTU frame check (CRC-16, polynomial 0xA001,
// start 0xFFFF), sent low byte first.
//
// The library adds it to each request and checks it on every frame it
// judges; the simulator and the tests frame their own bytes with it.
#ifndef TOLVSDK_RTU_CRC_H
#define TOLVSDK_RTU_CRC_H

#include <cstddef>
#include <cstdint>

namespace tolv::rtu {

constexpr std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// Writes the CRC of bytes[0, length) at bytes[length] and bytes[length + 1];
// returns the frame's full length.
inline std::size_t AppendCrc(std::uint8_t* bytes, std::size_t length) {
    std::uint16_t crc = Crc16(bytes, length);
    bytes[length] = static_cast<std::uint8_t>(crc & 0xFF);
    bytes[length + 1] = static_cast<std::uint8_t>(crc >> 8);
    return length + 2;
}

// True when a frame of `length` bytes (CRC included) carries a good CRC.
constexpr bool CrcMatches(const std::uint8_t* frame, std::size_t length) {
    if (length < 3) return false;
    std::uint16_t crc = Crc16(frame, length - 2);
    return frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
}

}  // namespace tolv::rtu

#endif  // TOLVSDK_RTU_CRC_H
