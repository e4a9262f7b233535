// process.h - child processes for the X11 tests: started with pipes and an
// environment of their own, stopped by their process id.
#ifndef X11_TEST_PROCESS_H
#define X11_TEST_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace x11test {

using namespace std::chrono_literals;

struct Launch {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;  // added to (or replacing in) this process's environment
    bool pipeStdin = false;
    bool pipeStdout = false;
    int keepFd = -1;  // a descriptor the child inherits (Xvfb's -displayfd)
};

class Process {
public:
    // Starts the program; an error (the reason) when it cannot be started.
    static std::optional<Process> Start(const Launch& launch, std::string* error);

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    ~Process();  // stops it if it still runs

    pid_t Pid() const { return pid_; }
    // Writes a line to its standard input.
    bool WriteLine(const std::string& line);
    // Reads one line of its standard output, waiting at most `timeout`.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Waits at most `timeout` for it to end; its wait status.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL if it has not ended within a few seconds.
    void Stop();

private:
    Process() = default;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string pending_;
    std::optional<int> status_;
};

}  // namespace x11test

#endif  // X11_TEST_PROCESS_H
