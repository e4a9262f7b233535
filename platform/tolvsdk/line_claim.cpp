// line_claim.cpp - making sure that the line belongs to this process alone.
//
// The device is opened exclusively (serial_device.cpp); nothing more is
// checked yet, so the verdict is known at once.
#include "tolvsdk-private.h"

namespace tolv {

struct LineClaim {};

Status StartLineClaim(Port&) {
    return Status::Ok();
}

Status AwaitLineClaim(Port&, Clock::time_point) {
    return Status::Ok();
}

}  // namespace tolv
