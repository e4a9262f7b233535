// mbap_layout.h - where the fields of Modbus TCP's MBAP header lie, for
// the library's client side and the simulator's server side alike.
//
//   bytes 0-1  transaction id, echoed by the server
//   bytes 2-3  protocol id, always 0
//   bytes 4-5  the number of bytes that follow: the unit id and the PDU
//   byte  6    unit id
//   then the PDU; all words big-endian
#ifndef TOLVSDK_MBAP_LAYOUT_H
#define TOLVSDK_MBAP_LAYOUT_H

#include <cstddef>

namespace tolv::mbap {

inline constexpr std::size_t kTransactionAt = 0;
inline constexpr std::size_t kProtocolAt = 2;
inline constexpr std::size_t kLengthAt = 4;
inline constexpr std::size_t kUnitAt = 6;
// Transaction id, protocol id, length of what follows, unit id.
inline constexpr std::size_t kHeaderLength = 7;
inline constexpr unsigned kProtocolId = 0;
inline constexpr std::size_t kLongestPdu = 253;
// The longest PDU behind its header.
inline constexpr std::size_t kLongestFrame = kHeaderLength + kLongestPdu;

}  // namespace tolv::mbap

#endif  // TOLVSDK_MBAP_LAYOUT_H
