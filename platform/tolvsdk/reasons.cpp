// reasons.cpp - the texts of the failure reasons, kept as data, and the
// reason as the operator reads it.
//
// One row per Reason, in the enum's order: the text the trace shows and
// whether the reason comes from the system, in which case the errno's own
// text follows it, unless it would only say the same again.
//
// The operator's text says where the failure happened, by what the reason
// concerns:
//   the connection string   bad port name "/dev/ttyU": write names ...
//   the device              COM1: /dev/ttyUSB0: permission denied (is the
//                           user in group dialout?)  (the port as written
//                           is left out when it is just the name under /dev)
//   the module              unit 5: no reply at 9600 baud
//   the call itself         tolv_ReadDI: bad channel count
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <tolvsdk/module_map.h>

#include "reasons.h"

#include "connection.h"

namespace tolv {
namespace {

// Each row repeats its own Reason so that InEnumOrder can compare it with the row's position at
// compile time. RowOf goes by position and does not search for the reason.
struct ReasonRow {
    Reason reason;
    const char* text;
    // True lets Describe add the errno's text after this row's. With false a Status may still
    // carry an errno, but Describe leaves it out.
    bool fromErrno;
};

// A new reason needs its row here at the enum's position, and a case in ScopeOf unless it concerns
// the module. The texts are lower-case fragments without a full stop, since a prefix such as "unit
// 5: " goes before them and an errno text or a baud rate may follow.
constexpr ReasonRow kReasons[] = {
    {Reason::Ok, "ok", false},
    {Reason::BadConnection, "bad connection string", false},
    {Reason::BadPortName, "bad port name", false},
    {Reason::UnknownBaud, "unknown baud rate", false},
    {Reason::BadHost, "bad host", false},
    {Reason::BadTcpPort, "bad TCP port", false},
    {Reason::BadPortsLine, "bad line", false},
    {Reason::PortMappedTwice, "port mapped twice", false},
    {Reason::PortsFileWritable, "others may write the ports file", false},
    {Reason::PortsFileOwner, "the ports file is owned by another user", false},
    {Reason::PortsFileNotRegular, "the ports file is not a regular file", false},
    {Reason::PortsFileUnreadable, "cannot read the ports file", true},
    {Reason::NoSuchDevice, "no such device", true},
    {Reason::PermissionDenied, "permission denied", true},
    {Reason::PortBusy, "port busy", true},
    {Reason::NotATerminal, "not a terminal", false},
    {Reason::TooManyFiles, "too many open files", false},
    {Reason::SettingsRefused, "line settings refused", true},
    {Reason::OpenFailed, "cannot open", true},
    {Reason::NameNotFound, "name not found", false},
    {Reason::NameLookupTimeout, "the name lookup did not finish in time", false},
    {Reason::NameLookupFailed, "name lookup failed", false},
    {Reason::BadHandle, "bad handle", false},
    {Reason::NotASelector, "not a module selector", false},
    {Reason::BadUnit, "bad unit", false},
    {Reason::BadChannels, "bad channel count", false},
    {Reason::BadKind, "bad latch kind", false},
    {Reason::NoValueWord, "no value word", false},
    {Reason::BadStatsSize, "bad statistics record", false},
    {Reason::BadReplyWait, "bad reply wait", false},
    {Reason::NoReply, "no reply", false},
    {Reason::IncompleteReply, "incomplete reply", false},
    {Reason::BadCrc, "bad CRC", false},
    {Reason::WrongUnit, "wrong unit", false},
    {Reason::BadLength, "bad length", false},
    {Reason::EchoMismatch, "echo mismatch", false},
    {Reason::Exception, "exception", false},
    {Reason::LineQuietTimeout, "line does not fall silent", false},
    {Reason::LineError, "line error", true},
    {Reason::ReplyOwed, "a late reply to an earlier request is still due", false},
    {Reason::NotASerialDevice, "not a serial terminal device", false},
    {Reason::SystemConsole, "the system console, not a free serial line", false},
    {Reason::OwnTerminal, "this program's own terminal, not a free serial line", false},
    {Reason::DeviceChanged, "the device changed while it was opened", false},
    {Reason::ClaimUnchecked, "could not check in time that no other program has the port open", false},
    {Reason::PortInUse, "another call on this port did not finish in time", false},
    {Reason::ConnectionRefused, "connection refused", false},
    {Reason::NoAnswer, "no answer to the connection", false},
    {Reason::ConnectFailed, "cannot connect", true},
    {Reason::ServerClosed, "the server closed the connection", false},
    {Reason::ServerInUse, "the server is in use by another client", false},
    {Reason::LineSettingsRefused, "the device server refused the line settings", false},
    {Reason::NotModbusTcp, "not a Modbus TCP reply", false},
    {Reason::ForeignTransaction, "the gateway answers with transaction ids of its own", false},
    {Reason::OutOfMemory, "out of memory", false},
    {Reason::InternalError, "internal error", false},
};

// The count is taken from InternalError, so that enumerator has to stay last. One added after it
// would pass this check without a row, and RowOf would then index past the table.
static_assert(sizeof kReasons / sizeof kReasons[0] == static_cast<std::size_t>(Reason::InternalError) + 1,
              "one row per reason");

// Swapping two rows, say BadHost and BadTcpPort, keeps the count right but would give each reason
// the other's text. This catches it while compiling: the row at index i must hold the reason whose
// value is i.
constexpr bool InEnumOrder() {
    for (std::size_t i = 0; i < sizeof kReasons / sizeof kReasons[0]; ++i)
        if (kReasons[i].reason != static_cast<Reason>(i)) return false;
    return true;
}
static_assert(InEnumOrder(), "rows in the enum's order");

// The index is not checked, so `reason` must be a real enumerator. The two assertions above make
// every value from Ok to InternalError land on its own row.
constexpr const ReasonRow& RowOf(Reason reason) {
    return kReasons[static_cast<std::size_t>(reason)];
}

// The errnos whose text would only say the reason again ("no such
// device: No such file or directory"): a reason says a thing once.
struct SaidAlready {
    Reason reason;
    int error;
};

// Only these exact pairs are silenced. PermissionDenied with EACCES reads "permission denied",
// while with EPERM it keeps the system's text: "permission denied: Operation not permitted".
constexpr SaidAlready kSaidAlready[] = {
    {Reason::NoSuchDevice, ENOENT},
    {Reason::NoSuchDevice, ENODEV},
    {Reason::PermissionDenied, EACCES},
};

bool ErrnoAddsNothing(const Status& status) {
    for (const SaidAlready& said : kSaidAlready)
        if (said.reason == status.reason && said.error == status.error) return true;
    return false;
}

// The standard Modbus exception codes.
struct ExceptionRow {
    int code;
    const char* name;
};

// The codes have gaps at 7 and 9, so ExceptionName searches for the code and does not use it as an
// index.
constexpr ExceptionRow kExceptions[] = {
    {1, "illegal function"},
    {2, "illegal data address"},
    {3, "illegal data value"},
    {4, "server device failure"},
    {5, "acknowledge"},
    {6, "server device busy"},
    {8, "memory parity error"},
    {10, "gateway path unavailable"},
    {11, "gateway target device failed to respond"},
};

}  // namespace

// The result is a string literal, never null, so callers may append it directly and must not free
// it. A code without a row, such as 7, gives "unknown exception".
const char* ExceptionName(int code) {
    for (const ExceptionRow& row : kExceptions)
        if (row.code == code) return row.name;
    return "unknown exception";
}

namespace {

// Who holds a busy line, as far as the library could tell.
std::string BusyText(const Status& status) {
    // Describe comes here before it looks at the errno, so the errno is not printed as strerror
    // has it, although the PortBusy row is marked as coming from the system. It serves as a clue
    // to how the line is held.
    std::string text = RowOf(Reason::PortBusy).text;
    // A known holder wins over whatever the errno suggests. Pid 812 named mbpoll gives "port busy
    // (held by pid 812, mbpoll)", and without a name "port busy (held by pid 812)". Pid 0 means
    // that no holder was found.
    if (status.holder.pid != 0) {
        text += " (held by pid " + std::to_string(status.holder.pid);
        if (status.holder.name[0] != '\0') text += std::string(", ") + status.holder.name;
        return text + ")";
    }
    // Opening a terminal that another process has put in exclusive mode (TIOCEXCL) fails with
    // EBUSY.
    if (status.error == EBUSY)
        return text + " (in exclusive use by another program, which could not be seen)";
    // A non-blocking flock on a file that is already locked fails with EWOULDBLOCK.
    if (status.error == EWOULDBLOCK) return text + " (locked by another program)";
    if (status.error == EEXIST) return text + " (named in a UUCP lock file)";
    // Any other errno ends here, 0 included, so the text claims nothing about how the port is
    // held.
    return text + " (held by another program)";
}

// What a reason concerns. OperatorReason picks the function that builds the text by it, and so
// which fields of Place are read.
enum class Scope { Connection, Device, Call, Module };

// The scope decides what the operator's text starts with. The row's own wording plays no part in
// it.
Scope ScopeOf(Reason reason) {
    switch (reason) {
        case Reason::BadConnection:
        case Reason::BadPortName:
        case Reason::UnknownBaud:
        case Reason::BadHost:
        case Reason::BadTcpPort:
        case Reason::BadPortsLine:
        case Reason::PortMappedTwice:
        case Reason::PortsFileWritable:
        case Reason::PortsFileOwner:
        case Reason::PortsFileNotRegular:
        case Reason::PortsFileUnreadable:
            return Scope::Connection;
        case Reason::NoSuchDevice:
        case Reason::PermissionDenied:
        case Reason::PortBusy:
        case Reason::NotATerminal:
        case Reason::TooManyFiles:
        case Reason::SettingsRefused:
        case Reason::OpenFailed:
        // Failures to reach a network server count as the device's: for a network line, the line
        // as written stands where a device path would.
        case Reason::NameNotFound:
        case Reason::NameLookupTimeout:
        case Reason::NameLookupFailed:
        case Reason::NotASerialDevice:
        case Reason::SystemConsole:
        case Reason::OwnTerminal:
        case Reason::DeviceChanged:
        case Reason::ClaimUnchecked:
        case Reason::ConnectionRefused:
        case Reason::NoAnswer:
        case Reason::ConnectFailed:
        case Reason::ServerClosed:
        case Reason::ServerInUse:
        case Reason::LineSettingsRefused:
            return Scope::Device;
        case Reason::Ok:
        case Reason::BadHandle:
        case Reason::NotASelector:
        case Reason::BadUnit:
        case Reason::BadChannels:
        case Reason::BadKind:
        case Reason::NoValueWord:
        case Reason::BadStatsSize:
        case Reason::BadReplyWait:
        // This is about calls competing for one port, so the text names the call that gave up and
        // not the device.
        case Reason::PortInUse:
        case Reason::OutOfMemory:
        case Reason::InternalError:
            return Scope::Call;
        // What remains concerns the exchange with a module: NoReply, BadCrc, Exception, ReplyOwed
        // and the like. Because of this default the compiler does not warn of a Reason without a
        // case; a new one is silently treated as a module's.
        default:
            return Scope::Module;
    }
}

// The group that may use the device, for the hint; dialout when it has
// none with a name.
std::string DeviceGroup(const std::string& device) {
    // stat follows symbolic links, so a name under /dev/serial/by-id gives the group of the device
    // it points to. A name that is no file, such as a URL, falls through to dialout.
    struct stat info {};
    if (!device.empty() && stat(device.c_str(), &info) == 0) {
        group entry{}, *found = nullptr;
        // getgrgid_r puts the group's strings in this buffer, and gr_name points into it.
        // Returning std::string copies the name before the buffer is freed. An entry too big for
        // the buffer makes the call fail, which ends in dialout.
        std::vector<char> buffer(4096);
        // A group id without an entry is no error: the call returns 0 and leaves `found` null, so
        // both are tested. Group 0 is passed over too, so the hint never tells the user to join
        // root's group.
        if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            info.st_gid != 0)
            return found->gr_name;
    }
    return "dialout";
}

// "COM1: " and "ttyUSB0: ": a port name that ends in its own colon gets
// no second one.
std::string Lead(const std::string& port) {
    // "COM1:" becomes "COM1: " and "ttyUSB0" becomes "ttyUSB0: ". The test for an empty port must
    // come first, as back() is undefined on an empty string.
    return port + (!port.empty() && port.back() == ':' ? " " : ": ");
}

constexpr char kUrlForms[] = "socket://HOST:PORT, rfc2217://HOST:PORT, modbus-tcp://HOST[:PORT]";

// A mapping's origin is a variable ("TOLV_COM3") or a ports file's line
// ("/etc/tolvsdk/ports:4"); both are absolute names.
bool FromFile(const std::string& origin) {
    return !origin.empty() && origin[0] == '/';
}

// Where the refused text was written: nowhere but in the connection
// string, in the port's variable, or on a line of a ports file (which
// need not be the port's own line).
std::string Source(const Place& place) {
    // The port is not named here, because a ports file is refused for any bad line in it, perhaps
    // one that maps another COM name.
    if (FromFile(place.origin)) return place.origin + ": ";
    // Port "COM3:" mapped by its variable gives "COM3: TOLV_COM3: ".
    if (!place.origin.empty()) return Lead(place.port) + place.origin + ": ";
    return "";
}

std::string PortNameText(const Place& place) {
    // With an origin, the bad text is the mapping's target, not the port, so place.line is quoted.
    // Port "COM3:", origin TOLV_COM3 and line ttyUSB0 give: COM3: TOLV_COM3: bad port name
    // "ttyUSB0", then the forms a mapping may take.
    if (!place.origin.empty())
        return Source(place) + "bad port name \"" + place.line +
               "\": write an absolute device path or a URL (" + kUrlForms + ")";
    // An absolute path is a valid mapping target but not a valid port name, so the advice here
    // differs from the one above.
    if (!place.port.empty() && place.port[0] == '/')
        return "bad port name \"" + place.port +
               "\": write names under /dev without /dev/ (ttyUSB0), longer paths through COMn: and "
               "TOLV_COMn";
    return "bad port name \"" + place.port +
           "\": write COMn:, a device name under /dev (ttyUSB0) or a URL (" + kUrlForms + ")";
}

// A refused ports file: `line` names the file or the directory at fault.
std::string PortsFileText(const Place& place, const Status& status) {
    const std::string refused = place.origin + ": refused: ";
    // ReadPortsFile reports the file as the origin, and as the text either the same path or the
    // directory at fault. Equal strings therefore mean the file itself. Otherwise the directory is
    // named: "/etc/tolvsdk/ports: refused: others may write /etc/tolvsdk (chmod go-w
    // /etc/tolvsdk)".
    const std::string it = place.line == place.origin ? "it" : place.line;
    switch (status.reason) {
        case Reason::PortsFileWritable:
            return refused + "others may write " + it + " (chmod go-w " + place.line + ")";
        case Reason::PortsFileOwner:
            return refused + (place.line == place.origin ? "the file" : place.line) +
                   " is owned by neither this user nor root";
        case Reason::PortsFileNotRegular:
            return refused + "not a regular file";
        default:
            // PortsFileUnreadable needs the errno to be of use, which Describe adds. A file over
            // the size limit reads "/etc/tolvsdk/ports: cannot read the ports file: File too
            // large".
            return place.origin + ": " + Describe(status);
    }
}

std::string ConnectionText(const Place& place, const Status& status) {
    switch (status.reason) {
        case Reason::BadPortName:
            return PortNameText(place);
        case Reason::UnknownBaud:
            return Lead(place.port) + "unknown baud rate \"" + place.baudText + "\"";
        case Reason::BadHost:
            return Source(place) + "bad host in \"" + place.line +
                   "\": write a host name, an IPv4 address or an IPv6 address in brackets ([::1])";
        case Reason::BadTcpPort:
            return Source(place) + "bad TCP port in \"" + place.line +
                   "\": write HOST:PORT with PORT from 1 to 65535 (modbus-tcp:// alone may leave it out, for "
                   "502)";
        case Reason::BadPortsLine:
            // A line reported by ReadPortsFile has already been cut to 60 characters, with
            // unprintable bytes turned into '?', so it can be quoted here as it is.
            return place.origin + ": bad line \"" + place.line +
                   "\": write COMn: TARGET, one a line (COM3: socket://plc-3:4001)";
        case Reason::PortMappedTwice:
            // For this reason ReadPortsFile reports the COM name and not the whole line, and the
            // origin is the line of the second mapping.
            return place.origin + ": " + place.line + " is mapped a second time in this file";
        case Reason::PortsFileWritable:
        case Reason::PortsFileOwner:
        case Reason::PortsFileNotRegular:
        case Reason::PortsFileUnreadable:
            return PortsFileText(place, status);
        default:
            return "bad connection string \"" + place.connection + "\": write PORT,BAUD (COM1:,9600)";
    }
}

std::string DeviceText(const Place& place, const Status& status) {
    std::string where;
    // The port is named only when it tells more than the device does. "ttyUSB0" with /dev/ttyUSB0
    // is left out, as is a port equal to the device; "COM1:" with /dev/ttyS0 gives "COM1:
    // /dev/ttyS0: ".
    if (!place.port.empty() && "/dev/" + place.port != place.device && place.port != place.device)
        where = Lead(place.port);
    if (!place.device.empty()) where += place.device + ": ";
    // Describe gets a new Status made from the reason alone, so no system text comes between
    // "permission denied" and the question about the group.
    if (status.reason == Reason::PermissionDenied)
        return where + Describe(Status::Fail(Reason::PermissionDenied)) + " (is the user in group " +
               DeviceGroup(place.device) + "?)";
    return where + Describe(status);
}

std::string ModuleText(const Place& place, const Status& status) {
    const std::string unit = "unit " + std::to_string(place.unit);
    // These two exceptions come from a gateway, not from the module, so they are handled before
    // the general form, which would read as if the unit itself had answered with an exception.
    if (status.reason == Reason::Exception && status.exception == map::kGatewayPathUnavailable)
        return "gateway has no path to " + unit;
    if (status.reason == Reason::Exception && status.exception == map::kGatewayTargetFailed)
        return unit + " did not answer the gateway";
    std::string text = "unit " + std::to_string(place.unit) + ": " + Describe(status);
    // A wrong baud rate shows as silence or damaged bytes, so the rate is worth naming: "unit 5:
    // bad CRC at 9600 baud". An exception is a well-formed reply, and the other two reasons
    // concern Modbus TCP, where the rate explains nothing. A baud of 0 means there is no rate to
    // name.
    if (status.reason != Reason::Exception && status.reason != Reason::ForeignTransaction &&
        status.reason != Reason::NotModbusTcp && place.baud != 0)
        text += " at " + std::to_string(place.baud) + " baud";
    return text;
}

}  // namespace

std::string OperatorReason(const Place& place, const Status& status) {
    switch (ScopeOf(status.reason)) {
        case Scope::Connection:
            return ConnectionText(place, status);
        case Scope::Device:
            return DeviceText(place, status);
        case Scope::Module:
            // Unit 0 is no single module's address in Modbus, so the failure is put down to the
            // line: "COM1: /dev/ttyS0: no reply".
            if (place.unit != 0) return ModuleText(place, status);
            return DeviceText(place, status);
        case Scope::Call:
            break;
    }
    return std::string(place.operation) + ": " + Describe(status);
}

// Builds the reason without saying where it happened; the functions above put that in front. The
// parts keep a fixed order: the row's text, what the other side said, the exception, the errno's
// text.
std::string Describe(const Status& status) {
    if (status.reason == Reason::PortBusy) return BusyText(status);
    const ReasonRow& row = RowOf(status.reason);
    std::string text = row.text;
    // `said` is empty when there is nothing to pass on. For ServerInUse it is also put in
    // quotation marks, which sets it apart from the library's own words.
    if (status.said[0] != '\0')
        text += std::string(" (") + (status.reason == Reason::ServerInUse ? "\"" : "") + status.said +
                (status.reason == Reason::ServerInUse ? "\"" : "") + ")";
    // Exception code 2 gives "exception 2 (illegal data address)".
    if (status.reason == Reason::Exception)
        text += " " + std::to_string(status.exception) + " (" + ExceptionName(status.exception) + ")";
    // LineError with EIO gives "line error: Input/output error". An errno of 0 is left out, since
    // strerror would answer "Success".
    if (row.fromErrno && status.error != 0 && !ErrnoAddsNothing(status))
        text += std::string(": ") + std::strerror(status.error);
    return text;
}

}  // namespace tolv
