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
//   open (line_holders.cpp).  The port finds the record of what its line
//   owes (port.cpp, owed_replies.cpp) and gets an opaque handle
//   (handles.cpp), whose calls take turns.
//   The reads and the clear look the handle up, check their arguments and
//   run one Modbus exchange: the library builds and writes the request
//   and reads the line as time-stamped bytes (exchange.cpp,
//   line_reader.cpp); what the bytes mean is decided apart from any I/O
//   (exchange_rules.cpp): frames by silence, the judgement of each byte
//   against the request (reply_matcher.cpp), and what the line may still
//   carry after the call, late replies it owes, and whether it echoes,
//   kept per line (owed_replies.cpp).  Every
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
//   OpenPort/ClosePort a serial device plus its line's record
//   OpenHandle/TakeTurn/CloseHandle     the handle table, one call per port
//   OwedReplies, OwedRepliesOf          what a line owes, per line
//   LineReader                          time-stamped bytes from the line
//   ReplyMatcher, ExchangeRules         bytes in, verdicts out, no I/O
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

// "COMn:" with n from 1 to 99 written without a leading zero, the one rule
// for COM port names; *number is n (number may be null).
bool IsComName(std::string_view name, int* number);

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

// ---- A request and what the line owes (owed_replies.cpp) -----------------

// One request as it goes on the line, CRC included, and the length of the
// good reply it asks for.
struct Request {
    const char* operation = "";  // for the trace
    std::uint8_t bytes[map::kRequestLength] = {};
    int replyLength = 0;  // of a good reply, CRC included
};

// What a line may still carry beyond one call: the replies owed
// to attempts that were sent and not answered, when the line last carried
// a byte, and whether it echoes our requests.  One record per line for
// the life of the process, across close and open (OwedRepliesOf); it only
// keeps time, and reads no clock of its own.
//
// An attempt is sent, then answered or not.  While the call that sent it
// goes on, an answer to any of its attempts ends the oldest one still
// waiting.  When the call gives up, every attempt still unanswered is
// owed: a reply to it may come until the horizon (the last attempt's send
// plus timing::kReplyHorizon, or plus the lateness its replies showed and
// timing::kLatenessGuard, whichever is later), and no request may go out
// before it came or the horizon passed.
class OwedReplies {
public:
    // An attempt of `request` went out at `at`.  The first of a call
    // starts afresh: whatever an earlier call left owed is settled by then.
    void Sent(const Request& request, Clock::time_point at);
    // A reply to the oldest attempt still waiting came at `at`: while its
    // call goes on, it answers the call; after, it pays an owed reply, and
    // the replies still owed may be as late as it was.  False when no
    // attempt was waiting (a second answer to one attempt).
    bool Answered(Clock::time_point at);
    // The call that sent the attempts is over: the unanswered are owed.
    void GiveUp();
    // `now` has come: replies owed past their horizon are no longer waited for.
    void Expire(Clock::time_point now);

    // Replies are owed (after GiveUp, until they came or Expire).
    bool Owing() const { return !calling_ && waiting_ > 0; }
    int Waiting() const { return waiting_; }
    // Until when the owed replies may still come.
    Clock::time_point Horizon() const { return horizon_; }
    // The request the owed replies answer.
    const Request& OwedRequest() const { return request_; }
    // The earliest moment a request may go out, with the line silent for
    // `silence` after its last byte: past the horizon while owing.
    Clock::time_point FreeAt(Clock::duration silence) const;

    // The last byte the line carried (or the end of our last request).
    Clock::time_point lastByte{};
    // The line was seen to echo our requests (local echo).
    bool echoes = false;

private:
    Request request_;
    bool calling_ = false;        // a call's attempts are going out, not given up yet
    int waiting_ = 0;             // attempts sent and not answered
    Clock::time_point oldest_{};  // the send the next reply is measured from
    Clock::time_point lastSent_{};
    Clock::duration lateness_{};  // the latest a reply of this call came after its send
    Clock::time_point horizon_{};
};

// The record of a device's line, made on its first open and never freed.
// A line is its device number `line`, and for a pseudo-terminal also the
// devpts instance it is in (`filesystem`, 0 for other devices).  One port
// at a time uses a record, since a second open of the same line is refused
// (flock).
OwedReplies& OwedRepliesOf(dev_t filesystem, dev_t line);

// ---- A port: the serial device and its line's record (port.cpp) ---------

struct Port {
    std::string device;  // for the trace
    int baud = 0;
    SerialDevice line;
    // What the line may still carry, shared with later opens of it.
    OwedReplies* owed = nullptr;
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

// Reads the line as it comes, each chunk with its arrival time.  Every
// wait ends at the time it is given; a signal does not restart it.
class LineReader {
public:
    explicit LineReader(int fd);
    ~LineReader();  // puts the thread's timer slack back
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Waits until `until` for bytes.  Ok with *length 0 when none came, at
    // *at; line_error when the line hung up or failed.  *bytes stays valid
    // until the next call; *at is when they came, no later than `until`.
    Status Read(Clock::time_point until, const std::uint8_t** bytes, std::size_t* length,
                Clock::time_point* at);

private:
    int fd_;
    std::uint8_t chunk_[512];
    int savedSlack_;
};

// ---- Judging bytes against a request (reply_matcher.cpp) -----------------

// Finds a request's answer in the bytes one attempt's window brings: an
// exact copy of the request is skipped as the line's echo, a good reply
// or an exception reply of the right unit is found at whatever offset it
// starts, and everything else is kept only as the reason why nothing was.
// The bytes are judged one at a time, so the verdict does not depend on
// how they were handed over.
class ReplyMatcher {
public:
    enum class Verdict { None, Answer, Refusal };

    explicit ReplyMatcher(const Request& request);
    // A fresh window after a send: the bytes so far are dropped, and on a
    // line that echoes the first copy of the request is its echo.
    void Restart(bool echoExpected);
    // Takes the next bytes; an answer or a refusal as soon as it is
    // complete.  The bytes after it are judged from where it ended, on the
    // next call (Take(nullptr, 0) judges the ones already given).
    Verdict Take(const std::uint8_t* bytes, std::size_t length);
    // The answer's bytes (after Verdict::Answer) and the refusal's
    // exception code (after Verdict::Refusal).
    const std::uint8_t* Answer() const { return window_.data() + answerAt_; }
    int ExceptionCode() const { return exceptionCode_; }
    // The window started with a copy of the request.
    bool SawLeadingEcho() const { return leadingEcho_; }
    // The copy of the request that the last Take skipped as the echo, or
    // null when it skipped none.
    const std::uint8_t* SkippedEcho() const { return echoTaken_ ? echo_ : nullptr; }
    // Why the windows so far brought no answer: no reply, incomplete
    // reply, bad CRC, wrong unit ...
    Reason Failure() const;

private:
    enum class Judgement { No, More, Answer, Refusal, Echo };
    // An offset that waits for more bytes, and the count of judged bytes
    // at which it is judged again.
    struct Open {
        std::size_t start;
        std::size_t wake;
    };
    static Judgement More(std::size_t need, std::size_t* out);
    Verdict JudgeWindow();
    Judgement JudgeAt(std::size_t start, Reason* why, std::size_t* need) const;
    Judgement JudgeFrameAt(std::size_t start, Reason* why, std::size_t* need) const;
    void Note(Reason why);

    Request request_;
    std::vector<std::uint8_t> window_;
    std::vector<Open> open_;  // offsets that wait for more bytes, in order
    static constexpr std::size_t kNever = static_cast<std::size_t>(-1);
    std::size_t nextWake_ = kNever;  // the earliest wake in open_
    std::size_t judged_ = 0;         // the bytes judged so far
    std::size_t from_ = 0;           // offsets before it are judged for good
    std::size_t answerAt_ = 0;
    int exceptionCode_ = 0;
    bool echoDue_ = false;
    bool leadingEcho_ = false;
    bool echoTaken_ = false;
    std::uint8_t echo_[map::kRequestLength] = {};
    Reason seen_ = Reason::NoReply;
};

// ---- The exchange's decisions (exchange_rules.cpp) -----------------------

// What an exchange shows on its way: the frames the line carried (cut by
// silence) and the attempts that failed, for the trace; the echoes it
// skipped, for checks.
class ExchangeSink {
public:
    virtual void Frame(const std::uint8_t* bytes, std::size_t length) = 0;
    virtual void AttemptFailed(const Status& status, const char* note) = 0;
    virtual void EchoSkipped(const std::uint8_t* /*copy of the request*/) {}

protected:
    ~ExchangeSink() = default;
};

// One call's exchange as decisions on time-stamped bytes.  It reads no
// clock and touches no line: each event says when it happened, and each
// answer is the next step, to wait for bytes until a time, to send the
// request, or done with the call's status.  exchange.cpp does the waiting,
// reading and writing.
class ExchangeRules {
public:
    struct Step {
        enum class Kind { Wait, Send, Done };
        Kind kind = Kind::Wait;
        Clock::time_point until{};  // Wait: for bytes until then; Send: when it was decided
        Status status;              // Done
    };

    // `line` is the line's record, kept up to date as the call goes;
    // `silence` its frame silence; `end` the time no wait may pass.
    ExchangeRules(const Request& request, OwedReplies& line, Clock::duration silence, bool echoDeclared,
                  Clock::time_point end, ExchangeSink& sink);

    // The call starts at `now`.
    Step Begin(Clock::time_point now);
    // The request asked for by a Send step went out, its last byte at `at`.
    Step Sent(Clock::time_point at);
    // Bytes came, byte i at times[i] (in order, none before the step they
    // answer was given).  A byte later than the Wait step's time comes
    // after that wait ended; *taken is how many were used before the next
    // step is a Send (the rest come after it) or the call was done before
    // they came.
    Step Bytes(const std::uint8_t* bytes, const Clock::time_point* times, std::size_t length,
               std::size_t* taken);
    // The same for bytes that all came at `at`, as one read hands them over.
    Step Bytes(const std::uint8_t* bytes, std::size_t length, Clock::time_point at);
    // Nothing came until `now`, the Wait step's time or later.
    Step Quiet(Clock::time_point now);
    // The line failed under a wait or a send.
    Step Failed(const Status& status);
    // The call is over (after a Done step and the bytes that came with
    // it): the frame still open goes to the sink.
    void Close();

    // The answer, after a Done step that is Ok.
    const std::uint8_t* Answer() const { return answer_; }

private:
    enum class Phase { Free, Sending, Listening, Done };

    Step Byte(std::uint8_t byte, Clock::time_point at);
    void LineCarried(std::uint8_t byte, Clock::time_point at);
    void EndFrame();
    Clock::time_point QuietAt() const { return line_.lastByte + silence_; }
    Step CheckFree(Clock::time_point now);
    Step StartAttempt(Clock::time_point now);
    Step CheckListening(Clock::time_point now);
    Step Heard(ReplyMatcher::Verdict verdict, Clock::time_point now);
    void LearnEcho(ReplyMatcher::Verdict verdict);
    Step Wait(Clock::time_point until);
    Step Finish(const Status& status, Clock::time_point now);

    Request request_;
    OwedReplies& line_;
    Clock::duration silence_;
    bool echoDeclared_;
    Clock::time_point end_;
    ExchangeSink& sink_;

    Phase phase_ = Phase::Free;
    Step step_;
    Clock::time_point doneAt_{};
    ReplyMatcher owed_;
    ReplyMatcher matcher_;
    Status failure_ = Status::Fail(Reason::NoReply);
    int retriesLeft_ = timing::kRetries;
    bool sentAny_ = false;
    bool pausing_ = false;  // listening out a busy module's pause, not a window
    Clock::time_point listenUntil_{};
    // Written before they are read; left uninitialized, since an exchange
    // is made for every call.
    std::uint8_t frame_[256];  // the longest RTU frame
    std::size_t frameLength_ = 0;
    std::uint8_t answer_[map::ReadReplyLength(map::kMaxChannels)];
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
