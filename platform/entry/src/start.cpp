// The command line and the window system choice of start.h.
#include "start.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "core/backend.h"
#include "module_dir.h"

#ifdef ORVANE_TERMINAL_BUILT_IN
#include "terminal_backend.h"
#endif

namespace start {
namespace {

// <dir of the executable>/<the modules' directory from there>/x11.so: the
// installed layout's (module_dir.h), so that a moved tree still finds it.
std::string X11ModulePath() {
    char exe[PATH_MAX];
    // readlink adds no terminating zero, so the path is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // Without the program's own path the bare name is left to dlopen's library search, since it
    // holds no slash.
    if (n <= 0) return "x11.so";
    std::string path(exe, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    // "/opt/bin/orvane" gives "/opt/bin". A program directly under the root gives "", which the
    // slash added below turns back into an absolute path.
    path = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    return path + "/" ORVANE_MODULE_DIR_FROM_BINDIR "/x11.so";
}

// Loads the X11 module and opens the display through its entry point.  The
// module stays loaded for the life of the process.
WindowSystem OpenX11() {
    WindowSystem ws;
    const std::string path = X11ModulePath();
    // RTLD_NOW resolves the module's functions here, so an unresolved one is a load failure with a
    // reason and not a crash in the middle of the dialog.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        ws.failure = kExitNoX11Module;
        // dlerror describes the latest failure and then forgets it, so it is read before any other
        // dl call.
        ws.reason = std::string("the X11 window system is not installed: ") + dlerror();
        return ws;
    }
    auto* entry = reinterpret_cast<OrvaneWindowSystemEntry*>(dlsym(module, ORVANE_WINDOW_SYSTEM_ENTRY));
    if (!entry) {
        ws.failure = kExitNoX11Module;
        ws.reason =
            path + " is no X11 window system of this program's version (no " ORVANE_WINDOW_SYSTEM_ENTRY ")";
        return ws;
    }
    char reason[512] = "";
    // The module's backend goes into the plain pointer alone. `owned` stays null, so destroying
    // the WindowSystem does not delete it.
    ws.backend = entry(core::kBackendInterfaceVersion, reason, sizeof reason);
    if (!ws.backend) {
        ws.failure = kExitNoDisplay;
        ws.reason = reason;
    }
    return ws;
}

WindowSystem OpenTerminal() {
    WindowSystem ws;
#ifdef ORVANE_TERMINAL_BUILT_IN
    ws.owned = terminal::OpenTerminal(ws.reason);
    // `backend` points at the object `owned` holds. Moving the WindowSystem keeps the pointer
    // valid, but the backend dies with whichever WindowSystem ends up owning it.
    ws.backend = ws.owned.get();
#else
    ws.reason = "this program has no terminal window system";
#endif
    if (!ws.backend) ws.failure = kExitNoTerminal;
    return ws;
}

bool DisplaySet() {
    // An empty DISPLAY counts as unset.
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

}  // namespace

// Arguments are read left to right and the first one that settles the action ends the reading:
// "--help --bogus" is Help, "--bogus --help" is Wrong. Window options only record a choice and let
// the loop go on.
CommandLine ReadCommandLine(const Program& program, const std::vector<std::string>& arguments) {
    CommandLine line;
    // With the choice fixed here, such a program takes neither window option: "--x11" falls
    // through to the unknown options below.
    if (!program.terminalBuiltIn) line.window = WindowChoice::X11;
    for (const std::string& a : arguments) {
        if (a == "--help" || a == "-h") {
            line.action = CommandLine::Action::Help;
        } else if (a == "--version") {
            line.action = CommandLine::Action::Version;
        } else if (a == "--ports") {
            line.action = CommandLine::Action::Ports;
        } else if ((a == "--terminal" || a == "--x11") && program.terminalBuiltIn) {
            const WindowChoice choice = a == "--terminal" ? WindowChoice::Terminal : WindowChoice::X11;
            // Any means that no window option came yet. Repeating the same one is accepted; only a
            // differing second one is refused.
            if (line.window != WindowChoice::Any && line.window != choice) {
                line.action = CommandLine::Action::Wrong;
                line.wrong = "--terminal and --x11 exclude each other";
                return line;
            }
            line.window = choice;
        } else {
            line.action = CommandLine::Action::Wrong;
            // A lone "-" and an empty argument are reported as unexpected arguments, not as
            // options.
            line.wrong =
                (a.size() > 1 && a[0] == '-' ? "unknown option " : "unexpected argument ") + ("'" + a + "'");
            return line;
        }
        if (line.action != CommandLine::Action::Run) return line;
    }
    return line;
}

std::string Usage(const Program& program) {
    const std::string name = program.name;
    std::string text;
    if (program.terminalBuiltIn) {
        text = "Usage: " + name + " [--terminal | --x11]\n" +
               "Reads a DI module's inputs and latches over Modbus RTU, in a dialog.\n\n"
               "  --terminal  show the dialog in this terminal\n"
               "  --x11       show the dialog in an X11 window\n";
    } else {
        text = "Usage: " + name + "\n" +
               "Reads a DI module's inputs and latches over Modbus RTU, in an X11 window.\n\n";
    }
    text +=
        "  --ports     show which line each COM name stands for, and where that is set\n"
        "  --help      show this help and exit\n"
        "  --version   show the version and exit\n\n";
    if (program.terminalBuiltIn) {
        text +=
            "Without an option the dialog opens in an X11 window when DISPLAY is set and the\n"
            "X11 window system is installed, and in the terminal otherwise.\n\n";
    }
    text +=
        "Exit status: 0 the dialog was closed; 1 the dialog could not run; 2 wrong option;\n"
        "3 no terminal; 4 no X display; 5 the X11 window system is not installed.\n"
        "--ports: 0 the map was shown; 1 a ports file is refused.\n";
    return text;
}

// An explicit choice is final: its failure is returned as it is, with no fallback. Only Any tries
// both, and an X11 failure then shows up only if the terminal fails too.
WindowSystem OpenWindowSystem(const Program& program, WindowChoice choice) {
    if (choice == WindowChoice::X11 || !program.terminalBuiltIn) return OpenX11();
    if (choice == WindowChoice::Terminal) return OpenTerminal();
    // Either: the window when it can be had, else the terminal.
    std::string x11Reason = "DISPLAY is not set";
    if (DisplaySet()) {
        WindowSystem x11 = OpenX11();
        if (x11.backend) return x11;
        x11Reason = x11.reason;
    }
    WindowSystem terminal = OpenTerminal();
    // When both fail, the exit code stays the terminal's, 3, and the reason gains, for example, ";
    // no X11 window either (DISPLAY is not set)".
    if (!terminal.backend) terminal.reason += "; no X11 window either (" + x11Reason + ")";
    return terminal;
}

}  // namespace start
