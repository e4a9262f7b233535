// serial_device.h - the claim of a serial line and its settings.
#ifndef TOLVSDK_SERIAL_DEVICE_H
#define TOLVSDK_SERIAL_DEVICE_H

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <functional>
#include <string>

#include "clock.h"
#include "device_check.h"
#include "reasons.h"
#include "uucp_lock.h"

namespace tolv {

// A claimed serial line.  It owns what the claim made: the descriptor,
// the lock file, the exclusive flag, low latency and the settings found at
// open.  Destroying it, or CloseSerialDevice, undoes whatever part of the
// claim was made; moving hands all of it on.
struct SerialDevice {
    int fd = -1;
    int node = -1;               // O_PATH descriptor of the node checked, until it is opened
    DeviceIdentity identity;     // what the checks before the open found
    UucpLock uucp;               // our lock file
    bool exclusive = false;      // TIOCEXCL set by this handle, cleared at close
    bool settingsSaved = false;  // `saved` holds the settings found at open, put back at close
    termios saved{};
    bool lowLatencySet = false;  // ASYNC_LOW_LATENCY set by this handle, cleared at close
    std::string note;            // for the trace of the open ("no low-latency mode")
    Clock::time_point deadline;  // of the open: the walk over /proc ends there
    std::string unchecked;       // what the walk could not look into, for the trace

    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(SerialDevice&& other) noexcept;
    SerialDevice& operator=(SerialDevice&& other) noexcept;
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;
};

// Runs after each step of an open, with the step's number (0 for the
// first, up to SerialDeviceOpenSteps() - 1) and the device as that step
// left it.  A status that is not ok fails the open there, as the step's
// own failure would; it may also throw.  For tests, which make each step
// fail in turn and look at what is left; null in the library.
using OpenStepHook = std::function<Status(std::size_t step, const SerialDevice& device)>;
std::size_t SerialDeviceOpenSteps();

// Claims `path` for this process alone, before anything is sent on it,
// then sets it raw 8N1 at `speed` with stale input flushed; the walk over
// /proc ends at `deadline` (the open's WorkEnd).  On failure, and when an
// exception leaves it, nothing stays open or changed.
Status OpenSerialDevice(const std::string& path, speed_t speed, Clock::time_point deadline, SerialDevice* out,
                        const OpenStepHook& afterStep = nullptr);
// Undoes whatever part of the claim was made: settings and low latency
// back, exclusive use given up, closed, our lock file removed.  The one
// clean-up path of a close, of every failed open and of the destructor.
void CloseSerialDevice(SerialDevice& device) noexcept;

}  // namespace tolv

#endif  // TOLVSDK_SERIAL_DEVICE_H
