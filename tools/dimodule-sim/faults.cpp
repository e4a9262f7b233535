// faults.cpp - parsing the fault names and bending a reply by them.
#include "faults.h"

#include <charconv>

#include <tolvsdk/module_map.h>
#include <tolvsdk/rtu_crc.h>

#include "module.h"

namespace sim {
namespace {

struct FaultRow {
    Fault::Kind kind;
    const char* name;
    bool takesValue;  // written name:VALUE
};

constexpr FaultRow kFaults[] = {
    {Fault::none, "none", false},
    {Fault::silent, "silent", false},
    {Fault::bad_crc, "bad-crc", false},
    {Fault::exception, "exception", true},
    {Fault::wrong_unit, "wrong-unit", false},
    {Fault::short_frame, "short", false},
    {Fault::junk_after, "junk-after", false},
    {Fault::late, "late", true},
    {Fault::bad_echo, "bad-echo", false},
};

// Three bytes that no good reply would continue with.
constexpr std::uint8_t kJunk[] = {0x00, 0x55, 0xAA};

bool ParseNumber(std::string_view text, int* value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::uint8_t> Frame(int unit, const std::vector<std::uint8_t>& pdu) {
    std::vector<std::uint8_t> frame(pdu.size() + 3);
    frame[0] = static_cast<std::uint8_t>(unit);
    std::copy(pdu.begin(), pdu.end(), frame.begin() + 1);
    tolv::rtu::AppendCrc(frame.data(), pdu.size() + 1);
    return frame;
}

}  // namespace

bool ParseFault(std::string_view text, Fault* fault) {
    std::string_view name = text.substr(0, text.find(':'));
    for (const auto& row : kFaults) {
        if (name != row.name) continue;
        Fault parsed{row.kind, 0};
        if (row.takesValue) {
            if (name.size() == text.size() || !ParseNumber(text.substr(name.size() + 1), &parsed.value))
                return false;
            if (row.kind == Fault::exception && (parsed.value < 1 || parsed.value > 255)) return false;
            if (row.kind == Fault::late && parsed.value < 0) return false;
        } else if (name.size() != text.size()) {
            return false;
        }
        *fault = parsed;
        return true;
    }
    return false;
}

std::string FaultName(const Fault& fault) {
    for (const auto& row : kFaults)
        if (row.kind == fault.kind)
            return row.takesValue ? std::string(row.name) + ":" + std::to_string(fault.value) : row.name;
    return "?";
}

Outgoing ApplyFault(const Fault& fault, int unit, std::uint8_t function, std::vector<std::uint8_t> pdu) {
    Outgoing out;
    switch (fault.kind) {
        case Fault::none:
            break;
        case Fault::silent:
            out.send = false;
            break;
        case Fault::exception:
            pdu = ExceptionPdu(function, static_cast<std::uint8_t>(fault.value));
            break;
        case Fault::wrong_unit:
            unit = unit % tolv::map::kLastUnit + 1;
            break;
        case Fault::late:
            out.delay = std::chrono::milliseconds(fault.value);
            break;
        case Fault::bad_echo:
            // The value field of a write's echo: ON becomes OFF and back.
            if (pdu.size() == 5 && pdu[0] == tolv::map::kWriteSingleCoil) pdu[3] ^= 0xFF;
            break;
        case Fault::bad_crc:
        case Fault::short_frame:
        case Fault::junk_after:
            break;  // applied to the frame below
    }
    out.frame = Frame(unit, pdu);
    if (fault.kind == Fault::bad_crc) out.frame.back() ^= 0xFF;
    if (fault.kind == Fault::short_frame) out.frame.resize(out.frame.size() - 2);
    if (fault.kind == Fault::junk_after)
        out.frame.insert(out.frame.end(), std::begin(kJunk), std::end(kJunk));
    return out;
}

}  // namespace sim
