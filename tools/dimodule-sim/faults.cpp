// faults.cpp - parsing the fault names and bending a reply by them.
#include "faults.h"

#include <charconv>

#include <tolvsdk/module_map.h>
#include <tolvsdk/rtu_crc.h>

#include "module.h"

namespace sim {
namespace {

namespace map = tolv::map;

// One table serves both ParseFault and FaultName. A kind without a row could not be parsed and
// would be printed as "?".
struct FaultRow {
    Fault::Kind kind;
    const char* name;
    bool takesValue;  // written name:VALUE
    int lowest;       // the value's range
    int highest;
};

constexpr int kAny = 0x7fffffff;

constexpr FaultRow kFaults[] = {
    {Fault::None, "none", false, 0, 0},
    {Fault::Silent, "silent", false, 0, 0},
    {Fault::BadCrc, "bad-crc", false, 0, 0},
    {Fault::Exception, "exception", true, 1, 255},
    {Fault::WrongUnit, "wrong-unit", false, 0, 0},
    {Fault::ShortFrame, "short", false, 0, 0},
    {Fault::JunkAfter, "junk-after", false, 0, 0},
    {Fault::Late, "late", true, 0, kAny},
    {Fault::BadEcho, "bad-echo", false, 0, 0},
    {Fault::OtherUnitFirst, "other-unit-first", true, 0, kAny},
    {Fault::NoiseFirst, "noise-first", true, 0, kAny},
    {Fault::Noise, "noise", true, 0, 100},
    {Fault::Echo, "echo", false, 0, 0},
    {Fault::LocalEcho, "local-echo", false, 0, 0},
    {Fault::LateThenSilent, "late-then-silent", true, 0, kAny},
    {Fault::Busy, "busy", true, 0, kAny},
    {Fault::Garble, "garble", true, 0, kAny},
};

// Three bytes that no good reply would continue with.
constexpr std::uint8_t kJunk[] = {0x00, 0x55, 0xAA};

// Exception 6: the module is busy and asks to be asked again.
constexpr std::uint8_t kServerDeviceBusy = 0x06;

// garble's mix: each row's share of the replies, in parts of kMixTotal,
// and the range of its value.
struct MixRow {
    Fault::Kind kind;
    int parts;
    int lowest;
    int highest;
};

// Draw's result goes straight to Bend, so only kinds that Bend carries out itself belong here;
// busy or late-then-silent would come out as a good reply. The parts add up to 100, so they read
// as percentages.
constexpr MixRow kMix[] = {
    {Fault::None, 46, 0, 0},
    {Fault::OtherUnitFirst, 8, 0, 30},
    {Fault::NoiseFirst, 8, 0, 30},
    {Fault::Noise, 8, 100, 100},
    {Fault::JunkAfter, 4, 0, 0},
    {Fault::BadCrc, 4, 0, 0},
    {Fault::ShortFrame, 4, 0, 0},
    {Fault::WrongUnit, 4, 0, 0},
    {Fault::Silent, 4, 0, 0},
    {Fault::Late, 6, 100, 800},
    {Fault::Exception, 4, kServerDeviceBusy, kServerDeviceBusy},
};

// Summed from the table, so shares can change without having to total 100.
constexpr int MixTotal() {
    int total = 0;
    for (const MixRow& row : kMix) total += row.parts;
    return total;
}

// The whole text must be a number: "5x" fails at the end check, and a value too large for int
// fails in from_chars. A minus sign passes here and is stopped by the range check in ParseFault.
bool ParseNumber(std::string_view text, int* value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::uint8_t> Frame(int unit, const std::vector<std::uint8_t>& pdu) {
    // One byte for the unit in front and two for the CRC behind. A PDU of 3 bytes gives a frame of
    // 6, with the CRC taken over the first 4.
    std::vector<std::uint8_t> frame(pdu.size() + 3);
    frame[0] = static_cast<std::uint8_t>(unit);
    std::copy(pdu.begin(), pdu.end(), frame.begin() + 1);
    tolv::rtu::AppendCrc(frame.data(), pdu.size() + 1);
    return frame;
}

int OtherUnit(int unit) {
    // Gives the next unit, and 1 after the last one, so the result stays within 1 to kLastUnit.
    return unit % map::kLastUnit + 1;
}

// Another unit's answer to the same question, with other values: the data
// bytes of a read inverted.
std::vector<std::uint8_t> OtherUnitFrame(int unit, std::vector<std::uint8_t> pdu) {
    // Bytes 0 and 1 are the function code and the byte count. They stay as they are, so the frame
    // remains well formed and only its data differs.
    if (pdu.size() > 2 && pdu[0] == map::kReadDiscreteInputs)
        for (std::size_t i = 2; i < pdu.size(); ++i) pdu[i] ^= 0xFF;
    return Frame(OtherUnit(unit), pdu);
}

}  // namespace

bool ParseFault(std::string_view text, Fault* fault) {
    std::string_view name = text.substr(0, text.find(':'));
    for (const auto& row : kFaults) {
        if (name != row.name) continue;
        // Parsed into a local, so the caller's fault is unchanged whenever this returns false.
        Fault parsed{row.kind, 0};
        if (row.takesValue) {
            // Equal sizes mean there was no colon. In "busy:3" the name has 4 characters and the
            // number starts at 5.
            if (name.size() == text.size() || !ParseNumber(text.substr(name.size() + 1), &parsed.value))
                return false;
            if (parsed.value < row.lowest || parsed.value > row.highest) return false;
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

// Xorshift never leaves 0, so a zero seed is replaced by 1.
Faults::Faults(std::uint32_t seed) : random_(seed != 0 ? seed : 1) {}

void Faults::Set(const Fault& fault) {
    fault_ = fault;
    replies_ = 0;
    // Only garble restarts the random sequence; other faults go on from where it stands. Seeds 0
    // and 1 give the same run.
    if (fault.kind == Fault::Garble) random_ = fault.value != 0 ? static_cast<std::uint32_t>(fault.value) : 1;
}

std::uint32_t Faults::Next() {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
}

Fault Faults::Draw() {
    // Walks the rows, taking off each share until the pick falls inside one. A pick of 50 passes
    // the 46 parts of none, leaves 4, and lands in the 8 parts of other-unit-first.
    int pick = static_cast<int>(Below(MixTotal()));
    for (const MixRow& row : kMix) {
        if (pick >= row.parts) {
            pick -= row.parts;
            continue;
        }
        int span = row.highest - row.lowest + 1;
        // The value is drawn even when the range holds a single number, so each Draw takes exactly
        // two numbers from the sequence.
        return Fault{row.kind, row.lowest + static_cast<int>(Below(static_cast<std::uint32_t>(span)))};
    }
    return Fault{};
}

Fault Faults::ThisReply() {
    // Holds the number of replies since Set, without this one. With busy:2, the replies that see 0
    // and 1 get the exception and the third is good.
    int before = replies_++;
    switch (fault_.kind) {
        case Fault::Noise:
            // Below(100) gives 0 to 99, so 0 percent never corrupts and 100 percent always does.
            return static_cast<int>(Below(100)) < fault_.value ? Fault{Fault::Noise, 100} : Fault{};
        case Fault::LateThenSilent:
            return before == 0 ? Fault{Fault::Late, fault_.value} : Fault{Fault::Silent, 0};
        case Fault::Busy:
            return before < fault_.value ? Fault{Fault::Exception, kServerDeviceBusy} : Fault{};
        case Fault::Garble:
            return Draw();
        default:
            return fault_;
    }
}

Outgoing Faults::Reply(int unit, std::uint8_t function, std::vector<std::uint8_t> pdu) {
    Fault fault = ThisReply();
    Outgoing out = Bend(fault, unit, function, std::move(pdu));
    if (fault_.kind != Fault::None) {
        out.note = "fault " + FaultName(fault_);
        // Adds what this reply really got when the set fault was resolved into another kind, as in
        // "fault garble:7: late:250".
        if (fault.kind != fault_.kind) out.note += ": " + FaultName(fault);
    }
    return out;
}

Outgoing Faults::Bend(const Fault& fault, int unit, std::uint8_t function, std::vector<std::uint8_t> pdu) {
    using std::chrono::milliseconds;
    Outgoing out;
    std::vector<std::uint8_t> frame;
    milliseconds delay{0};
    switch (fault.kind) {
        case Fault::Silent:
        case Fault::Echo:
            // No pieces means no reply. For echo, the request's echo is not made here; Echoes()
            // reports it.
            return out;
        case Fault::Exception:
            frame = Frame(unit, ExceptionPdu(function, static_cast<std::uint8_t>(fault.value)));
            break;
        case Fault::WrongUnit:
            frame = Frame(OtherUnit(unit), pdu);
            break;
        case Fault::Late:
            frame = Frame(unit, pdu);
            delay = milliseconds(fault.value);
            break;
        case Fault::BadEcho:
            // The value field of a write's echo: ON becomes OFF and back.
            if (pdu.size() == 5 && pdu[0] == map::kWriteSingleCoil) pdu[3] ^= 0xFF;
            // The CRC is computed after the change, so the altered echo still has a matching one.
            // Replies other than a coil write go out as they are.
            frame = Frame(unit, pdu);
            break;
        case Fault::BadCrc:
            frame = Frame(unit, pdu);
            // Flipped after the CRC was appended, so the frame can no longer match it.
            frame.back() ^= 0xFF;
            break;
        case Fault::ShortFrame:
            frame = Frame(unit, pdu);
            frame.resize(frame.size() - 2);
            break;
        case Fault::JunkAfter:
            frame = Frame(unit, pdu);
            frame.insert(frame.end(), std::begin(kJunk), std::end(kJunk));
            break;
        case Fault::Noise:
            frame = Frame(unit, pdu);
            // The XOR value is 1 to 255 and never 0, so the chosen byte, which may also be one of
            // the CRC, always changes.
            frame[Below(static_cast<std::uint32_t>(frame.size()))] ^=
                static_cast<std::uint8_t>(1 + Below(255));
            break;
        case Fault::OtherUnitFirst:
            // Goes out at once, while the real reply follows as a second piece after the delay.
            out.pieces.push_back({milliseconds(0), OtherUnitFrame(unit, pdu)});
            frame = Frame(unit, pdu);
            delay = milliseconds(fault.value);
            break;
        case Fault::NoiseFirst: {
            std::vector<std::uint8_t> noise(1 + Below(8));
            for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(Next());
            frame = Frame(unit, pdu);
            // Without a delay, noise and reply must share one piece, because separate pieces are
            // separate writes.
            if (fault.value == 0) {
                frame.insert(frame.begin(), noise.begin(), noise.end());
            } else {
                out.pieces.push_back({milliseconds(0), noise});
                delay = milliseconds(fault.value);
            }
            break;
        }
        case Fault::None:
        case Fault::LocalEcho:  // the echo is the server's (Echoes())
        case Fault::LateThenSilent:
        case Fault::Busy:
        case Fault::Garble:  // resolved by ThisReply
            frame = Frame(unit, pdu);
            break;
    }
    // The real reply is always the last piece, behind any foreign frame or noise queued above.
    out.pieces.push_back({delay, std::move(frame)});
    return out;
}

}  // namespace sim
