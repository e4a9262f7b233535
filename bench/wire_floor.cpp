// wire_floor.cpp - the floors, from the module map's frame sizes.
#include "wire_floor.h"

#include <tolvsdk/module_map.h>

namespace bench {
namespace {

namespace map = tolv::map;
namespace timing = tolv::timing;

// One silence is included, the one that ends the request; none is counted after the reply.
std::chrono::microseconds Transaction(int baud, int replyLength) {
    return timing::CharsTime(map::kRequestLength + replyLength, baud) + timing::FrameSilence(baud);
}

}  // namespace

std::chrono::microseconds ReadDIFloor(int baud, int channels) {
    // Three transactions have two gaps between them, so five silences count in all.
    return 3 * Transaction(baud, map::ReadReplyLength(channels)) + 2 * timing::FrameSilence(baud);
}

std::chrono::microseconds ClearFloor(int baud) {
    return Transaction(baud, map::kWriteEchoLength);
}

}  // namespace bench
