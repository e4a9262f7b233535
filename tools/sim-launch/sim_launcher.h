// sim_launcher.h - dimodule-sim as a child process: the one way the tests,
// the soak, the bench and the scripts start the simulator.
//
// Principles of operation
//   A Simulator starts dimodule-sim with its arguments (fork and exec, its
//   stdin and stdout on pipes) and is ready once the simulator's first line
//   on stdout names its line (a path, or the URL of its TCP port with
//   --listen or --modbus-tcp).  Commands go to the simulator's
//   stdin one line at a time; each is answered on its stdout with lines the
//   last of which starts "ok " or "error" (tools/dimodule-sim/console.h).
//   The simulator's stderr goes to a temporary file that Log() reads (the
//   default; add --verbose to see each request there), to this process's
//   stderr, or nowhere.  Stop() sends a signal to the child's pid and reaps
//   it; the destructor does so with SIGTERM.  Every wait has a deadline
//   (Launch::wait), so a broken simulator fails its caller instead of
//   hanging it, and a child that outlives its deadline is killed.
//
//   The child asks the kernel for SIGTERM when the thread that started it
//   ends (PR_SET_PDEATHSIG), so a test that crashes leaves no simulator
//   behind; start a Simulator from a thread that lives as long as it.
//
// Interface summary
//   Simulator sim({"--fault", "late:300"});       // waits for the line's path
//   sim.Started(), sim.Path(), sim.Error(), sim.Pid()
//   sim.Command("state") -> answer lines           sim.Set("inputs 0xff") -> ok?
//   sim.State() -> each module's inputs and latches, sim.EndCommands()
//   sim.Log(), sim.WaitForLog("no reply (", 2)     (Launch::log == file)
//   sim.Stop(SIGINT) -> wait status                sim.Wait() -> its own exit
//   BuiltSimulator(): the dimodule-sim of this build
//   tools/sim-launch/main.cpp is a command-line tool on this for shell and
//   Python users.
#ifndef SIM_LAUNCHER_H
#define SIM_LAUNCHER_H

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simlaunch {

// The dimodule-sim binary of this build.
const char* BuiltSimulator();

struct Launch {
    enum class Log {
        file,     // a temporary file, read by Log(), removed with the Simulator
        inherit,  // this process's stderr
        discard,  // /dev/null
    };
    std::string program;  // "" for BuiltSimulator()
    Log log = Log::file;
    bool ownProcessGroup = false;           // out of reach of the terminal's Ctrl-C
    std::chrono::milliseconds wait{10000};  // the longest wait for a line, an answer, an exit
};

// What "state" reports for one module.
struct ModuleState {
    int unit = 0;
    std::uint32_t inputs = 0, high = 0, low = 0;
};

class Simulator {
public:
    explicit Simulator(std::vector<std::string> arguments, Launch launch = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // True once the simulator named its line: its path or URL.
    bool Started() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    // The first line on its stdout, whatever it was (--help, --version).
    const std::string& FirstLine() const { return firstLine_; }
    // Why the last thing failed: start, command or state.
    const std::string& Error() const { return error_; }
    pid_t Pid() const { return pid_; }

    // Sends one stdin command; returns its answer lines, the last starting
    // "ok " or "error", or the lines so far when no answer came in time.
    std::vector<std::string> Command(const std::string& command);
    // Sends one command; true when it was answered "ok" (else Error()).
    bool Set(const std::string& command);
    // Every module's state, from "state".
    std::optional<std::vector<ModuleState>> State();
    // Closes the simulator's stdin: no more commands.
    void EndCommands();

    // Sends `signal` (0: none) and waits for the exit; returns the wait
    // status, or -1 when there is no child or it did not end in time (then
    // it is killed).
    int Stop(int signal = SIGTERM);
    // Waits for an exit of the simulator's own.
    int Wait() { return Stop(0); }

    // What the simulator wrote on stderr so far (Launch::Log::file).
    std::string Log() const;
    // How often `text` occurs in the log.
    int CountInLog(const std::string& text) const;
    // Waits until the log holds `text` `times` times; false when it does
    // not within the launch's wait.
    bool WaitForLog(const std::string& text, int times = 1) const;

private:
    bool Spawn(const std::string& program, std::vector<std::string> arguments);
    bool ReadLine(std::string* line);

    Launch launch_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string logPath_;
    std::string pending_;
    std::string firstLine_;
    std::string path_;
    std::string error_;
};

}  // namespace simlaunch

#endif  // SIM_LAUNCHER_H
