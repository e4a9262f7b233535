// tolvsdk-private.h - the I/O library's own types and the entry points its
// sources share.  Nothing here is part of the public surface (TolvSdk.h).
//
// Principles of operation
//   uart_Open turns "PORT,BAUD" into a device path and a checked baud rate
//   (connection.cpp, baud.cpp) and claims the line in the calling thread
//   before anything is sent on it: the path must be a serial line before
//   anything opens it (device_check.cpp), no live lock file may name it and
//   ours is written (uucp_lock.cpp), the device is opened, locked and taken
//   for this process (serial_device.cpp), and no other process may have it
//   open (line_holders.cpp).  The port gets a libmodbus RTU context
//   (port.cpp) and an opaque handle (handles.cpp), whose calls take turns.
//   The reads and the clear look the handle up, check their arguments and
//   run one Modbus exchange (exchange.cpp): the request goes out through
//   libmodbus, the line is read as time-stamped bytes (line_reader.cpp),
//   the bytes are judged against the request (reply_matcher.cpp), and
//   what the line may still carry after the call, late replies it owes,
//   and whether it echoes, is kept per device (line_quiet.cpp).  Every
//   failure is a Status: a Reason and, kept apart from it, the errno or
//   exception code behind it (reasons.cpp).
//   trace.cpp writes frames and failures to the file named by TOLV_TRACE.
//
// Interface summary
//   ParseConnection    connection string -> device path and baud
//   BaudSpeed          baud rate -> termios speed, for the allowed rates
//   CheckSerialDevice  is the path a serial line? (opens nothing)
//   TakeUucpLock, FindLineHolder, FindLockHolder  other users of a line
//   OpenSerialDevice   the claim: checks, lock, raw 8N1, flush; CloseSerialDevice undoes
//   OpenPort/ClosePort a serial device plus its Modbus context
//   OpenHandle/TakeTurn/CloseHandle     the handle table, one call per port
//   LineRecordFor/LineLease             the line state of a device
//   LineReader/ReplyMatcher             bytes in, answers out
//   OperatorReason, *LastReason         the reason an operator reads
//   ReadInputBits/ClearLatches          one checked exchange each
//   Trace*             diagnostics
#ifndef TOLVSDK_PRIVATE_H
#define TOLVSDK_PRIVATE_H

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <modbus.h>

#include <TolvSdk.h>
#include <tolvsdk/module_map.h>

namespace tolv {

using Clock = std::chrono::steady_clock;

// ---- Failures as values (reasons.cpp) ------------------------------------

// Why an operation failed.  Each has a text for the trace; the table in
// reasons.cpp also marks the ones that carry an errno.
enum class Reason {
    Ok,
    // uart_Open
    BadConnection,
    BadPortName,
    UnknownBaud,
    NoSuchDevice,
    PermissionDenied,
    PortBusy,
    NotATerminal,
    TooManyFiles,
    SettingsRefused,
    OpenFailed,
    // arguments of the reads and the clear
    BadHandle,
    NotASelector,
    BadUnit,
    BadChannels,
    BadKind,
    NoValueWord,
    // the exchange on the line
    NoReply,
    IncompleteReply,
    BadCrc,
    WrongUnit,
    BadLength,
    EchoMismatch,
    Exception,
    LineQuietTimeout,
    LineError,
    // the line still owes an earlier reply
    ReplyOwed,  // the call ran out of time waiting for a late reply owed to an earlier one
    // the device behind a port name, and who else holds it
    NotASerialDevice,
    SystemConsole,
    OwnTerminal,
    DeviceChanged,
    ClaimUnchecked,
    PortInUse,
};

// The process found holding a line, for Reason::PortBusy; pid 0 when the
// holder could not be named (the kernel's exclusive flag, a lock file of
// an unknown owner).
struct Holder {
    pid_t pid = 0;
    char name[16] = {};  // its command name (/proc/PID/comm)
};

struct Status {
    Reason reason = Reason::Ok;
    int error = 0;      // errno, for the reasons that come from the system
    int exception = 0;  // the module's exception code, for Reason::Exception
    Holder holder;      // for Reason::PortBusy

    bool ok() const { return reason == Reason::Ok; }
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
        status.reason = Reason::Exception;
        status.exception = code;
        return status;
    }
    static Status Busy(const Holder& holder) {
        Status status;
        status.reason = Reason::PortBusy;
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

// A line is its node, not its number.  A serial device is known by its
// device number; a pseudo-terminal by its number and its devpts instance
// (the file system its node is on), since every instance (a container's,
// a chroot's, a private mount namespace's) numbers its terminals from 0.
struct DeviceIdentity {
    dev_t rdev = 0;               // its device number
    dev_t filesystem = 0;         // st_dev of its node: a pseudo-terminal's devpts instance
    ino_t inode = 0;              // its node, checked again once it is open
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

// What one walk over /proc found.
struct HolderSearch {
    bool found = false;  // `holder` has the line open
    Holder holder;
    int unchecked = 0;       // processes with descriptors this process may not look into
    Holder firstUnchecked;   // the first of them
    bool hidden = false;     // /proc hides the processes of other users (hidepid)
    bool noProc = false;     // no /proc to look into at all
    bool outOfTime = false;  // the deadline came before the walk's end
};
// Another process with the line open, not this one and not a pty's far
// end (a process holding the master side of the same terminal of the same
// devpts instance).  The first holder found ends the walk, and so does
// `deadline`.
HolderSearch FindLineHolder(const DeviceIdentity& line, Clock::time_point deadline);
// The first lock (flock, POSIX or open-file lock) that another process
// holds on the node `inode` of `filesystem`, from /proc/locks, which every
// user may read.
bool FindLockHolder(dev_t filesystem, ino_t inode, Holder* holder);
// The trace's remark on a walk that could not look everywhere; "" for a
// complete one.
std::string UncheckedHolders(const HolderSearch& search);

// The UUCP lock file of a line: its path, and whether this process wrote
// it (held).
struct UucpLock {
    std::string path;
    bool held = false;
};
// Refuses a device that a live lock file names, before it is opened;
// takes a stale one over; writes ours.  Ok without a file when the lock
// directory cannot be written.
Status TakeUucpLock(const std::string& device, UucpLock* out);
// Removes our lock file, if it still holds this process's pid.
void ReleaseUucpLock(UucpLock& lock);

// ---- The serial device (serial_device.cpp) -------------------------------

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

// ---- A request and what the line owes (line_quiet.cpp) -----------------

// One request as it goes on the line, CRC included, and the length of the
// good reply it asks for.
struct Request {
    const char* operation = "";  // for the trace
    std::uint8_t bytes[map::kRequestLength] = {};
    int replyLength = 0;  // of a good reply, CRC included
};

// Replies a request that was given up on may still bring: `count` of them
// until `until` (its last send plus the reply horizon).
struct OwedReplies {
    Request request;
    int count = 0;
    Clock::time_point until{};
    Clock::time_point firstSent{};  // the oldest attempt still owed
    Clock::time_point lastSent{};   // the latest attempt
};

// What the library knows about a device's line beyond one call.  Kept per
// device for the life of the process, across close and open.
struct LineState {
    Clock::time_point lastByte{};  // the last byte seen on it, or the end of our last request
    OwedReplies owed;
    bool echoes = false;  // seen to echo our requests (local echo)
};

// The one record of a device's line state, shared by every port opened on
// that device in this process.
struct LineRecord;

// The record of the device `rdev`, made on its first open.
std::shared_ptr<LineRecord> LineRecordFor(dev_t rdev);

// The line state for one call, held for that call alone: other calls on
// the same device wait their turn.  Released (and kept) at destruction.
class LineLease {
public:
    LineLease() = default;
    ~LineLease();
    LineLease(const LineLease&) = delete;
    LineLease& operator=(const LineLease&) = delete;

    // Waits until `deadline` for the record; false when it did not come.
    bool Take(const std::shared_ptr<LineRecord>& record, Clock::time_point deadline);
    LineState& State();

private:
    std::shared_ptr<LineRecord> record_;
};

// ---- A port: the device and its Modbus context (port.cpp) ----------------

struct Port {
    std::string device;  // for the trace
    int baud = 0;
    SerialDevice line;
    modbus_t* modbus = nullptr;
    // What the line may still carry, shared with later opens of the device.
    std::shared_ptr<LineRecord> record;
    // TOLV_ECHO declared at open that the line echoes every request.
    bool echoDeclared = false;
    // The port as the caller wrote it, for the operator's reason.
    std::string portName;
};

Status OpenPort(const Connection& connection, std::unique_ptr<Port>* out);
void ClosePort(std::unique_ptr<Port> port);

// ---- The handle table (handles.cpp) --------------------------------------

// A turn that one caller at a time holds: free, or taken.  A mutex and a
// condition variable rather than a timed mutex, whose timed wait on the
// steady clock ThreadSanitizer does not follow.
class Turn {
public:
    // Waits until `deadline` for the turn; false when it did not come.
    bool TakeUntil(Clock::time_point deadline) {
        std::unique_lock<std::mutex> guard(lock_);
        if (!free_.wait_until(guard, deadline, [this] { return !taken_; })) return false;
        taken_ = true;
        return true;
    }
    void Give() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            taken_ = false;
        }
        free_.notify_one();
    }

private:
    std::mutex lock_;
    std::condition_variable free_;
    bool taken_ = false;
};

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
// remark for the trace, or "".
Status OpenHandle(const Connection& connection, HANDLE* handle, std::string* note);
// Waits until `deadline` for the port's turn: bad_handle for any value
// that is not an open handle, port_in_use when another call still has it.
Status TakeTurn(HANDLE handle, Clock::time_point deadline, PortTurn* turn);
// Takes the handle out of the table and closes its port once the call in
// progress on it (if any) is done; false when the handle is not open.
bool CloseHandle(HANDLE handle, Clock::time_point deadline);

// ---- The line as time-stamped bytes (line_reader.cpp) ------------------

// Reads the line as it comes, each chunk with its arrival time, and cuts
// it into frames by silence for the trace.  Every wait ends at the time it
// is given; a signal does not restart it.
class LineReader {
public:
    LineReader(Port& port, Clock::time_point lastByte);
    ~LineReader();  // traces the frame still open
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Waits until `until` for bytes.  Ok with *length 0 when none came;
    // line_error when the line hung up or failed.  *bytes stays valid
    // until the next call.
    Status Read(Clock::time_point until, const std::uint8_t** bytes, std::size_t* length);
    // When the line has been silent for one frame silence since its last
    // byte.
    Clock::time_point QuietAt() const { return lastByte_ + silence_; }
    Clock::time_point LastByte() const { return lastByte_; }
    // Counts our own request as line activity: its end is the earliest a
    // reply can start.
    void Sent(Clock::time_point at);

private:
    void EndFrame();

    Port& port_;
    std::chrono::nanoseconds silence_;
    Clock::time_point lastByte_;
    std::uint8_t chunk_[512];
    std::uint8_t frame_[MODBUS_RTU_MAX_ADU_LENGTH];
    std::size_t frameLength_ = 0;
    int savedSlack_;
};

// ---- Judging bytes against a request (reply_matcher.cpp) -----------------

// Finds a request's answer in the bytes one attempt's window brings: an
// exact copy of the request is skipped as the line's echo, a good reply
// or an exception reply of the right unit is found at whatever offset it
// starts, and everything else is kept only as the reason why nothing was.
class ReplyMatcher {
public:
    enum class Verdict { None, Answer, Refusal };

    explicit ReplyMatcher(const Request& request);
    // A fresh window after a send: the bytes so far are dropped, and on a
    // line that echoes the first copy of the request is its echo.
    void Restart(bool echoExpected);
    // Takes the next bytes; an answer or a refusal as soon as it is
    // complete.  Later bytes are judged from where it ended.
    Verdict Take(const std::uint8_t* bytes, std::size_t length);
    // The answer's bytes (after Verdict::Answer) and the refusal's
    // exception code (after Verdict::Refusal).
    const std::uint8_t* Answer() const { return window_.data() + answerAt_; }
    int ExceptionCode() const { return exceptionCode_; }
    // The window started with a copy of the request.
    bool SawLeadingEcho() const { return leadingEcho_; }
    // Why the windows so far brought no answer: no reply, incomplete
    // reply, bad CRC, wrong unit ...
    Reason Failure() const;

private:
    enum class Judgement { No, More, Answer, Refusal, Echo };
    Judgement JudgeAt(std::size_t start, Reason* why) const;
    Judgement JudgeFrameAt(std::size_t start, Reason* why) const;
    void Note(Reason why);

    Request request_;
    std::vector<std::uint8_t> window_;
    std::size_t from_ = 0;  // offsets before it are judged
    std::size_t answerAt_ = 0;
    int exceptionCode_ = 0;
    bool echoDue_ = false;
    bool leadingEcho_ = false;
    Reason seen_ = Reason::NoReply;
};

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
