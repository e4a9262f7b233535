// tolvsdk-private.h - the I/O library's own types and the entry points its
// sources share.  Nothing here is part of the public surface (TolvSdk.h).
//
// Principles of operation
//   uart_Open turns "PORT,BAUD" into a device path and a checked baud rate
//   (connection.cpp, baud.cpp), opens and locks the terminal device and
//   saves its settings (serial_device.cpp), wraps it in a libmodbus RTU
//   context (port.cpp) and issues an opaque handle for it (handles.cpp).
//   The reads and the clear look the handle up, check their arguments and
//   run one Modbus exchange (exchange.cpp), which keeps the line's timing
//   rules (line_timing.cpp).  Every failure is a Status: a Reason and, kept
//   apart from it, the errno or exception code behind it (reasons.cpp).
//   trace.cpp writes frames and failures to the file named by TOLV_TRACE.
//
// Interface summary
//   ParseConnection    connection string -> device path and baud
//   BaudSpeed          baud rate -> termios speed, for the allowed rates
//   OpenSerialDevice   open, lock, raw 8N1, flush; CloseSerialDevice undoes
//   OpenPort/ClosePort a serial device plus its Modbus context
//   IssueHandle/FindPort/RetireHandle   the handle table
//   ReadInputBits/ClearLatches          one checked exchange each
//   Trace*             diagnostics
#ifndef TOLVSDK_PRIVATE_H
#define TOLVSDK_PRIVATE_H

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <modbus.h>

#include <TolvSdk.h>
#include <tolvsdk/module_map.h>

namespace tolv {

using Clock = std::chrono::steady_clock;

// ---- Failures as values (reasons.cpp) ------------------------------------

// Why an operation failed.  Each has a text for the trace; the table in
// reasons.cpp also marks the ones that carry an errno.
enum class Reason {
    ok,
    // uart_Open
    bad_connection,
    bad_port_name,
    unknown_baud,
    no_such_device,
    permission_denied,
    port_busy,
    not_a_terminal,
    too_many_files,
    settings_refused,
    open_failed,
    // arguments of the reads and the clear
    bad_handle,
    not_a_selector,
    bad_unit,
    bad_channels,
    bad_kind,
    no_value_word,
    // the exchange on the line
    no_reply,
    incomplete_reply,
    bad_crc,
    wrong_unit,
    wrong_function,
    bad_length,
    junk_after_frame,
    echo_mismatch,
    exception,
    line_quiet_timeout,
    line_error,
};

struct Status {
    Reason reason = Reason::ok;
    int error = 0;      // errno, for the reasons that come from the system
    int exception = 0;  // the module's exception code, for Reason::exception

    bool ok() const { return reason == Reason::ok; }
    static Status Ok() { return {}; }
    static Status Fail(Reason reason) { return {reason, 0, 0}; }
    static Status FromErrno(Reason reason, int error) { return {reason, error, 0}; }
    static Status Exception(int code) { return {Reason::exception, 0, code}; }
};

// "no reply", "exception 2 (illegal data address)", "port busy: Device or
// resource busy" ...
std::string Describe(const Status& status);
// The Modbus name of an exception code ("illegal data address").
const char* ExceptionName(int code);

// ---- The connection string (connection.cpp, baud.cpp) --------------------

struct Connection {
    std::string device;  // absolute path of the terminal device
    int baud = 0;
    speed_t speed = 0;
};

// Splits "PORT,BAUD" at its last comma and applies the port-name rules and
// the baud allow-list.
Status ParseConnection(const char* text, Connection* out);

// The device path for a port name: "COMn:" through TOLV_COMn or
// /dev/ttyS(n-1), any other allowed name under /dev.
Status DevicePathForPort(std::string_view name, std::string* path);

// The termios speed for a baud rate the serial driver sets exactly; false
// for any other rate.
bool BaudSpeed(int baud, speed_t* speed);

// ---- The serial device (serial_device.cpp) -------------------------------

struct SerialDevice {
    int fd = -1;
    bool exclusive = false;      // TIOCEXCL set by us, cleared at close
    bool settingsSaved = false;  // `saved` holds the settings found at open
    termios saved{};             // put back at close
    dev_t rdev = 0;              // identifies the line across opens
};

// Opens `path` as a terminal for this process alone, raw 8N1 at `speed`,
// with stale input flushed.  On failure nothing stays open or changed.
Status OpenSerialDevice(const std::string& path, speed_t speed, SerialDevice* out);
// Restores the saved settings, gives up the exclusive use and closes.
void CloseSerialDevice(SerialDevice& device);

// ---- A port: the device and its Modbus context (port.cpp) ----------------

struct Port {
    std::string device;  // for the trace
    int baud = 0;
    SerialDevice line;
    modbus_t* modbus = nullptr;
    // The line is left alone until then: the silence between frames, or
    // the time a late reply to an unanswered request may still arrive.
    Clock::time_point quiet_until{};
    // The check that no other process holds the line (line_claim.cpp).
    std::shared_ptr<struct LineClaim> claim;
};

Status OpenPort(const Connection& connection, std::unique_ptr<Port>* out);
void ClosePort(std::unique_ptr<Port> port);

// ---- Claiming the line (line_claim.cpp) ----------------------------------

// Starts the checks that no other process holds the line, once the device
// is open; the slow ones may run beside the first exchange.
Status StartLineClaim(Port& port);
// The checks' verdict, waited for until `deadline`.  An exchange asks for
// it before it hands out a value or reports a clear as done.
Status AwaitLineClaim(Port& port, Clock::time_point deadline);

// ---- The handle table (handles.cpp) --------------------------------------

// Issues a fresh handle, never INVALID_HANDLE_VALUE, null or one issued
// before.
HANDLE IssueHandle(std::unique_ptr<Port> port);
// The open port behind a handle, or null for any other value.
Port* FindPort(HANDLE handle);
// Takes the port out of the table; null when the handle is not open.
std::unique_ptr<Port> RetireHandle(HANDLE handle);

// ---- Line timing (line_timing.cpp) ---------------------------------------

// Sleeps until the port's quiet time is over, then drops stale input.
Status PrepareLine(Port& port);
// True when no byte follows a reply, taken in at `receivedAt`, within the
// inter-character timeout; bytes that do arrive are read and dropped.
bool FrameEndsHere(Port& port, Clock::time_point receivedAt);
// Reads and drops input until the line has been silent for one frame
// silence; false when it is still busy at `deadline`.
bool AwaitSilence(Port& port, Clock::time_point deadline);
// Remembers, across a close and a later open of the same device, until
// when a late reply may still come in on it.
void RememberQuietTime(dev_t rdev, Clock::time_point until);
Clock::time_point RecallQuietTime(dev_t rdev);

// ---- Exchanges (exchange.cpp) --------------------------------------------

// Each runs against `deadline`, the one deadline of the library call that
// asked for it, set when that call started.
// Reads `channels` discrete inputs from `block` of `unit` (function 02);
// bit i of *bits is input block + i.
Status ReadInputBits(Port& port, int unit, std::uint16_t block, int channels, Clock::time_point deadline,
                     std::uint32_t* bits);
// Writes the clear-latches coil ON (function 05) and checks the echo.
Status ClearLatches(Port& port, int unit, Clock::time_point deadline);

// ---- Diagnostics (trace.cpp) ---------------------------------------------

// When TOLV_TRACE names a file, appends one line per frame and per failure.
// Neither changes errno.
void TraceFrame(const std::string& port, const char* direction, const std::uint8_t* bytes,
                std::size_t length);
void TraceFailure(const std::string& port, const char* operation, const Status& status,
                  const char* note = nullptr);

}  // namespace tolv

#endif  // TOLVSDK_PRIVATE_H
