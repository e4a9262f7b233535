// reasons.cpp - the texts of the failure reasons, kept as data.
//
// One row per Reason, in the enum's order: the text the trace shows and
// whether the reason comes from the system, in which case the errno's own
// text follows it.
#include <cstring>
#include <string>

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
    {Reason::wrong_function, "wrong function", false},
    {Reason::bad_length, "bad length", false},
    {Reason::junk_after_frame, "junk after frame", false},
    {Reason::echo_mismatch, "echo mismatch", false},
    {Reason::exception, "exception", false},
    {Reason::line_quiet_timeout, "line does not fall silent", false},
    {Reason::line_error, "line error", true},
    {Reason::reply_owed, "a late reply to an earlier request is still due", false},
};

static_assert(sizeof kReasons / sizeof kReasons[0] == static_cast<std::size_t>(Reason::reply_owed) + 1,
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

std::string Describe(const Status& status) {
    const ReasonRow& row = RowOf(status.reason);
    std::string text = row.text;
    if (status.reason == Reason::exception)
        text += " " + std::to_string(status.exception) + " (" + ExceptionName(status.exception) + ")";
    if (row.fromErrno && status.error != 0) text += std::string(": ") + std::strerror(status.error);
    return text;
}

}  // namespace tolv
