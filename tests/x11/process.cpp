// process.cpp - child processes for the X11 tests.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

// Starts a child with posix_spawn, talks to it by lines over optional pipes, and ends it by its
// process id. A Process owns the child and the parent's pipe ends, so moving hands them over and
// destruction stops the child before closing them. WaitExit stores the wait status once the child
// is reaped, and Stop relies on that status to know there is nothing left to signal.
extern char** environ;

namespace x11test {
namespace {

// Names in `extra` win: an inherited "A=1" is left out when `extra` maps A to 2, so the child sees
// only "A=2".
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!extra.count(name)) env.push_back(entry);
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are used. The
// closing null ends the array, as posix_spawn expects.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::optional<Process> Process::Start(const Launch& launch, std::string* error) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec keeps the parent's pipe ends out of the child; the copies that dup2 makes on 0
    // and 1 stay open there.
    if ((launch.pipeStdin && pipe2(in, O_CLOEXEC) != 0) ||
        (launch.pipeStdout && pipe2(out, O_CLOEXEC) != 0)) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (launch.pipeStdin) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (launch.pipeStdout) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (launch.keepFd >= 0) {
        // dup2 onto itself clears close-on-exec in the child only.
        const int flags = fcntl(launch.keepFd, F_GETFD);
        fcntl(launch.keepFd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    std::vector<std::string> args = launch.argv;
    std::vector<std::string> env = Environment(launch.env);
    std::vector<char*> argp = Pointers(args), envp = Pointers(env);
    Process process;
    // No PATH search: argv[0] must be a path. The error comes back as the result, not in errno.
    const int rc = posix_spawn(&process.pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (launch.keepFd >= 0) fcntl(launch.keepFd, F_SETFD, fcntl(launch.keepFd, F_GETFD) | FD_CLOEXEC);
    // With the parent's copy of the child's output end closed, ReadLine can see end of file once
    // the child's side is gone.
    if (launch.pipeStdin) close(in[0]), process.stdin_ = in[1];
    if (launch.pipeStdout) close(out[1]), process.stdout_ = out[0];
    if (rc != 0) {
        *error = "cannot start " + launch.argv[0] + ": " + std::strerror(rc);
        // With no child, pid_ must be -1 so that the destructor's Stop signals nothing; the
        // destructor still closes the pipe ends.
        process.pid_ = -1;
        return std::nullopt;
    }
    return process;
}

Process::Process(Process&& other) noexcept
    : pid_(other.pid_),
      stdin_(other.stdin_),
      stdout_(other.stdout_),
      pending_(std::move(other.pending_)),
      status_(other.status_) {
    other.pid_ = -1, other.stdin_ = -1, other.stdout_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
    if (this == &other) return *this;
    // The old child must be stopped while pid_ still names it.
    Stop();
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
    pid_ = std::exchange(other.pid_, -1);
    stdin_ = std::exchange(other.stdin_, -1);
    stdout_ = std::exchange(other.stdout_, -1);
    pending_ = std::move(other.pending_);
    status_ = other.status_;
    return *this;
}

Process::~Process() {
    Stop();
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
    stdin_ = stdout_ = -1;
}

bool Process::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    return stdin_ >= 0 && write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::optional<std::string> Process::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Buffered text comes first, so a line already read is returned even with a zero timeout.
        // After reading "a\nb", this call returns "a" and "b" waits for its newline.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (stdout_ < 0 || left.count() <= 0) return std::nullopt;
        pollfd fd{stdout_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which also keeps a
        // negative, endless timeout from reaching poll.
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(stdout_, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<int> Process::WaitExit(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so later calls answer from the stored status.
    if (status_ || pid_ < 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) return status_ = status;
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);  // polling the exit, not a timed wait
    }
}

void Process::Stop() {
    // Once reaped, the id may belong to another process and must not be signalled.
    if (pid_ < 0 || status_) return;
    kill(pid_, SIGTERM);
    if (!WaitExit(5s)) {
        kill(pid_, SIGKILL);
        WaitExit(5s);
    }
}

}  // namespace x11test
