// request.h - one request as it goes on the line.
#ifndef TOLVSDK_REQUEST_H
#define TOLVSDK_REQUEST_H

#include <cstdint>

#include <tolvsdk/module_map.h>

namespace tolv {

// One request as it goes on the line, CRC included, and the length of the
// good reply it asks for.
struct Request {
    const char* operation = "";  // for the trace
    std::uint8_t bytes[map::kRequestLength] = {};
    int replyLength = 0;  // of a good reply, CRC included
};

}  // namespace tolv

#endif  // TOLVSDK_REQUEST_H
