// start.h - how the process starts: its command line, the window system it
// runs on, and its exit codes.
//
// The program itself reads no command line; main() reads these options
// before the platform's WinMain runs:
//   --terminal   the dialog in the terminal (the program `orvane` only)
//   --x11        the dialog in an X11 window (the program `orvane` only)
//   --ports      the map of COM names (the I/O library's) on standard
//                output, exit 0; a refused ports file is one line on
//                standard error and exit 1
//   --help       the usage on standard output, exit 0
//   --version    "<program> <release>" on standard output, exit 0
// Without --terminal or --x11, `orvane` opens the X11 window when DISPLAY
// is set and the X11 window system (the module x11.so in the installed
// tree's lib/orvane/, found from the program's directory: module_dir.h)
// loads and opens the display, and the terminal otherwise;
// `orvane-x11` always opens the window.  The terminal window system is
// built into `orvane`; the X11 one is a module, so the same program runs on
// a machine without X libraries.
//
// Every startup failure is one line on standard error and one of the exit
// codes below; the man pages list them.
#ifndef ENTRY_START_H
#define ENTRY_START_H

#include <memory>
#include <string>
#include <vector>

namespace core {
class Backend;
}

namespace start {

// The process's exit codes, in one place.
enum ExitCode : int {
    kExitOk = 0,  // the dialog ran and was closed
    kExitCoreFailure =
        1,  // the dialog could not run (its resources unreadable, say), or --ports met a refused ports file
    kExitUsage = 2,        // an unknown option
    kExitNoTerminal = 3,   // the terminal was asked for (or is the only choice) and there is none
    kExitNoDisplay = 4,    // the X11 window was asked for and the X display cannot be opened
    kExitNoX11Module = 5,  // the X11 window was asked for and its module is missing or unusable
};

enum class WindowChoice { Any, Terminal, X11 };

// What the program built in: its name, and whether it has the terminal
// window system (orvane) or always asks for the window (orvane-x11).
struct Program {
    const char* name;
    bool terminalBuiltIn;
};

struct CommandLine {
    enum class Action { Run, Help, Version, Ports, Wrong } action = Action::Run;
    WindowChoice window = WindowChoice::Any;
    std::string wrong;  // the reason, for Wrong
};

CommandLine ReadCommandLine(const Program& program, const std::vector<std::string>& arguments);

// The --help text.
std::string Usage(const Program& program);

// The window system chosen, open and ready; or the failure and its code.
struct WindowSystem {
    core::Backend* backend = nullptr;
    std::unique_ptr<core::Backend> owned;  // the built-in one
    ExitCode failure = kExitOk;
    std::string reason;
};

WindowSystem OpenWindowSystem(const Program& program, WindowChoice choice);

}  // namespace start

#endif  // ENTRY_START_H
