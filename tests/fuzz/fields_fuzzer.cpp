// The four settings fields into both commands: the main dialog on the
// headless window system, the I/O library replaced by the recording double.
//
// Input: four lines of text (Com Port, Baud rate, Address, Total channels;
// UTF-8, a byte that is not part of a valid sequence becomes the lone
// surrogate U+DC00 + byte), then the operator's clicks and the library's
// results:
//   byte 0   bits 0-1: clicks - 1; bits 2-5: button of click i (0 Read DI,
//            1 Clear DI latch); bit 6: the operator clicks bit 7's button
//            (0 Read DI, 1 Clear DI latch) while the first message box is up
//   byte 1   bit i set: the i-th uart_Open fails
//   byte 2   bit i set: the i-th tolv_ClearDILatch fails
//   then     5 bytes per read in call order: bit 0 of the first is the
//            result, the next four the value word, least significant first
// Missing bytes read as 0: one Read DI, every call succeeding with 0.
//
// Every command is checked against what the operator and the library did:
// the connection string never longer than 19 characters and ending in a
// decimal baud rate, the calls in their order on the handle the open gave,
// one close after every successful open, the message box of the failed
// step and no other, the fields written exactly when their read succeeded.
// The sanitizers catch any write past a buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneDlg.h"
#include "TolvSdk.h"
#include "core/text.h"
#include "headless.h"
#include "resource.h"
#include "tolv_recorder.h"
#include "hex_text.h"

namespace {

using tolv_recorder::Call;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fields_fuzzer: %s\n", what.c_str());
    std::abort();
}

void Check(bool condition, const std::string& what) {
    if (!condition) Fail(what);
}

// ---- The input --------------------------------------------------------------

void AppendCodePoint(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// The length of the valid UTF-8 sequence at the front of `s`, or 0.
std::size_t SequenceLength(std::string_view s, char32_t* c) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    std::size_t n = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    if (n == 0 || n > s.size()) return 0;
    char32_t value = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b(i) & 0x3F);
    }
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *c = value;
    return n;
}

std::u16string DecodeField(std::string_view s) {
    std::u16string out;
    while (!s.empty()) {
        char32_t c = 0;
        std::size_t n = SequenceLength(s, &c);
        if (n == 0) {
            c = 0xDC00 + static_cast<unsigned char>(s[0]);
            n = 1;
        }
        AppendCodePoint(out, c);
        s.remove_prefix(n);
    }
    return out;
}

enum Button { kReadDI, kClearDILatch };

struct Case {
    std::u16string port, baud, address, channels;
    std::vector<Button> clicks;
    bool nestedClick = false;
    Button nestedButton = kReadDI;
    std::vector<bool> openFails, clearFails;
    std::vector<tolv_recorder::Read> reads;
};

Case ReadCase(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    Case c;
    std::u16string* fields[] = {&c.port, &c.baud, &c.address, &c.channels};
    for (std::u16string* field : fields) {
        std::size_t end = in.find('\n');
        *field = DecodeField(in.substr(0, end));
        in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
    }
    const auto byte = [&](std::size_t i) { return i < in.size() ? static_cast<std::uint8_t>(in[i]) : 0; };
    const int clicks = 1 + (byte(0) & 3);
    for (int i = 0; i < clicks; ++i) c.clicks.push_back((byte(0) >> (2 + i)) & 1 ? kClearDILatch : kReadDI);
    c.nestedClick = (byte(0) & 0x40) != 0;
    c.nestedButton = (byte(0) & 0x80) != 0 ? kClearDILatch : kReadDI;
    for (int i = 0; i < 8; ++i) {
        c.openFails.push_back((byte(1) >> i) & 1);
        c.clearFails.push_back((byte(2) >> i) & 1);
    }
    for (std::size_t at = 3; at + 5 <= in.size(); at += 5) {
        DWORD value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | byte(at + 1 + i);
        c.reads.push_back({(byte(at) & 1) != 0, value});
    }
    return c;
}

void ScriptRecorder(const Case& c) {
    tolv_recorder::Script& script = tolv_recorder::TheScript();
    for (bool fails : c.openFails)
        script.opens.push_back(fails ? INVALID_HANDLE_VALUE : tolv_recorder::WorkingPort());
    for (bool fails : c.clearFails) script.clears.push_back(!fails);
    script.reads.assign(c.reads.begin(), c.reads.end());
}

// ---- What the library returned, in call order ----------------------------------

// Follows the script as the recording double consumes it.
class Results {
public:
    explicit Results(const Case& c) : case_(c) {}

    HANDLE NextOpen() {
        bool fails = opens_ < case_.openFails.size() && case_.openFails[opens_];
        ++opens_;
        return fails ? INVALID_HANDLE_VALUE : tolv_recorder::WorkingPort();
    }
    tolv_recorder::Read NextRead() {
        return reads_ < case_.reads.size() ? case_.reads[reads_++] : tolv_recorder::Read{};
    }
    bool NextClear() {
        bool fails = clears_ < case_.clearFails.size() && case_.clearFails[clears_];
        ++clears_;
        return !fails;
    }

private:
    const Case& case_;
    std::size_t opens_ = 0, reads_ = 0, clears_ = 0;
};

// ---- The checks -------------------------------------------------------------

struct Fields {
    std::u16string value, high, low;
};

Fields ResultFields(const headless::Operator& op) {
    return {op.Text(IDC_DIVALUE), op.Text(IDC_DIHIGHLATCH), op.Text(IDC_DILOWLATCH)};
}

// "PORT,BAUD": at most 19 characters, a decimal 32-bit number after the
// last comma.
void CheckConnection(const std::string& connection) {
    Check(connection.size() <= 19, "connection string longer than 19 characters: \"" + connection + "\"");
    std::size_t comma = connection.rfind(',');
    Check(comma != std::string::npos, "connection string without a comma: \"" + connection + "\"");
    std::string baud = connection.substr(comma + 1);
    std::size_t digits = baud.size() > 0 && baud[0] == '-' ? 1 : 0;
    Check(baud.size() > digits && baud.find_first_not_of("0123456789", digits) == std::string::npos &&
              (baud[digits] != '0' || baud.size() == digits + 1),
          "baud rate not a decimal number: \"" + connection + "\"");
    char* end = nullptr;
    long long rate = std::strtoll(baud.c_str(), &end, 10);
    Check(rate >= INT32_MIN && rate <= INT32_MAX, "baud rate beyond 32 bits: \"" + connection + "\"");
}

// One command's calls, message boxes and fields.
struct Outcome {
    std::vector<Call> calls;
    std::vector<headless::MessageBoxRecord> boxes;
    Fields before, after;
};

void CheckBoxes(const Outcome& o, const std::u16string& message) {
    if (message.empty()) {
        Check(o.boxes.empty(), "message box \"" + core::ToUtf8(o.boxes.empty() ? u"" : o.boxes[0].text) +
                                   "\" after a command that succeeded");
        return;
    }
    Check(o.boxes.size() == 1, "expected one message box \"" + core::ToUtf8(message) + "\", got " +
                                   std::to_string(o.boxes.size()));
    const headless::MessageBoxRecord& box = o.boxes[0];
    Check(box.text == message,
          "message \"" + core::ToUtf8(box.text) + "\" instead of \"" + core::ToUtf8(message) + "\"");
    Check(box.caption == u"Orvane" && box.type == MB_OK && !box.hasOwner,
          "message box not captioned Orvane, MB_OK, no owner");
}

// The open at the front of the calls; false when the command must end
// there with "Open Port Error".  A connection string too long for its
// buffer opens nothing.
bool CheckOpen(const Outcome& o, Results& results, HANDLE* port) {
    if (o.calls.empty()) {
        CheckBoxes(o, u"Open Port Error");
        return false;
    }
    Check(o.calls[0].op == "open", "a command called " + o.calls[0].op + " before opening the port");
    CheckConnection(o.calls[0].connection);
    *port = results.NextOpen();
    if (*port == INVALID_HANDLE_VALUE) {
        Check(o.calls.size() == 1, "library called after the port failed to open");
        CheckBoxes(o, u"Open Port Error");
        return false;
    }
    return true;
}

void CheckClosedOnce(const Outcome& o, std::size_t closeAt, HANDLE port) {
    Check(o.calls.size() == closeAt + 1,
          "calls after the command should have ended: " + std::to_string(o.calls.size()) +
              " calls, close expected at " + std::to_string(closeAt));
    Check(o.calls[closeAt] == tolv_recorder::Close(port),
          "expected the close of the opened port, got " + tolv_recorder::Describe(o.calls[closeAt]));
}

void CheckReadDI(const Outcome& o, Results& results) {
    HANDLE port = nullptr;
    if (!CheckOpen(o, results, &port)) {
        Check(o.after.value == o.before.value && o.after.high == o.before.high && o.after.low == o.before.low,
              "fields changed although the port did not open");
        return;
    }
    static const char16_t* const kMessages[] = {u"Read DI error", u"Read DI High latch error",
                                                u"Read DI Low latch error"};
    const std::u16string Fields::*const kField[] = {&Fields::value, &Fields::high, &Fields::low};
    std::size_t at = 1;
    std::u16string message;
    for (int read = 0; read < 3 && message.empty(); ++read, ++at) {
        Check(o.calls.size() > at, "Read DI ended before read " + std::to_string(read));
        const Call& call = o.calls[at];
        Check(call.port == port, "read on another handle than the open gave");
        Check((call.selector & REMOTE_MODULE_BIT) != 0, "read without the module selector bit");
        if (read == 0) {
            Check(call.op == "read", "first read is " + tolv_recorder::Describe(call));
        } else {
            Check(call.op == "latch" && call.kind == (read == 1 ? DI_LATCH_HIGH : DI_LATCH_LOW),
                  "read " + std::to_string(read) + " is " + tolv_recorder::Describe(call));
            Check(call.selector == o.calls[1].selector && call.channels == o.calls[1].channels,
                  "the three reads name different modules");
        }
        tolv_recorder::Read r = results.NextRead();
        const std::u16string& shown = o.after.*kField[read];
        if (r.ok) {
            Check(shown == HexText(r.value),
                  "field shows \"" + core::ToUtf8(shown) + "\" for value " + core::ToUtf8(HexText(r.value)));
        } else {
            message = kMessages[read];
            for (int later = read; later < 3; ++later)
                Check(o.after.*kField[later] == o.before.*kField[later],
                      "a field changed after its read failed");
        }
    }
    CheckClosedOnce(o, at, port);
    CheckBoxes(o, message);
}

void CheckClearDILatch(const Outcome& o, Results& results) {
    HANDLE port = nullptr;
    bool opened = CheckOpen(o, results, &port);
    Check(o.after.value == o.before.value, "Clear DI latch changed the DI field");
    if (!opened) {
        Check(o.after.high == o.before.high && o.after.low == o.before.low,
              "latch fields changed although the port did not open");
        return;
    }
    Check(o.calls.size() > 1 && o.calls[1].op == "clear" && o.calls[1].port == port,
          "Clear DI latch did not clear on the opened port");
    CheckClosedOnce(o, 2, port);
    if (results.NextClear()) {
        Check(o.after.high == u"0" && o.after.low == u"0", "latch fields not reset after a clear");
        CheckBoxes(o, u"");
    } else {
        Check(o.after.high == o.before.high && o.after.low == o.before.low,
              "latch fields changed by a failed clear");
        CheckBoxes(o, u"Clear DI latch error");
    }
}

// ---- The run ----------------------------------------------------------------

int IdOf(Button b) {
    return b == kReadDI ? IDC_READDI : IDC_CLEARDILATCH;
}

// A click while a command's message box is up does nothing.
void ArmNestedClick(const Case& c) {
    if (!c.nestedClick) return;
    headless::WhileNextMessageBox([button = c.nestedButton](headless::Operator& op) {
        std::size_t calls = tolv_recorder::Log().size();
        std::size_t boxes = headless::MessageBoxes().size();
        Fields before = ResultFields(op);
        op.Click(IdOf(button));
        Fields after = ResultFields(op);
        Check(tolv_recorder::Log().size() == calls && headless::MessageBoxes().size() == boxes &&
                  after.value == before.value && after.high == before.high && after.low == before.low,
              "a click while a message box was up ran a command");
    });
}

void RunSession(const Case& c, headless::Operator& op) {
    op.Type(IDC_COMPORT, c.port);
    op.Type(IDC_BAUDRATE, c.baud);
    op.Type(IDC_ADDRESS, c.address);
    op.Type(IDC_TOTALCH, c.channels);
    Results results(c);
    for (Button button : c.clicks) {
        Outcome o;
        std::size_t calls = tolv_recorder::Log().size();
        std::size_t boxes = headless::MessageBoxes().size();
        o.before = ResultFields(op);
        op.Click(IdOf(button));
        o.after = ResultFields(op);
        o.calls.assign(tolv_recorder::Log().begin() + calls, tolv_recorder::Log().end());
        o.boxes.assign(headless::MessageBoxes().begin() + boxes, headless::MessageBoxes().end());
        if (button == kReadDI)
            CheckReadDI(o, results);
        else
            CheckClearDILatch(o, results);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Case c = ReadCase(data, size);
    headless::Reset();
    tolv_recorder::Reset();
    ScriptRecorder(c);
    ArmNestedClick(c);
    headless::SetSession([&c](headless::Operator& op) { RunSession(c, op); });
    COrvaneDlg dlg;
    dlg.DoModal();
    return 0;
}
