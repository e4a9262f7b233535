// sim_child.cpp - starting, steering and stopping dimodule-sim.
#include "sim_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace soak {
namespace {

// Runs the simulator as a child process whose stdin and stdout are two pipes. The constructor
// forks, executes the program and takes the first line it prints as its path. After that a request
// goes out as one line through Send, and ReadLine collects the answer from a buffer that lasts
// between calls. Answers are matched to requests by order alone, so one exchange must be finished
// before the next begins. Stop ends the child and collects its exit status.
constexpr int kStartTimeoutMs = 5000;
constexpr int kAnswerTimeoutMs = 5000;

}  // namespace

SimChild::SimChild(const std::string& program, const std::vector<std::string>& args) {
    int in[2], out[2];
    // Close-on-exec keeps these four descriptors out of executed programs; the copies dup2 makes
    // below lack the flag, so stdin and stdout survive execv.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. Unlike exit, _exit neither runs the parent's exit
        // handlers nor flushes its copied stdio buffers a second time.
        _exit(127);
    }
    // The parent must drop the child's ends: if it kept out[1] open, a dead child would never show
    // as end of file on out[0].
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    if (pid_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        return;
    }
    std::optional<std::string> line = ReadLine(kStartTimeoutMs);
    if (!line || line->empty() || (*line)[0] != '/') {
        error_ = "dimodule-sim printed no path" + (line ? ": " + *line : std::string());
        return;
    }
    path_ = *line;
}

SimChild::~SimChild() {
    if (pid_ > 0) Stop();
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
}

// The deadline is fixed once, so partial reads and interrupted polls do not extend the wait. Bytes
// after the newline stay buffered: if one read brings "a\nb\n", this call returns "a" and the next
// returns "b" without polling.
std::optional<std::string> SimChild::ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd watch{fromChild_, POLLIN, 0};
        int ready = poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char bytes[512];
        ssize_t got = read(fromChild_, bytes, sizeof bytes);
        if (got <= 0) return std::nullopt;
        buffered_.append(bytes, static_cast<std::size_t>(got));
    }
}

bool SimChild::Send(const std::string& command) {
    std::string line = command + "\n";
    if (write(toChild_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        error_ = "cannot write to dimodule-sim: " + command;
        return false;
    }
    return true;
}

bool SimChild::Command(const std::string& command) {
    if (!Send(command)) return false;
    std::optional<std::string> answer = ReadLine(kAnswerTimeoutMs);
    if (answer && answer->rfind("ok ", 0) == 0) return true;
    error_ = "\"" + command + "\": " + (answer ? *answer : std::string("no answer"));
    return false;
}

// Collects one entry per line until "ok state". The three words are read as hexadecimal, so
// "inputs 1f" gives 31; a line that lacks one of the four numbers ends the call without a result.
std::optional<std::vector<ModuleState>> SimChild::State() {
    if (!Send("state")) return std::nullopt;
    std::vector<ModuleState> modules;
    for (;;) {
        std::optional<std::string> line = ReadLine(kAnswerTimeoutMs);
        if (!line) {
            error_ = "no answer to state";
            return std::nullopt;
        }
        if (*line == "ok state") return modules;
        ModuleState m;
        if (std::sscanf(line->c_str(), "unit %d inputs %x high %x low %x", &m.unit, &m.inputs, &m.high,
                        &m.low) != 4) {
            error_ = "unexpected state line: " + *line;
            return std::nullopt;
        }
        modules.push_back(m);
    }
}

bool SimChild::Stop() {
    if (pid_ <= 0) return false;
    kill(pid_, SIGTERM);
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    // Forgetting the id keeps a second Stop, or the destructor, from signalling a process that has
    // since been given the same number.
    pid_ = -1;
    return done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace soak
