// serial_device.h - the claim of a serial line and its settings.
#ifndef TOLVSDK_SERIAL_DEVICE_H
#define TOLVSDK_SERIAL_DEVICE_H

#include <sys/types.h>
#include <termios.h>

#include <string>

#include "clock.h"
#include "device_check.h"
#include "reasons.h"
#include "uucp_lock.h"

namespace tolv {

struct SerialDevice {
    int fd = -1;
    DeviceIdentity identity;     // what the checks before the open found
    dev_t rdev = 0;              // identity.rdev: identifies the line's record across opens
    UucpLock uucp;               // our lock file
    bool exclusive = false;      // TIOCEXCL set by this handle, cleared at close
    bool settingsSaved = false;  // `saved` holds the settings found at open, put back at close
    termios saved{};
    bool lowLatencySet = false;  // ASYNC_LOW_LATENCY set by this handle, cleared at close
    std::string note;            // for the trace of the open ("no low-latency mode")
    Clock::time_point deadline;  // of the open: the walk over /proc ends there
    std::string unchecked;       // what the walk could not look into, for the trace
};

// Claims `path` for this process alone, before anything is sent on it,
// then sets it raw 8N1 at `speed` with stale input flushed.  On failure
// nothing stays open or changed.
Status OpenSerialDevice(const std::string& path, speed_t speed, SerialDevice* out);
// Undoes whatever part of the claim was made: settings and low latency
// back, exclusive use given up, closed, our lock file removed.  The one
// clean-up path of a close and of every failed open.
void CloseSerialDevice(SerialDevice& device);

}  // namespace tolv

#endif  // TOLVSDK_SERIAL_DEVICE_H
