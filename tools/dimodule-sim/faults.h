// faults.h - the faults the simulator injects into its replies, for tests.
//
//   none           replies as a good module does
//   silent         reads requests, never replies
//   bad-crc        the reply's CRC is wrong
//   exception:N    every request gets exception N (1 to 255)
//   wrong-unit     the reply comes from another unit id
//   short          the reply stops before its CRC
//   junk-after     three stray bytes follow the reply without a gap
//   late:MS        the reply comes MS milliseconds late
//   bad-echo       a write's echo carries another value than the request
#ifndef DIMODULE_SIM_FAULTS_H
#define DIMODULE_SIM_FAULTS_H

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Fault {
    enum Kind { none, silent, bad_crc, exception, wrong_unit, short_frame, junk_after, late, bad_echo };
    Kind kind = none;
    int value = 0;  // the exception code, or the delay in milliseconds
};

// False for text that names no fault.
bool ParseFault(std::string_view text, Fault* fault);
std::string FaultName(const Fault& fault);

// What goes on the line for a reply.
struct Outgoing {
    bool send = true;
    std::vector<std::uint8_t> frame;  // unit, PDU, CRC (as the fault left it)
    std::chrono::milliseconds delay{0};
};

// The frame for `unit`'s reply `pdu` to a request with function code
// `function`, with the fault applied.
Outgoing ApplyFault(const Fault& fault, int unit, std::uint8_t function, std::vector<std::uint8_t> pdu);

}  // namespace sim

#endif  // DIMODULE_SIM_FAULTS_H
