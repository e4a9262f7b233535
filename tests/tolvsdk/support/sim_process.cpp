// sim_process.cpp - spawning, talking to and stopping dimodule-sim.
#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// Runs the simulator as a child process and talks to it over two pipes, with its stderr going to a
// temporary log file. The constructor spawns it and takes its first output line as the path of its
// line. Command writes one line and collects the answer through ReadLine, which keeps unread
// output in pending_ between calls; Set reduces that answer to success or failure. The log
// functions read the whole file afresh on each call. Stop reaps the child, and the destructor
// calls it before closing the pipes and removing the log.
extern char** environ;

namespace tolvtest {
namespace {

// Bounds the wait for the first line, for each further line of an answer (not the answer as a
// whole), for the exit and for a text in the log.
constexpr std::chrono::milliseconds kReadyTimeout{10000};

}  // namespace

const char* SimBinary() {
    return DIMODULE_SIM_PATH;
}

SimProcess::SimProcess(std::vector<std::string> arguments) {
    // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char logTemplate[] = "/tmp/dimodule-sim-log-XXXXXX";
    int logFd = mkstemp(logTemplate);
    int toChild[2], fromChild[2];
    if (logFd < 0 || pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    logPath_ = logTemplate;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 survive the exec, while the pipe ends themselves are O_CLOEXEC and
    // do not. A child that kept the write end of its own stdin would never see it end.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);

    arguments.insert(arguments.begin(), "--verbose");
    // Both inserts go to the front, so the last one comes first: {"--unit", "4"} becomes the
    // binary, --verbose, --unit, 4.
    arguments.insert(arguments.begin(), SimBinary());
    std::vector<char*> argv;
    // argv points into the strings of arguments, which must not change until posix_spawn has
    // returned.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid_, SimBinary(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // With the parent's copy of the write end closed, read on stdout_ reports the end of output
    // once the child is gone.
    close(fromChild[1]);
    close(logFd);
    stdin_ = toChild[1];
    stdout_ = fromChild[0];
    if (spawned != 0) {
        // Stop takes a pid_ of 0 or less as no process, so a failed spawn leaves nothing to
        // signal.
        pid_ = -1;
        return;
    }
    std::string first;
    if (ReadLine(&first, kReadyTimeout)) path_ = first;
}

SimProcess::~SimProcess() {
    Stop(SIGTERM);
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
    if (!logPath_.empty()) unlink(logPath_.c_str());
}

bool SimProcess::ReadLine(std::string* line, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered text is searched before the deadline is checked, so a line already received is
        // returned even with no time left. From "a\nb" this call gives "a" and keeps "b".
        std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            *line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0 || stdout_ < 0) return false;
        pollfd watch{stdout_, POLLIN, 0};
        if (poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
        char bytes[512];
        ssize_t got = read(stdout_, bytes, sizeof bytes);
        // At the end of output an unfinished last line stays in pending_ and is not returned.
        if (got <= 0) return false;
        pending_.append(bytes, static_cast<std::size_t>(got));
    }
}

std::vector<std::string> SimProcess::Command(const std::string& command) {
    std::vector<std::string> answer;
    std::string text = command + "\n";
    if (stdin_ < 0 || write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return answer;
    std::string line;
    while (ReadLine(&line, kReadyTimeout)) {
        answer.push_back(line);
        // The closing line is part of the answer. If it never comes, the answer ends with some
        // other line or is empty, which is why Set looks at the last one.
        if (line.rfind("ok ", 0) == 0 || line.rfind("error", 0) == 0) break;
    }
    return answer;
}

bool SimProcess::Set(const std::string& command) {
    std::vector<std::string> answer = Command(command);
    return !answer.empty() && answer.back().rfind("ok ", 0) == 0;
}

// Signal 0 sends nothing and only waits for the exit. The result is the raw wait status, to be
// read with WIFEXITED and its kin, or -1 when there is no process or it had to be killed.
int SimProcess::Stop(int signal) {
    if (pid_ <= 0) return -1;
    if (signal != 0) kill(pid_, signal);
    auto deadline = std::chrono::steady_clock::now() + kReadyTimeout;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polling the exit, not waiting for time
    }
    // Once reaped, the pid may be given to another process, so it is forgotten and a second Stop
    // returns -1.
    pid_ = -1;
    return status;
}

std::string SimProcess::Log() const {
    std::ifstream file(logPath_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int SimProcess::RequestsLogged() const {
    std::istringstream log(Log());
    std::string line;
    int requests = 0;
    while (std::getline(log, line))
        if (line.find(" rx ") != std::string::npos) ++requests;
    return requests;
}

}  // namespace tolvtest

namespace tolvtest {

bool SimProcess::WaitForLog(const std::string& text, int times) const {
    auto deadline = std::chrono::steady_clock::now() + kReadyTimeout;
    for (;;) {
        std::string log = Log();
        int found = 0;
        // The search resumes one character after each match, so overlapping matches count too:
        // "aa" is found twice in "aaa".
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
        if (found >= times) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polling the log, not waiting for time
    }
}

}  // namespace tolvtest
