// terminal_probe: the program's dialog with a dialog procedure of the
// test's own, on the terminal window system, to show what reaches the core.
//
//   Read DI (1007)        copies the core's text of 1004 into 1005, so the
//                         screen shows what the core holds;
//   Clear DI latch (1008) shows the core's text of 1004 in a message box;
//   OK or cancel          writes every control's text, one UTF-8 line each
//                         after the end code, to $ORVANE_PROBE_OUT, and ends.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/run.h"
#include "core/text.h"
#include "terminal_backend.h"
#include "windows.h"

namespace {

constexpr int kDialog = 102;
constexpr int kControls[] = {1000, 1001, 1002, 1003, 1004, 1005, 1006};

std::u16string TextOf(HWND dialog, int id) {
    WCHAR buffer[256] = {};
    GetDlgItemTextW(dialog, id, buffer, 256);
    return buffer;
}

void WriteTexts(HWND dialog, int code) {
    const char* path = std::getenv("ORVANE_PROBE_OUT");
    if (!path) return;
    std::FILE* out = std::fopen(path, "w");
    if (!out) return;
    std::string all = std::to_string(code) + "\n";
    for (int id : kControls) all += core::ToUtf8(TextOf(dialog, id)) + "\n";
    std::fwrite(all.data(), 1, all.size(), out);
    std::fclose(out);
}

INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        CenterWindowOver(dialog, nullptr);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
        case 1007:
            SetDlgItemTextW(dialog, 1005, TextOf(dialog, 1004).c_str());
            return TRUE;
        case 1008:
            MessageBoxW(nullptr, TextOf(dialog, 1004).c_str(), u"Probe", MB_OK);
            return TRUE;
        case IDOK:
        case IDCANCEL:
            WriteTexts(dialog, LOWORD(wParam));
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

int main() {
    std::string reason;
    const std::unique_ptr<core::Backend> terminal = terminal::OpenTerminal(reason);
    if (!terminal) {
        std::fprintf(stderr, "terminal_probe: %s\n", reason.c_str());
        return 2;
    }
    core::UseWindowSystem(terminal.get());
    const INT_PTR code =
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCE(kDialog), nullptr, Procedure, 0);
    return code == IDOK ? 0 : 1;
}
