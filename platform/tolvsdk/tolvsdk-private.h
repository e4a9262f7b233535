// tolvsdk-private.h - the I/O library's own types and the entry points its
// sources share.  Nothing here is part of the public surface (TolvSdk.h).
//
// Principles of operation
//   uart_Open turns "PORT,BAUD" into a device path and a checked baud rate
//   (connection.cpp, baud.cpp), makes sure the path is a serial line
//   before anything opens it (device_check.cpp), that no lock file or
//   lock of another program holds it (uucp_lock.cpp, serial_device.cpp),
//   opens it, takes it for this process and saves its settings
//   (serial_device.cpp), wraps it in a libmodbus RTU context (port.cpp),
//   starts the scan for other processes that have it open beside the
//   first exchange (line_claim.cpp, line_holders.cpp) and issues an opaque
//   handle for it (handles.cpp), whose calls take turns.
//   The reads and the clear look the handle up, check their arguments and
//   run one Modbus exchange (exchange.cpp), which keeps the line's timing
//   rules (line_timing.cpp).  Every failure is a Status: a Reason and, kept
//   apart from it, the errno or exception code behind it (reasons.cpp).
//   trace.cpp writes frames and failures to the file named by TOLV_TRACE.
//
// Interface summary
//   ParseConnection    connection string -> device path and baud
//   BaudSpeed          baud rate -> termios speed, for the allowed rates
//   CheckSerialDevice  is the path a serial line? (opens nothing)
//   TakeUucpLock, FindLineHolder, FindFlockHolder   other users of a line
//   OpenSerialDevice   open, lock, raw 8N1, flush; CloseSerialDevice undoes
//   OpenPort/ClosePort a serial device plus its Modbus context
//   StartLineClaim/AwaitLineClaim       the scan beside the first exchange
//   RunOnWorker        the library's few threads of its own, for that scan
//   OpenHandle/TakeTurn/CloseHandle     the handle table, one call per port
//   OperatorReason, *LastReason         the reason an operator reads
//   ReadInputBits/ClearLatches          one checked exchange each
//   Trace*             diagnostics
#ifndef TOLVSDK_PRIVATE_H
#define TOLVSDK_PRIVATE_H

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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
    // the device behind a port name, and who else holds it
    not_a_serial_device,
    system_console,
    own_terminal,
    device_changed,
    claim_unchecked,
    port_in_use,
};

// The process found holding a line, for Reason::port_busy; pid 0 when the
// holder could not be named (the kernel's exclusive flag, a lock file of
// an unknown owner).
struct Holder {
    pid_t pid = 0;
    char name[16] = {};  // its command name (/proc/PID/comm)
};

struct Status {
    Reason reason = Reason::ok;
    int error = 0;      // errno, for the reasons that come from the system
    int exception = 0;  // the module's exception code, for Reason::exception
    Holder holder;      // for Reason::port_busy

    bool ok() const { return reason == Reason::ok; }
    static Status Ok() { return {}; }
    static Status Fail(Reason reason) { return FromErrno(reason, 0); }
    static Status FromErrno(Reason reason, int error) {
        Status status;
        status.reason = reason;
        status.error = error;
        return status;
    }
    static Status Exception(int code) {
        Status status;
        status.reason = Reason::exception;
        status.exception = code;
        return status;
    }
    static Status Busy(const Holder& holder) {
        Status status;
        status.reason = Reason::port_busy;
        status.holder = holder;
        return status;
    }
};

// "no reply", "exception 2 (illegal data address)", "port busy (held by
// pid 812, mbpoll)" ...
std::string Describe(const Status& status);
// The Modbus name of an exception code ("illegal data address").
const char* ExceptionName(int code);

// Where a failure happened, for the operator's reason.
struct Place {
    const char* operation = "";  // "uart_Open", "tolv_ReadDI" ...
    std::string connection;      // uart_Open's argument as written
    std::string port;            // the port as written ("COM1:")
    std::string baudText;        // the baud rate as written
    std::string device;          // the device path, once known
    int unit = 0;                // the module of an exchange; 0 for none
    int baud = 0;
};
// The reason as an operator reads it: "COM1: /dev/ttyUSB0: permission
// denied (is the user in group dialout?)", "unit 5: no reply at 9600 baud".
std::string OperatorReason(const Place& place, const Status& status);

// The calling thread's reason of its first failure since its latest
// uart_Open (last_reason.cpp).
void ForgetLastReason();
void KeepLastReason(const std::string& reason);
const std::string& LastReason();

// ---- The connection string (connection.cpp, baud.cpp) --------------------

struct Connection {
    std::string port;      // the port as the caller wrote it ("COM1:")
    std::string baudText;  // the baud rate as written
    std::string device;    // absolute path of the terminal device
    int baud = 0;
    speed_t speed = 0;
};

// Splits "PORT,BAUD" at its last comma and applies the port-name rules and
// the baud allow-list.  `port` and `baudText` are set even when the rules
// refuse them, for the reason.
Status ParseConnection(const char* text, Connection* out);

// The device path for a port name: "COMn:" through TOLV_COMn or
// /dev/ttyS(n-1), any other allowed name under /dev.
Status DevicePathForPort(std::string_view name, std::string* path);

// The termios speed for a baud rate the serial driver sets exactly; false
// for any other rate.
bool BaudSpeed(int baud, speed_t* speed);

// ---- The device behind a port name (device_check.cpp) ---------------------

// What the checks before the open found out about a device.
struct DeviceIdentity {
    dev_t rdev = 0;               // its device number, checked again once it is open
    bool pseudoTerminal = false;  // a pseudo-terminal's slave side
    std::string realPath;         // the path with its links resolved
};

// Accepts only a serial line: a character device of the tty class, of the
// serial or pty-slave kind, not an active console, not this process's
// controlling terminal.  Opens nothing.
Status CheckSerialDevice(const std::string& path, DeviceIdentity* out);

// ---- Who else holds a line (line_holders.cpp, uucp_lock.cpp) -------------

// The pid and command name of a process.
Holder HolderOf(pid_t pid);
// Another process with the line open, not this one and not a pty's far
// end (it holds the master side as well); false when there is none.
bool FindLineHolder(dev_t line, bool pseudoTerminal, Holder* holder);
// The process holding an flock on the node `inode` of `filesystem`.
bool FindFlockHolder(dev_t filesystem, ino_t inode, Holder* holder);

// A UUCP lock file this process wrote (path empty when none).
struct UucpLock {
    std::string path;
};
// Refuses a device that a live lock file names; else writes our own when
// the lock directory lets us.
Status TakeUucpLock(const std::string& device, UucpLock* out);
void ReleaseUucpLock(UucpLock& lock);

// ---- The serial device (serial_device.cpp) -------------------------------

struct SerialDevice {
    int fd = -1;
    bool exclusive = false;       // TIOCEXCL set by this handle, cleared at close
    bool settingsSaved = false;   // `saved` holds the settings found at open
    termios saved{};              // put back at close
    dev_t rdev = 0;               // identifies the line across opens
    bool pseudoTerminal = false;  // a pty slave, whose far end does not count as a holder
    bool lowLatencySet = false;   // ASYNC_LOW_LATENCY set by this handle, cleared at close
    const char* note = nullptr;   // for the trace of the open ("no low-latency mode")
    UucpLock uucp;
    std::shared_ptr<struct LineClaim> claim;  // the scan, begun before the open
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
    // The port as the caller wrote it, for the operator's reason.
    std::string portName;
};

Status OpenPort(const Connection& connection, std::unique_ptr<Port>* out);
void ClosePort(std::unique_ptr<Port> port);

// ---- Claiming the line (line_claim.cpp) ----------------------------------

// Begins the scan for other processes that have `line` open, on a worker;
// AwaitScan waits for its verdict until `deadline` (Ok for no scan).
std::shared_ptr<struct LineClaim> BeginLineScan(dev_t line, bool pseudoTerminal);
Status AwaitScan(const std::shared_ptr<struct LineClaim>& scan, Clock::time_point deadline);
// Starts the checks that no other process holds the line, once the device
// is open; the slow ones may run beside the first exchange.
Status StartLineClaim(Port& port);
// The checks' verdict, waited for until `deadline`.  An exchange asks for
// it before it hands out a value or reports a clear as done.
Status AwaitLineClaim(Port& port, Clock::time_point deadline);
// The verdict if it is in and says no; Ok while it is still out.  Asked
// before a call touches the line, so a line found shared is left alone.
Status LineClaimRefusal(Port& port);

// ---- The library's worker threads (workers.cpp) --------------------------

// Runs `job` on one of a few threads started once per process, with every
// signal blocked; false when no thread could be started.
bool RunOnWorker(std::function<void()> job);

// ---- The handle table (handles.cpp) --------------------------------------

struct PortSlot;

// One call's turn on an open port: while it is held, no other call runs on
// that port and the port stays open.
class PortTurn {
public:
    PortTurn() = default;
    ~PortTurn();
    PortTurn(const PortTurn&) = delete;
    PortTurn& operator=(const PortTurn&) = delete;

    Port& port() const;

private:
    friend Status TakeTurn(HANDLE handle, Clock::time_point deadline, PortTurn* turn);
    std::shared_ptr<PortSlot> slot_;
};

// Opens a port (OpenPort) and issues a fresh handle for it, never
// INVALID_HANDLE_VALUE, null or one issued before; *note is the open's
// remark for the trace, or null.
Status OpenHandle(const Connection& connection, HANDLE* handle, const char** note);
// Waits until `deadline` for the port's turn: bad_handle for any value
// that is not an open handle, port_in_use when another call still has it.
Status TakeTurn(HANDLE handle, Clock::time_point deadline, PortTurn* turn);
// Takes the handle out of the table and closes its port once the call in
// progress on it (if any) is done; false when the handle is not open.
bool CloseHandle(HANDLE handle, Clock::time_point deadline);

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
// One line per uart_Open, opened or refused, with the baud rate as written:
//   ... /dev/pts/4 uart_Open at 9600 baud: opened
//   ... /dev/ttyS2 uart_Open at 9600 baud: port busy (held by pid 812, mbpoll)
void TraceOpen(const std::string& port, const std::string& baudText, const Status& status,
               const char* note = nullptr);

}  // namespace tolv

#endif  // TOLVSDK_PRIVATE_H
