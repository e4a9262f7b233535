// tolvsdk-private.h - the I/O library's own types and the entry points its
// sources share.  Nothing here is part of the public surface (TolvSdk.h).
//
// Principles of operation
//   uart_Open turns "PORT,BAUD" into a device path and a checked baud rate
//   (connection.cpp, baud.cpp), opens and locks the terminal device and
//   saves its settings (serial_device.cpp), wraps it in a libmodbus RTU
//   context (port.cpp) and issues an opaque handle for it (handles.cpp).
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
//   OpenSerialDevice   open, lock, raw 8N1, flush; CloseSerialDevice undoes
//   OpenPort/ClosePort a serial device plus its Modbus context
//   IssueHandle/FindPort/RetireHandle   the handle table
//   LineRecordFor/LineLease             the line state of a device
//   LineReader/ReplyMatcher             bytes in, answers out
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
    // added by the link layer
    reply_owed,  // the call ran out of time waiting for a late reply owed to an earlier one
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
    enum class Verdict { none, answer, refusal };

    explicit ReplyMatcher(const Request& request);
    // A fresh window after a send: the bytes so far are dropped, and on a
    // line that echoes the first copy of the request is its echo.
    void Restart(bool echoExpected);
    // Takes the next bytes; an answer or a refusal as soon as it is
    // complete.  Later bytes are judged from where it ended.
    Verdict Take(const std::uint8_t* bytes, std::size_t length);
    // The answer's bytes (after Verdict::answer) and the refusal's
    // exception code (after Verdict::refusal).
    const std::uint8_t* Answer() const { return window_.data() + answerAt_; }
    int ExceptionCode() const { return exceptionCode_; }
    // The window started with a copy of the request.
    bool SawLeadingEcho() const { return leadingEcho_; }
    // Why the windows so far brought no answer: no reply, incomplete
    // reply, bad CRC, wrong unit ...
    Reason Failure() const;

private:
    enum class Judgement { no, more, answer, refusal, echo };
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
    Reason seen_ = Reason::no_reply;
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

}  // namespace tolv

#endif  // TOLVSDK_PRIVATE_H
