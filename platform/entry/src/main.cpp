// The process entry: reads the options (start.h), opens the window system
// and hands it to the core with the I/O library's failure reasons
// (failure_reason.h), builds the platform's command line (the arguments
// after the program's name, as UTF-16) and runs WinMain.  A
// failure at start, or one the core met while the program ran, ends the
// process with one line on standard error and its exit code.
#include <afxwin.h>

#include <cstdio>
#include <string>
#include <vector>

#include <orvane/version.h>

#include "core/resources.h"
#include "core/run.h"
#include "core/text.h"
#include "failure_reason.h"
#include "port_map_text.h"
#include "start.h"

extern "C" int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);

namespace {

#ifdef ORVANE_TERMINAL_BUILT_IN
constexpr start::Program kProgram{"orvane", true};
#else
constexpr start::Program kProgram{"orvane-x11", false};
#endif

int Fail(start::ExitCode code, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", kProgram.name, reason.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const start::CommandLine line =
        start::ReadCommandLine(kProgram, std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
        case start::CommandLine::Action::Help:
            std::fputs(start::Usage(kProgram).c_str(), stdout);
            return start::kExitOk;
        case start::CommandLine::Action::Version:
            std::printf("%s %s\n", kProgram.name, ORVANE_VERSION);
            return start::kExitOk;
        case start::CommandLine::Action::Ports: {
            std::string reason;
            const std::string map = start::PortMapText(&reason);
            if (!reason.empty()) return Fail(start::kExitCoreFailure, reason);
            std::fputs(map.c_str(), stdout);
            return start::kExitOk;
        }
        case start::CommandLine::Action::Wrong:
            return Fail(start::kExitUsage, line.wrong + " (see " + kProgram.name + " --help)");
        case start::CommandLine::Action::Run:
            break;
    }

    if (const std::string& error = core::ProgramResources().error; !error.empty())
        return Fail(start::kExitCoreFailure, "cannot read the program's resources: " + error);
    start::WindowSystem window = start::OpenWindowSystem(kProgram, line.window);
    if (!window.backend) return Fail(window.failure, window.reason);
    core::UseWindowSystem(window.backend);
    core::UseFailureReasonSource(start::IoLibraryReason);

    std::u16string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += u' ';
        commandLine += core::FromUtf8(argv[i]);
    }
    const int code = WinMain(::GetModuleHandleW(nullptr), nullptr, commandLine.data(), SW_SHOW);
    core::UseWindowSystem(nullptr);
    core::UseFailureReasonSource(nullptr);
    if (const auto failure = core::Failure()) return Fail(start::kExitCoreFailure, *failure);
    return code;
}
