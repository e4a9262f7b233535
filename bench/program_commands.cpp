// program_commands.cpp - clicks and their times.
#include "program_commands.h"

#include <string>
#include <thread>

#include "core/text.h"
#include "resource.h"

namespace bench {
namespace {

std::u16string Number(int n) {
    return core::FromUtf8(std::to_string(n));
}

// Longer than the frame silence at any rate the bench runs (3.65 ms at
// 9600 baud), far shorter than an operator's pause between two clicks.
constexpr std::chrono::milliseconds kLineAtRest{10};

}  // namespace

void ProgramCommands::Enter(int baud, int unit, int channels) {
    op_.Type(IDC_COMPORT, u"COM1:");
    op_.Type(IDC_BAUDRATE, Number(baud));
    op_.Type(IDC_ADDRESS, Number(unit));
    op_.Type(IDC_TOTALCH, Number(channels));
}

std::optional<Duration> ProgramCommands::Succeeding(int button) {
    headless::Reset();
    std::this_thread::sleep_for(kLineAtRest);
    clickedAt_ = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();
    op_.Click(button);
    const Duration took = std::chrono::steady_clock::now() - start;
    const auto& boxes = headless::MessageBoxes();
    message_ = boxes.empty() ? u"" : boxes[0].text;
    if (!boxes.empty()) return std::nullopt;
    return took;
}

std::optional<Duration> ProgramCommands::ReadDI() {
    return Succeeding(IDC_READDI);
}

std::optional<Duration> ProgramCommands::ClearDILatch() {
    return Succeeding(IDC_CLEARDILATCH);
}

std::optional<Duration> ProgramCommands::ReadDIUntilMessage() {
    headless::Reset();
    std::chrono::steady_clock::time_point shown{};
    headless::WhileNextMessageBox(
        [&shown](headless::Operator&) { shown = std::chrono::steady_clock::now(); });
    clickedAt_ = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();
    op_.Click(IDC_READDI);
    const auto& boxes = headless::MessageBoxes();
    message_ = boxes.empty() ? u"" : boxes[0].text;
    if (boxes.empty()) return std::nullopt;
    return Duration(shown - start);
}

}  // namespace bench
