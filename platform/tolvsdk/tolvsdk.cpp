// tolvsdk.cpp - the operations of TolvSdk.h.
//
// Each one sets its one deadline as it starts, checks its arguments in the
// order they are declared, waits for its turn on the port (handles.cpp)
// and touches the line only when all of that is good; uart_Open claimed
// the line for this process before it handed out the handle.  A failure
// shows in the result (INVALID_HANDLE_VALUE, false); its reason goes to the
// trace and becomes the calling thread's last reason (tolv_GetLastReason)
// when it is the first since the thread's latest uart_Open.
//
// Principles of operation
//   uart_Open turns "PORT,BAUD" into where the line ends and a checked baud
//   rate (connection.cpp, baud.cpp) and opens the line through its
//   transport (line.h): a server on the network is connected to within
//   the call's bound (tcp_line.cpp, rfc2217_line.cpp, modbus_tcp_line.cpp)
//   and claims nothing; a local device is claimed in the calling thread
//   before anything is sent on it (local_line.cpp): the path must be a serial line before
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
//   ParseConnection    connection string -> where the line ends and baud
//   ParseLineUrl       socket://, rfc2217://, modbus-tcp:// -> host and port
//   MapComName         COMn: -> its line (TOLV_COMn, the ports files)
//   ResolveHost        host name -> addresses, within the call's deadline
//   BaudSpeed          baud rate -> termios speed, for the allowed rates
//   FindNode, CheckSerialDevice  the path's node, and is it a serial line? (opens nothing)
//   TakeUucpLock, FindLineHolder, FindLockHolder  other users of a line
//   OpenSerialDevice   the claim: checks, lock, raw 8N1, flush; a SerialDevice undoes it when destroyed
//   OpenLine           the line a port names: local, raw TCP, RFC 2217, Modbus TCP
//   ConnectTcp         a network line's connection, within the open's bound
//   telnet::Decoder, mbap::Reassembler  the network framings, no I/O
//   OpenPort           a line plus its record; destroying the Port closes it
//   ReadSmallFile*, ReadProcessStat, CommandNameOf  small files of /proc, /sys and the lock directory
//   OpenHandle/TakeTurn/CloseHandle     the handle table, one call per port
//   OwedReplies, OwedRepliesOf          what a line owes, per line
//   LineReader, WriteAll                time-stamped bytes from a descriptor, writes in time
//   ReplyMatcher, ExchangeRules         bytes in, verdicts out, no I/O
//   OperatorReason, *LastReason         the reason an operator reads
//   ReadInputBits/ClearLatches          one checked exchange each
//   Trace*             diagnostics, to the file TOLV_TRACE named at open
//
// Each unit declares what it offers in a header named for it (reasons.h,
// serial_device.h, exchange_rules.h ...); nothing there is public.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <tolvsdk/module_map.h>

#include "channel_probe.h"
#include "clock.h"
#include "connection.h"
#include "exchange.h"
#include "handles.h"
#include "last_reason.h"
#include "port.h"
#include "port_map.h"
#include "reasons.h"
#include "reply_window.h"
#include "trace.h"

namespace {

using tolv::Place;
using tolv::Reason;
using tolv::Status;

const char kOpen[] = "uart_Open";
const char kClose[] = "uart_Close";
const char kReadDI[] = "tolv_ReadDI";
const char kReadDILatch[] = "tolv_ReadDILatch";
const char kClearDILatch[] = "tolv_ClearDILatch";
const char kGetLineStats[] = "tolv_GetLineStats";
const char kSetReplyWait[] = "tolv_SetReplyWait";
const char kProbeDIChannels[] = "tolv_ProbeDIChannels";
const char kGetPortMap[] = "tolv_GetPortMap";

static_assert(TOLV_LONGEST_REPLY_WAIT == tolv::kLongestTurnaroundMs, "TolvSdk.h names the longest wait");

Status CheckUnit(int address, int* unit) {
    if (address < tolv::map::kFirstUnit || address > tolv::map::kLastUnit)
        return Status::Fail(Reason::BadUnit);
    *unit = address;
    return Status::Ok();
}

// A read names its module by a selector: the address with
// REMOTE_MODULE_BIT set.  A plain address is refused, so that a caller
// mixing the two up is told so instead of reading some other module.
Status UnitFromSelector(int selector, int* unit) {
    if ((selector & REMOTE_MODULE_BIT) == 0) return Status::Fail(Reason::NotASelector);
    return CheckUnit(selector & ~REMOTE_MODULE_BIT, unit);
}

Status CheckChannels(int channels) {
    if (channels < tolv::map::kMinChannels || channels > tolv::map::kMaxChannels)
        return Status::Fail(Reason::BadChannels);
    return Status::Ok();
}

Status LatchBlock(int kind, std::uint16_t* block) {
    if (kind == DI_LATCH_HIGH)
        *block = tolv::map::kHighLatch;
    else if (kind == DI_LATCH_LOW)
        *block = tolv::map::kLowLatch;
    else
        return Status::Fail(Reason::BadKind);
    return Status::Ok();
}

// Keeps the reason for the operator when it is the thread's first since
// its latest uart_Open.
void KeepReason(const Place& place, const Status& status) {
    if (tolv::LastReason().empty()) tolv::KeepLastReason(tolv::OperatorReason(place, status));
}

bool Failed(const Place& place, const Status& status) {
    tolv::TraceFailure(place.traceFile, place.device, place.operation, status);
    KeepReason(place, status);
    return false;
}

// The first `length` bytes of `text`, and a NUL after them.
void CopyTerminated(const std::string& text, std::size_t length, char* out) {
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

Place PlaceOf(const char* operation, const tolv::PortTurn* turn, int unit) {
    Place place;
    place.operation = operation;
    place.unit = unit;
    if (turn != nullptr) {
        const tolv::Port& port = turn->port();
        place.device = port.device;
        place.port = port.portName;
        place.baud = port.baud;
        place.traceFile = port.traceFile;
    } else {
        place.traceFile = tolv::TraceFileFromEnvironment();
    }
    return place;
}

// The two reads differ only in the block of discrete inputs they read.
bool ReadBlock(const char* operation, tolv::PortTurn& turn, int unit, int channels, std::uint16_t block,
               tolv::Clock::time_point deadline, DWORD* value) {
    std::uint32_t bits = 0;
    Status status = tolv::ReadInputBits(turn.port(), unit, block, channels, deadline, &bits);
    if (!status.ok()) return Failed(PlaceOf(operation, &turn, unit), status);
    *value = bits;
    return true;
}

// No C++ exception crosses the C interface: an operation that throws
// (std::bad_alloc where memory runs out, for one) fails as a call, with
// its reason, and whatever it had made is undone by its owners'
// destructors on the way out.
Status StatusOfException() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return Status::FromErrno(Reason::OutOfMemory, ENOMEM);
    } catch (...) {
        return Status::Fail(Reason::InternalError);
    }
}

template <typename Result, typename Body>
Result Guarded(const char* operation, Result failed, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        Status status = StatusOfException();
        try {
            Failed(PlaceOf(operation, nullptr, 0), status);
        } catch (...) {
            // Nothing left to report it with.
        }
        return failed;
    }
}

HANDLE Open(const char* connection) {
    const tolv::Clock::time_point deadline = tolv::CallDeadline();
    tolv::ForgetLastReason();
    const std::string traceFile = tolv::TraceFileFromEnvironment();
    tolv::Connection link;
    HANDLE handle = INVALID_HANDLE_VALUE;
    Status status = tolv::ParseConnection(connection, &link);
    std::string note;
    if (status.ok()) status = tolv::OpenHandle(link, deadline, &handle, &note);
    const std::string name = tolv::PortLineName(link);
    const std::string traced = !name.empty() ? name : connection != nullptr ? connection : "";
    if (!status.ok()) {
        tolv::TraceOpen(traceFile, traced, link.baudText, status);
        Place place;
        place.operation = kOpen;
        place.connection = connection != nullptr ? connection : "";
        place.port = link.port;
        place.baudText = link.baudText;
        place.device = tolv::PortLineName(link);
        place.line = link.line;
        place.origin = link.target.origin;
        place.baud = link.baud;
        KeepReason(place, status);
        return INVALID_HANDLE_VALUE;
    }
    tolv::TraceOpen(traceFile, traced, link.baudText, status, note.empty() ? nullptr : note.c_str());
    return handle;
}

BOOL Close(HANDLE handle) {
    if (!tolv::CloseHandle(handle, tolv::CallDeadline())) {
        Failed(PlaceOf(kClose, nullptr, 0), Status::Fail(Reason::BadHandle));
        return FALSE;
    }
    return TRUE;
}

bool ReadDI(HANDLE handle, int selector, int channels, DWORD* value) {
    const tolv::Clock::time_point deadline = tolv::CallDeadline();
    tolv::PortTurn turn;
    int unit = 0;
    Status status = tolv::TakeTurn(handle, deadline, &turn);
    if (!status.ok()) return Failed(PlaceOf(kReadDI, nullptr, 0), status);
    status = UnitFromSelector(selector, &unit);
    if (status.ok()) status = CheckChannels(channels);
    if (status.ok() && value == nullptr) status = Status::Fail(Reason::NoValueWord);
    if (!status.ok()) return Failed(PlaceOf(kReadDI, &turn, 0), status);
    return ReadBlock(kReadDI, turn, unit, channels, tolv::map::kPresentInputs, deadline, value);
}

bool ReadDILatch(HANDLE handle, int selector, int channels, int kind, DWORD* value) {
    const tolv::Clock::time_point deadline = tolv::CallDeadline();
    tolv::PortTurn turn;
    int unit = 0;
    std::uint16_t block = 0;
    Status status = tolv::TakeTurn(handle, deadline, &turn);
    if (!status.ok()) return Failed(PlaceOf(kReadDILatch, nullptr, 0), status);
    status = UnitFromSelector(selector, &unit);
    if (status.ok()) status = CheckChannels(channels);
    if (status.ok()) status = LatchBlock(kind, &block);
    if (status.ok() && value == nullptr) status = Status::Fail(Reason::NoValueWord);
    if (!status.ok()) return Failed(PlaceOf(kReadDILatch, &turn, 0), status);
    return ReadBlock(kReadDILatch, turn, unit, channels, block, deadline, value);
}

bool ClearDILatch(HANDLE handle, int address) {
    const tolv::Clock::time_point deadline = tolv::CallDeadline();
    tolv::PortTurn turn;
    int unit = 0;
    Status status = tolv::TakeTurn(handle, deadline, &turn);
    if (!status.ok()) return Failed(PlaceOf(kClearDILatch, nullptr, 0), status);
    status = CheckUnit(address, &unit);
    if (!status.ok()) return Failed(PlaceOf(kClearDILatch, &turn, 0), status);
    status = tolv::ClearLatches(turn.port(), unit, deadline);
    if (!status.ok()) return Failed(PlaceOf(kClearDILatch, &turn, unit), status);
    return true;
}

bool GetLineStats(HANDLE handle, TOLV_LINE_STATS* stats) {
    tolv::PortTurn turn;
    Status status = tolv::TakeTurn(handle, tolv::CallDeadline(), &turn);
    if (!status.ok()) return Failed(PlaceOf(kGetLineStats, nullptr, 0), status);
    if (stats == nullptr || stats->size < 2 * sizeof(DWORD))
        return Failed(PlaceOf(kGetLineStats, &turn, 0), Status::Fail(Reason::BadStatsSize));
    turn.port().stats.Fill(stats);
    return true;
}

bool SetReplyWait(HANDLE handle, int milliseconds) {
    tolv::PortTurn turn;
    Status status = tolv::TakeTurn(handle, tolv::CallDeadline(), &turn);
    if (!status.ok()) return Failed(PlaceOf(kSetReplyWait, nullptr, 0), status);
    if (milliseconds < 0 || milliseconds > tolv::kLongestTurnaroundMs)
        return Failed(PlaceOf(kSetReplyWait, &turn, 0), Status::Fail(Reason::BadReplyWait));
    tolv::Port& port = turn.port();
    port.replyWindow = milliseconds == 0
                           ? tolv::ReplyWindow{}
                           : tolv::SearchWindow(port.baud, std::chrono::milliseconds(milliseconds));
    return true;
}

bool ProbeDIChannels(HANDLE handle, int selector, int* channels) {
    const tolv::Clock::time_point deadline = tolv::CallDeadline();
    tolv::PortTurn turn;
    int unit = 0;
    Status status = tolv::TakeTurn(handle, deadline, &turn);
    if (!status.ok()) return Failed(PlaceOf(kProbeDIChannels, nullptr, 0), status);
    status = UnitFromSelector(selector, &unit);
    if (status.ok() && channels == nullptr) status = Status::Fail(Reason::NoValueWord);
    if (!status.ok()) return Failed(PlaceOf(kProbeDIChannels, &turn, 0), status);
    int found = 0;
    status = tolv::ProbeChannels(turn.port(), unit, deadline, &found);
    if (!status.ok()) return Failed(PlaceOf(kProbeDIChannels, &turn, unit), status);
    *channels = found;
    return true;
}

// The map as tolv_GetPortMap writes it: whole lines only, cut after the
// last one that fits.
int GetPortMap(char* text, int capacity) {
    tolv::ForgetLastReason();
    std::vector<tolv::MapEntry> entries;
    Place place;
    place.operation = kGetPortMap;
    Status status = tolv::ListPortMap(&entries, &place.origin, &place.line);
    if (!status.ok()) {
        Failed(place, status);
        return -1;
    }
    std::string map;
    for (const tolv::MapEntry& entry : entries)
        map += "COM" + std::to_string(entry.number) + ":\t" + entry.line + "\t" + entry.origin + "\n";
    if (text != nullptr && capacity > 0) {
        std::size_t length = std::min(map.size(), static_cast<std::size_t>(capacity - 1));
        if (length < map.size()) {
            const std::size_t lastEnd = length == 0 ? std::string::npos : map.rfind('\n', length - 1);
            length = lastEnd == std::string::npos ? 0 : lastEnd + 1;
        }
        CopyTerminated(map, length, text);
    }
    return static_cast<int>(map.size());
}

}  // namespace

extern "C" HANDLE uart_Open(const char* connection) {
    return Guarded(kOpen, INVALID_HANDLE_VALUE, [&] { return Open(connection); });
}

extern "C" BOOL uart_Close(HANDLE handle) {
    return Guarded(kClose, BOOL{FALSE}, [&] { return Close(handle); });
}

extern "C" bool tolv_ReadDI(HANDLE handle, int selector, int channels, DWORD* value) {
    return Guarded(kReadDI, false, [&] { return ReadDI(handle, selector, channels, value); });
}

extern "C" bool tolv_ReadDILatch(HANDLE handle, int selector, int channels, int kind, DWORD* value) {
    return Guarded(kReadDILatch, false, [&] { return ReadDILatch(handle, selector, channels, kind, value); });
}

extern "C" bool tolv_ClearDILatch(HANDLE handle, int address) {
    return Guarded(kClearDILatch, false, [&] { return ClearDILatch(handle, address); });
}

// Cut to `capacity - 1` bytes, never inside a UTF-8 sequence.
extern "C" int tolv_GetLastReason(char* text, int capacity) {  // throws nothing
    const std::string& reason = tolv::LastReason();
    if (text != nullptr && capacity > 0) {
        std::size_t length = std::min(reason.size(), static_cast<std::size_t>(capacity - 1));
        while (length > 0 && length < reason.size() &&
               (static_cast<unsigned char>(reason[length]) & 0xC0) == 0x80)
            --length;
        CopyTerminated(reason, length, text);
    }
    return static_cast<int>(reason.size());
}

extern "C" void tolv_ForgetLastReason(void) {  // throws nothing
    tolv::ForgetLastReason();
}

extern "C" bool tolv_GetLineStats(HANDLE handle, TOLV_LINE_STATS* stats) {
    return Guarded(kGetLineStats, false, [&] { return GetLineStats(handle, stats); });
}

extern "C" bool tolv_SetReplyWait(HANDLE handle, int milliseconds) {
    return Guarded(kSetReplyWait, false, [&] { return SetReplyWait(handle, milliseconds); });
}

extern "C" bool tolv_ProbeDIChannels(HANDLE handle, int selector, int* channels) {
    return Guarded(kProbeDIChannels, false, [&] { return ProbeDIChannels(handle, selector, channels); });
}

extern "C" int tolv_GetPortMap(char* text, int capacity) {
    return Guarded(kGetPortMap, -1, [&] { return GetPortMap(text, capacity); });
}
