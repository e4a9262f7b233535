// sim-launch - dimodule-sim for shell scripts and Python tests, on the
// one simulator launcher (sim_launcher.h).
//
// Principles of operation
//   With a command after "--", sim-launch starts the simulator, exports
//   TOLV_COM<N>=<the simulator's line> (N from --com, default 1) and
//   DIMODULE_SIM_PID=<the simulator's pid>, runs the
//   command in the foreground with this terminal and this stdin, and stops
//   the simulator by its pid when the command ends.  The simulator runs in
//   a process group of its own, so the terminal's Ctrl-C reaches the
//   command, not the simulator; sim-launch itself ignores SIGINT and
//   SIGQUIT while the command runs (as system() does) and passes SIGTERM
//   and SIGHUP on to it.
//
//   Without a command, sim-launch is the simulator's front: it prints the
//   line's path (or, with --listen or --modbus-tcp, its URL) as its first
//   line on stdout, passes each line of its stdin
//   to the simulator as a command and prints the answer lines.  When its
//   stdin ends, or on SIGTERM, SIGINT or SIGHUP, it stops the simulator.
//   Unlike dimodule-sim itself, which keeps serving after its stdin
//   closes, the simulator then never outlives the script or test that
//   started it, even one that crashed.
//
//   Every other option is the simulator's (dimodule-sim --help lists them).
//   The simulator's stderr is sim-launch's.
//
// Interface summary
//   sim-launch [--sim PATH] [--com N] [SIMULATOR OPTION]... -- COMMAND [ARG]...
//   sim-launch [--sim PATH] [SIMULATOR OPTION]...        (commands on stdin)
//   sim-launch --help | --version
//   --sim PATH  the dimodule-sim to start (default: the one next to sim-launch)
//   --com N     export TOLV_COM<N> (1 to 256) instead of TOLV_COM1
//   exit        the command's status (128 + the signal that ended it); without
//               a command 0 when the simulator ended cleanly; 1 when the
//               simulator did not start or end cleanly; 2 for a bad command line
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <orvane/version.h>

#include "sim_launcher.h"

namespace {

const char kUsage[] =
    "usage: sim-launch [--sim PATH] [--com N] [SIMULATOR OPTION]... -- COMMAND [ARG]...\n"
    "       sim-launch [--sim PATH] [SIMULATOR OPTION]...\n"
    "  Starts dimodule-sim with the simulator options (dimodule-sim --help).\n"
    "  With a command: exports TOLV_COM<N>=<the simulator's line> and\n"
    "  DIMODULE_SIM_PID=<its pid>, runs the command,\n"
    "  stops the simulator when it ends and exits with the command's status.\n"
    "  Without one: prints the line's path or URL, then passes each stdin line to the\n"
    "  simulator and prints its answers; stops it when stdin ends.\n"
    "  --sim PATH         the simulator (default: dimodule-sim next to sim-launch)\n"
    "  --com N            export TOLV_COM<N> (1..256) instead of TOLV_COM1\n"
    "  --help, --version  this text, or the version, on stdout\n";

struct Options {
    std::string sim;
    int com = 1;
    std::vector<std::string> simArguments;
    std::vector<std::string> command;
    bool help = false;
    bool version = false;
};

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    int i = 1;
    bool dashes = false;
    for (; i < argc; ++i) {
        std::string_view option = argv[i];
        if (option == "--") {
            dashes = true;
            ++i;
            break;
        }
        if (option == "--help" || option == "-h") {
            options->help = true;
        } else if (option == "--version") {
            options->version = true;
        } else if (option == "--sim" || option == "--com") {
            if (i + 1 >= argc) {
                *error = std::string(option) + " needs a value";
                return false;
            }
            std::string value = argv[++i];
            if (option == "--sim") {
                options->sim = value;
                continue;
            }
            char* end = nullptr;
            long com = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || com < 1 || com > 256) {
                *error = "bad value for --com: " + value;
                return false;
            }
            options->com = static_cast<int>(com);
        } else {
            options->simArguments.emplace_back(option);
        }
    }
    for (; i < argc; ++i) options->command.emplace_back(argv[i]);
    if (dashes && options->command.empty()) {
        *error = "no command after --";
        return false;
    }
    return true;
}

// dimodule-sim in the directory of this program.
std::string SimulatorBesideUs() {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "dimodule-sim";
    std::string path(self, static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + "dimodule-sim";
}

volatile std::sig_atomic_t g_stop = 0;
volatile pid_t g_command = 0;

void OnStop(int) {
    g_stop = 1;
}

void PassOn(int signal) {
    if (g_command > 0) kill(g_command, signal);
}

void Catch(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);  // no SA_RESTART: a wait ends with EINTR
}

int ExitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

int RunCommand(const Options& options, const simlaunch::Simulator& sim) {
    std::string name = "TOLV_COM" + std::to_string(options.com);
    setenv(name.c_str(), sim.Path().c_str(), 1);
    setenv("DIMODULE_SIM_PID", std::to_string(sim.Pid()).c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& argument : options.command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "sim-launch: %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    if (child < 0) {
        std::fprintf(stderr, "sim-launch: fork: %s\n", std::strerror(errno));
        return 1;
    }
    g_command = child;
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    Catch(SIGTERM, PassOn);
    Catch(SIGHUP, PassOn);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return ExitStatus(status);
}

// Stdin lines to the simulator, its answers to stdout, until stdin ends or
// a stop signal comes.
void PassCommands(simlaunch::Simulator& sim) {
    Catch(SIGTERM, OnStop);
    Catch(SIGINT, OnStop);
    Catch(SIGHUP, OnStop);
    std::string pending;
    while (!g_stop) {
        pollfd watch{STDIN_FILENO, POLLIN, 0};
        if (poll(&watch, 1, -1) < 0) continue;  // EINTR: look at g_stop
        char bytes[512];
        ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        pending.append(bytes, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (command.find_first_not_of(" \t\r") == std::string::npos) continue;
            std::vector<std::string> answer = sim.Command(command);
            if (answer.empty()) answer.push_back("error: no answer from the simulator (" + sim.Error() + ")");
            for (const std::string& text : answer) std::printf("%s\n", text.c_str());
            std::fflush(stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "sim-launch: %s (sim-launch --help lists the options)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("sim-launch %s\n", ORVANE_VERSION);
        return 0;
    }
    simlaunch::Launch launch;
    launch.program = options.sim.empty() ? SimulatorBesideUs() : options.sim;
    launch.log = simlaunch::Launch::Log::inherit;
    launch.ownProcessGroup = !options.command.empty();
    simlaunch::Simulator sim(options.simArguments, launch);
    if (!sim.Started()) {
        // A bad simulator option is a bad command line of ours too, and the
        // simulator has said why on the stderr it shares with us.
        int status = sim.Wait();
        if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 2) return 2;
        std::fprintf(stderr, "sim-launch: %s\n", sim.Error().c_str());
        return 1;
    }
    if (!options.command.empty()) {
        int status = RunCommand(options, sim);
        sim.Stop(SIGTERM);
        return status;
    }
    std::printf("%s\n", sim.Path().c_str());
    std::fflush(stdout);
    PassCommands(sim);
    int status = sim.Stop(SIGTERM);
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
