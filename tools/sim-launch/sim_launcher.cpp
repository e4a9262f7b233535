// sim_launcher.cpp - starting, steering and stopping dimodule-sim.
#include "sim_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <tolvsdk/time_spec.h>

namespace simlaunch {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait for an exit or a log line looks again.
constexpr milliseconds kLookAgain{2};

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Tells the line that closes an answer from the data lines before it: "ok state" closes one, "unit
// 1 ..." does not. Command reads on until this is true.
bool IsAnswer(const std::string& line) {
    return line.rfind("ok ", 0) == 0 || line.rfind("error", 0) == 0;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeSimulator(const char* program, char* const* argv, int in, int out, int err,
                                  bool ownGroup, pid_t parent) {
    // dup2 leaves close-on-exec off on the copies, so these streams survive the exec while the
    // pipe ends they came from close. A negative `err` keeps the inherited stderr.
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    if (err >= 0) dup2(err, STDERR_FILENO);
    if (ownGroup) setpgid(0, 0);
    // The kernel sends this when the thread that forked ends, so the simulator does not outlive
    // its starter. It is not sent for a parent that is already gone, hence the check of getppid
    // after it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the parent ended before the line above
    // A fresh program: default dispositions and no blocked signals, whatever
    // the starting process had.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(program, argv);
    _exit(127);
}

}  // namespace

const char* BuiltSimulator() {
    return DIMODULE_SIM_PATH;
}

// Returns only once the simulator has printed its first line, or failed to within launch_.wait. A
// failure leaves path_ unset and the reason in error_. If execv fails, the child exits with 127
// and this shows up as a closed stdout. The child is not reaped here, so its exit status can still
// be collected.
Simulator::Simulator(std::vector<std::string> arguments, Launch launch) : launch_(std::move(launch)) {
    std::string program = launch_.program.empty() ? BuiltSimulator() : launch_.program;
    if (!Spawn(program, std::move(arguments))) return;
    if (!ReadLine(&firstLine_)) {
        error_ = program + " printed no line" + (error_.empty() ? "" : ": " + error_);
        return;
    }
    bool url = firstLine_.find("://") != std::string::npos;
    if (firstLine_.empty() || (firstLine_[0] != '/' && !url)) {
        error_ = program + " printed no path or URL but \"" + firstLine_ + "\"";
        return;
    }
    path_ = firstLine_;
}

bool Simulator::Spawn(const std::string& program, std::vector<std::string> arguments) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's ends out of the simulator; if it held the write end of its
    // own stdin, that stdin would never end.
    if (pipe2(in, O_CLOEXEC) != 0) {
        error_ = SystemError("pipe");
        return false;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        error_ = SystemError("pipe");
        close(in[0]);
        close(in[1]);
        return false;
    }
    // Stays -1 for an inherited stderr, and also when the log file or /dev/null cannot be opened.
    int err = -1;
    if (launch_.log == Launch::Log::file) {
        char name[] = "/tmp/dimodule-sim-log-XXXXXX";
        err = mkostemp(name, O_CLOEXEC);
        if (err >= 0) logPath_ = name;
    } else if (launch_.log == Launch::Log::discard) {
        err = open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    arguments.insert(arguments.begin(), program);
    // Built before the fork, because the child must not allocate. The pointers go into
    // `arguments`, which must not change from here on.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0)
        BecomeSimulator(program.c_str(), argv.data(), in[0], out[1], err, launch_.ownProcessGroup, parent);
    if (pid_ < 0) error_ = SystemError("fork");
    if (pid_ > 0 && launch_.ownProcessGroup) setpgid(pid_, pid_);  // as the child does, whichever runs first
    // The child's ends must be closed here: while out[1] stayed open, ReadLine would see no end of
    // file when the simulator exits, only its timeout.
    close(in[0]);
    close(out[1]);
    if (err >= 0) close(err);
    stdin_ = in[1];
    stdout_ = out[0];
    return pid_ > 0;
}

Simulator::~Simulator() {
    Stop(SIGTERM);
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
    if (!logPath_.empty()) unlink(logPath_.c_str());
}

// Takes one line without its newline. What was read beyond it stays in pending_, so when two lines
// arrive together the next call returns the second without polling. An unfinished last line is not
// returned when stdout closes.
bool Simulator::ReadLine(std::string* line) {
    const Clock::time_point deadline = Clock::now() + launch_.wait;
    for (;;) {
        std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            *line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        if (stdout_ < 0) return false;
        int left = tolv::PollMsUntil(deadline);
        if (left == 0) {
            error_ = "no line within " + std::to_string(launch_.wait.count()) + " ms";
            return false;
        }
        pollfd watch{stdout_, POLLIN, 0};
        int ready = poll(&watch, 1, left);
        if (ready < 0 && errno != EINTR) {
            error_ = SystemError("poll");
            return false;
        }
        // Timeout or EINTR: the time left is worked out again from the fixed deadline, so
        // interruptions do not lengthen the wait.
        if (ready <= 0) continue;
        char bytes[512];
        ssize_t got = read(stdout_, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            error_ = "its stdout closed";
            return false;
        }
        pending_.append(bytes, static_cast<std::size_t>(got));
    }
}

// Returns the data lines and the closing line. Each line has its own full wait. If reading fails
// midway, the lines so far come back without a closing one, which is why Set and State look at
// answer.back().
std::vector<std::string> Simulator::Command(const std::string& command) {
    std::vector<std::string> answer;
    std::string text = command + "\n";
    if (stdin_ < 0 || write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        error_ = "cannot send \"" + command + "\"";
        return answer;
    }
    std::string line;
    while (ReadLine(&line)) {
        answer.push_back(line);
        if (IsAnswer(line)) break;
    }
    return answer;
}

bool Simulator::Set(const std::string& command) {
    std::vector<std::string> answer = Command(command);
    if (!answer.empty() && answer.back().rfind("ok ", 0) == 0) return true;
    // The old error_ is read before the assignment replaces it, so the message keeps the
    // underlying cause.
    error_ = "\"" + command + "\": " + (answer.empty() ? "no answer (" + error_ + ")" : answer.back());
    return false;
}

std::optional<std::vector<ModuleState>> Simulator::State() {
    std::vector<std::string> answer = Command("state");
    if (answer.empty() || answer.back() != "ok state") {
        error_ = "state: " + (answer.empty() ? "no answer" : answer.back());
        return std::nullopt;
    }
    std::vector<ModuleState> modules;
    // Stops before the last line, which is the closing "ok state". The three masks are
    // hexadecimal: "inputs 1f" gives 31.
    for (std::size_t i = 0; i + 1 < answer.size(); ++i) {
        ModuleState m;
        if (std::sscanf(answer[i].c_str(), "unit %d inputs %x high %x low %x", &m.unit, &m.inputs, &m.high,
                        &m.low) != 4) {
            error_ = "unexpected state line: " + answer[i];
            return std::nullopt;
        }
        modules.push_back(m);
    }
    return modules;
}

// The simulator sees its stdin end but goes on serving. Later calls of Command fail, and the
// destructor does not close the descriptor again.
void Simulator::EndCommands() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
}

// Returns the raw wait status, to be read with WIFEXITED and the like, or -1 when there is no
// child, it was reaped elsewhere or it had to be killed. Signal 0 sends nothing and just waits.
// Each way out leaves pid_ at -1, so a second call cannot signal a reused pid.
int Simulator::Stop(int signal) {
    if (pid_ <= 0) return -1;
    if (signal != 0) kill(pid_, signal);
    const Clock::time_point deadline = Clock::now() + launch_.wait;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (done < 0 && errno == ECHILD) {  // reaped elsewhere: the pid is no longer ours to signal
            pid_ = -1;
            return -1;
        }
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            // Can block without a deadline, since SIGKILL cannot be caught or ignored.
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(kLookAgain);  // polling the exit, not waiting for time
    }
    pid_ = -1;
    return status;
}

std::string Simulator::Log() const {
    if (logPath_.empty()) return "";
    std::ifstream file(logPath_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int Simulator::CountInLog(const std::string& text) const {
    std::string log = Log();
    int found = 0;
    // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
    return found;
}

// Counts from the start of the log, not from the call: to wait for a new occurrence after
// CountInLog gave 2, pass 3.
bool Simulator::WaitForLog(const std::string& text, int times) const {
    const Clock::time_point deadline = Clock::now() + launch_.wait;
    for (;;) {
        if (CountInLog(text) >= times) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kLookAgain);  // polling the log, not waiting for time
    }
}

}  // namespace simlaunch
