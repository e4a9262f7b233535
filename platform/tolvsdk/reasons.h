// reasons.h - failures as values: why an operation failed, and the reason an
// operator reads.
#ifndef TOLVSDK_REASONS_H
#define TOLVSDK_REASONS_H

#include <sys/types.h>

#include <string>

namespace tolv {

// Why an operation failed.  Each has a text for the trace; the table in
// reasons.cpp also marks the ones that carry an errno.
enum class Reason {
    Ok,
    // uart_Open
    BadConnection,
    BadPortName,
    UnknownBaud,
    BadHost,
    BadTcpPort,
    // the ports files that map COM names
    BadPortsLine,
    PortMappedTwice,
    PortsFileWritable,
    PortsFileOwner,
    PortsFileNotRegular,
    PortsFileUnreadable,
    NoSuchDevice,
    PermissionDenied,
    PortBusy,
    NotATerminal,
    TooManyFiles,
    SettingsRefused,
    OpenFailed,
    // the name of a network line's host
    NameNotFound,
    NameLookupTimeout,
    NameLookupFailed,
    // arguments of the reads and the clear
    BadHandle,
    NotASelector,
    BadUnit,
    BadChannels,
    BadKind,
    NoValueWord,
    BadStatsSize,
    BadReplyWait,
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
    // a line over the network
    ConnectionRefused,
    NoAnswer,  // nothing came back to the connection by the deadline
    ConnectFailed,
    ServerClosed,
    ServerInUse,          // the server serves another client; its words in Status::said
    LineSettingsRefused,  // the device server did not take the far line's settings; which in said
    NotModbusTcp,         // a reply that is not Modbus TCP (protocol id, length)
    ForeignTransaction,   // a gateway that answers with transaction ids of its own
    // the library itself
    OutOfMemory,
    InternalError,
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
    int error = 0;       // errno, for the reasons that come from the system
    int exception = 0;   // the module's exception code, for Reason::Exception
    Holder holder;       // for Reason::PortBusy
    char said[64] = {};  // ServerInUse: what the server said; LineSettingsRefused: which setting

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
    static Status WithText(Reason reason, const std::string& text) {
        Status status;
        status.reason = reason;
        text.copy(status.said, sizeof status.said - 1);
        return status;
    }
    static Status InUse(const std::string& said) { return WithText(Reason::ServerInUse, said); }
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
    std::string line;            // the line as its name or mapping wrote it (Connection::line)
    std::string origin;          // where a COM name's mapping came from (LineTarget::origin)
    int unit = 0;                // the module of an exchange; 0 for none
    int baud = 0;
    std::string traceFile;  // where the failure is traced: the port's, or the environment's now
};
// The reason as an operator reads it: "COM1: /dev/ttyUSB0: permission
// denied (is the user in group dialout?)", "unit 5: no reply at 9600 baud".
std::string OperatorReason(const Place& place, const Status& status);

}  // namespace tolv

#endif  // TOLVSDK_REASONS_H
