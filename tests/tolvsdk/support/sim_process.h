// sim_process.h - dimodule-sim as a child process of a test.
//
// Starting waits for the simulator's first line (the line's path); a
// command waits for its answer; stopping sends SIGTERM to the child's pid
// and reaps it.  Every wait has a deadline, so a broken simulator fails
// the test instead of hanging it.
#ifndef TOLVSDK_TEST_SIM_PROCESS_H
#define TOLVSDK_TEST_SIM_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tolvtest {

class SimProcess {
public:
    // Starts dimodule-sim with these arguments (--verbose is always added,
    // so that Log() shows the requests).
    explicit SimProcess(std::vector<std::string> arguments);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Started() const { return !path_.empty(); }
    // The line's path, as the simulator printed it.
    const std::string& Path() const { return path_; }
    pid_t Pid() const { return pid_; }

    // Sends one stdin command; returns its answer lines, the last one
    // starting with "ok " or "error", or nothing when none came in time.
    std::vector<std::string> Command(const std::string& command);
    // Sends one command and tells whether it was answered "ok".
    bool Set(const std::string& command);

    // Sends `signal` and waits for the exit; returns the wait status, or
    // -1 when the child did not end in time.
    int Stop(int signal);
    // Waits for an exit of the simulator's own (no signal is sent).
    int Wait() { return Stop(0); }

    // Everything the simulator wrote on stderr so far.
    std::string Log() const;
    // The requests it logged ("rx ...") so far.
    int RequestsLogged() const;
    // Waits until the log holds `text` `times` times; false when it does
    // not within a few seconds.
    bool WaitForLog(const std::string& text, int times = 1) const;

private:
    bool ReadLine(std::string* line, std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string logPath_;
    std::string pending_;
    std::string path_;
};

// The dimodule-sim binary of this build.
const char* SimBinary();

}  // namespace tolvtest

#endif  // TOLVSDK_TEST_SIM_PROCESS_H
