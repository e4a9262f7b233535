// The message box of message_box.h and its prologue.
#include "message_box.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/text.h"
#include "dialog_model.h"
#include "run_state.h"
#include "wintypes.h"

namespace core {
namespace {

// "<program>: <reason>" on standard error, as one write.
void SayOnStandardError(const std::string& reason) {
    const std::string line = std::string(program_invocation_short_name) + ": " + reason + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void BeforeMessageBox(Backend& windowSystem, DialogModel* over) {
    const std::string reason = FailureReason();
    if (over) over->MessageBoxComing(FromUtf8(reason));
    if (!reason.empty() && !windowSystem.DrawsOnTerminal()) SayOnStandardError(reason);
    windowSystem.DropInput();
}

}  // namespace

int ShowMessageBox(DialogModel* owner, std::u16string_view text, std::u16string_view caption, unsigned type) {
    Backend* const windowSystem = WindowSystem();
    if (!windowSystem) return IDOK;
    DialogView* const ownerView = owner ? owner->View() : nullptr;
    DialogModel* const over = ownerView ? owner : InnermostDialog();
    BeforeMessageBox(*windowSystem, over);
    if (ownerView) return ownerView->ShowMessageBox(text, caption, type);
    return windowSystem->ShowMessageBox(text, caption, type, over ? over->View() : nullptr);
}

}  // namespace core
