// program_commands.cpp - clicks and their times.
#include "program_commands.h"

#include <cstdio>
#include <string>

#include <tolvsdk/module_map.h>

#include "core/text.h"
#include "resource.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

std::u16string Number(int n) {
    return core::FromUtf8(std::to_string(n));
}

// A DI word as the dialog shows it: "0x" and lower-case hex digits.
std::u16string Hex(std::uint32_t value) {
    // The longest result, "0xffffffff", takes 11 bytes with its terminator. Digits are not padded,
    // so 0 gives "0x0".
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return core::FromUtf8(text);
}

}  // namespace

// Must run before ReadDI: channels_ starts at 0, and Shows() builds its mask from it.
void ProgramCommands::Enter(int baud, int unit, int channels) {
    channels_ = channels;
    op_.Type(IDC_COMPORT, u"COM1:");
    op_.Type(IDC_BAUDRATE, Number(baud));
    op_.Type(IDC_ADDRESS, Number(unit));
    op_.Type(IDC_TOTALCH, Number(channels));
}

// Any message box counts as failure, and the first one's text goes to message_. Both time points
// are set either way.
std::optional<Duration> ProgramCommands::Succeeding(int button) {
    headless::Reset();
    clickedAt_ = Clock::now();
    op_.Click(button);
    endedAt_ = Clock::now();
    const auto& boxes = headless::MessageBoxes();
    message_ = boxes.empty() ? u"" : boxes[0].text;
    if (!boxes.empty()) return std::nullopt;
    return Duration(endedAt_ - clickedAt_);
}

// Compares text after masking the expected value: with a mask of 0xf, 0x137 is looked for as
// "0x7".
bool ProgramCommands::Shows(int id, std::uint32_t value) {
    const std::u16string want = Hex(value & tolv::map::ChannelMask(channels_));
    const std::u16string shown = op_.Text(id);
    if (shown == want) return true;
    message_ = u"shows " + shown + u" for " + want;
    return false;
}

std::optional<Duration> ProgramCommands::ReadDI(const ModuleValues& expected) {
    std::optional<Duration> took = Succeeding(IDC_READDI);
    // Checked after endedAt_ is taken, so reading the fields adds nothing to the time. The first
    // mismatch stops the chain and leaves its text in message_.
    if (took && Shows(IDC_DIVALUE, expected.present) && Shows(IDC_DIHIGHLATCH, expected.high) &&
        Shows(IDC_DILOWLATCH, expected.low))
        return took;
    return std::nullopt;
}

std::optional<Duration> ProgramCommands::ClearDILatch() {
    return Succeeding(IDC_CLEARDILATCH);
}

std::optional<Duration> ProgramCommands::ReadDIUntilMessage() {
    headless::Reset();
    Clock::time_point shown{};
    // Set before the click, because the box appears while Click() is still running.
    headless::WhileNextMessageBox([&shown](headless::Operator&) { shown = Clock::now(); });
    clickedAt_ = Clock::now();
    op_.Click(IDC_READDI);
    endedAt_ = Clock::now();
    const auto& boxes = headless::MessageBoxes();
    message_ = boxes.empty() ? u"" : boxes[0].text;
    // Without a box, shown is still the clock's epoch and the subtraction below would be
    // meaningless.
    if (boxes.empty()) return std::nullopt;
    return Duration(shown - clickedAt_);
}

}  // namespace bench
