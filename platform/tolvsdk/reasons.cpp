// reasons.cpp - the texts of the failure reasons, kept as data, and the
// reason as the operator reads it.
//
// One row per Reason, in the enum's order: the text the trace shows and
// whether the reason comes from the system, in which case the errno's own
// text follows it.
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

#include "tolvsdk-private.h"

namespace tolv {
namespace {

struct ReasonRow {
    Reason reason;
    const char* text;
    bool fromErrno;
};

constexpr ReasonRow kReasons[] = {
    {Reason::ok, "ok", false},
    {Reason::bad_connection, "bad connection string", false},
    {Reason::bad_port_name, "bad port name", false},
    {Reason::unknown_baud, "unknown baud rate", false},
    {Reason::no_such_device, "no such device", true},
    {Reason::permission_denied, "permission denied", true},
    {Reason::port_busy, "port busy", true},
    {Reason::not_a_terminal, "not a terminal", false},
    {Reason::too_many_files, "too many open files", false},
    {Reason::settings_refused, "line settings refused", true},
    {Reason::open_failed, "cannot open", true},
    {Reason::bad_handle, "bad handle", false},
    {Reason::not_a_selector, "not a module selector", false},
    {Reason::bad_unit, "bad unit", false},
    {Reason::bad_channels, "bad channel count", false},
    {Reason::bad_kind, "bad latch kind", false},
    {Reason::no_value_word, "no value word", false},
    {Reason::no_reply, "no reply", false},
    {Reason::incomplete_reply, "incomplete reply", false},
    {Reason::bad_crc, "bad CRC", false},
    {Reason::wrong_unit, "wrong unit", false},
    {Reason::bad_length, "bad length", false},
    {Reason::echo_mismatch, "echo mismatch", false},
    {Reason::exception, "exception", false},
    {Reason::line_quiet_timeout, "line does not fall silent", false},
    {Reason::line_error, "line error", true},
    {Reason::reply_owed, "a late reply to an earlier request is still due", false},
    {Reason::not_a_serial_device, "not a serial terminal device", false},
    {Reason::system_console, "the system console, not a free serial line", false},
    {Reason::own_terminal, "this program's own terminal, not a free serial line", false},
    {Reason::device_changed, "the device changed while it was opened", false},
    {Reason::claim_unchecked, "could not check in time that no other program has the port open", false},
    {Reason::port_in_use, "another call on this port did not finish in time", false},
};

static_assert(sizeof kReasons / sizeof kReasons[0] == static_cast<std::size_t>(Reason::port_in_use) + 1,
              "one row per reason");

constexpr bool InEnumOrder() {
    for (std::size_t i = 0; i < sizeof kReasons / sizeof kReasons[0]; ++i)
        if (kReasons[i].reason != static_cast<Reason>(i)) return false;
    return true;
}
static_assert(InEnumOrder(), "rows in the enum's order");

constexpr const ReasonRow& RowOf(Reason reason) {
    return kReasons[static_cast<std::size_t>(reason)];
}

// The standard Modbus exception codes.
struct ExceptionRow {
    int code;
    const char* name;
};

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

const char* ExceptionName(int code) {
    for (const ExceptionRow& row : kExceptions)
        if (row.code == code) return row.name;
    return "unknown exception";
}

namespace {

// Who holds a busy line, as far as the library could tell.
std::string BusyText(const Status& status) {
    std::string text = RowOf(Reason::port_busy).text;
    if (status.holder.pid != 0) {
        text += " (held by pid " + std::to_string(status.holder.pid);
        if (status.holder.name[0] != '\0') text += std::string(", ") + status.holder.name;
        return text + ")";
    }
    if (status.error == EBUSY) return text + " (in exclusive use by another program)";
    if (status.error == EWOULDBLOCK) return text + " (locked by another program)";
    return text + " (held by another program)";
}

enum class Scope { connection, device, call, module };

Scope ScopeOf(Reason reason) {
    switch (reason) {
        case Reason::bad_connection:
        case Reason::bad_port_name:
        case Reason::unknown_baud:
            return Scope::connection;
        case Reason::no_such_device:
        case Reason::permission_denied:
        case Reason::port_busy:
        case Reason::not_a_terminal:
        case Reason::too_many_files:
        case Reason::settings_refused:
        case Reason::open_failed:
        case Reason::not_a_serial_device:
        case Reason::system_console:
        case Reason::own_terminal:
        case Reason::device_changed:
        case Reason::claim_unchecked:
            return Scope::device;
        case Reason::ok:
        case Reason::bad_handle:
        case Reason::not_a_selector:
        case Reason::bad_unit:
        case Reason::bad_channels:
        case Reason::bad_kind:
        case Reason::no_value_word:
        case Reason::port_in_use:
            return Scope::call;
        default:
            return Scope::module;
    }
}

bool IsComName(const std::string& port) {
    return port.size() >= 5 && port.compare(0, 3, "COM") == 0 && port.back() == ':';
}

// The group that may use the device, for the hint; dialout when it has
// none with a name.
std::string DeviceGroup(const std::string& device) {
    struct stat info {};
    if (!device.empty() && stat(device.c_str(), &info) == 0) {
        group entry{}, *found = nullptr;
        std::vector<char> buffer(4096);
        if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            info.st_gid != 0)
            return found->gr_name;
    }
    return "dialout";
}

// "COM1: " and "ttyUSB0: ": a port name that ends in its own colon gets
// no second one.
std::string Lead(const std::string& port) {
    return port + (!port.empty() && port.back() == ':' ? " " : ": ");
}

std::string ConnectionText(const Place& place, const Status& status) {
    switch (status.reason) {
        case Reason::bad_port_name:
            if (!place.port.empty() && place.port[0] == '/')
                return "bad port name \"" + place.port +
                       "\": write names under /dev without /dev/ (ttyUSB0), longer paths through COMn: and "
                       "TOLV_COMn";
            if (IsComName(place.port))
                return Lead(place.port) + "bad port name: TOLV_" +
                       place.port.substr(0, place.port.size() - 1) +
                       " must name the device by its absolute path";
            return "bad port name \"" + place.port + "\": write COMn: or a device name under /dev (ttyUSB0)";
        case Reason::unknown_baud:
            return Lead(place.port) + "unknown baud rate \"" + place.baudText + "\"";
        default:
            return "bad connection string \"" + place.connection + "\": write PORT,BAUD (COM1:,9600)";
    }
}

std::string DeviceText(const Place& place, const Status& status) {
    std::string where;
    if (!place.port.empty() && "/dev/" + place.port != place.device) where = Lead(place.port);
    if (!place.device.empty()) where += place.device + ": ";
    if (status.reason == Reason::permission_denied)
        return where + Describe(Status::Fail(Reason::permission_denied)) + " (is the user in group " +
               DeviceGroup(place.device) + "?)";
    return where + Describe(status);
}

std::string ModuleText(const Place& place, const Status& status) {
    std::string text = "unit " + std::to_string(place.unit) + ": " + Describe(status);
    if (status.reason != Reason::exception && place.baud != 0)
        text += " at " + std::to_string(place.baud) + " baud";
    return text;
}

}  // namespace

std::string OperatorReason(const Place& place, const Status& status) {
    switch (ScopeOf(status.reason)) {
        case Scope::connection:
            return ConnectionText(place, status);
        case Scope::device:
            return DeviceText(place, status);
        case Scope::module:
            if (place.unit != 0) return ModuleText(place, status);
            return DeviceText(place, status);
        case Scope::call:
            break;
    }
    return std::string(place.operation) + ": " + Describe(status);
}

std::string Describe(const Status& status) {
    if (status.reason == Reason::port_busy) return BusyText(status);
    const ReasonRow& row = RowOf(status.reason);
    std::string text = row.text;
    if (status.reason == Reason::exception)
        text += " " + std::to_string(status.exception) + " (" + ExceptionName(status.exception) + ")";
    if (row.fromErrno && status.error != 0) text += std::string(": ") + std::strerror(status.error);
    return text;
}

}  // namespace tolv
