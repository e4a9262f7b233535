// The process entry: builds the platform's command line (the arguments
// after the program's name, as UTF-16) and runs WinMain.
#include <afxwin.h>

#include <string>

#include "core/text.h"

extern "C" int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);

int main(int argc, char** argv) {
    std::u16string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += u' ';
        commandLine += core::FromUtf8(argv[i]);
    }
    return WinMain(::GetModuleHandleW(nullptr), nullptr, commandLine.data(), SW_SHOW);
}
