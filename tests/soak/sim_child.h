// sim_child.h - dimodule-sim as a child process, for the soak run and the
// benchmarks: started with its options, ready once it has printed its
// line's path, steered through its stdin ("inputs", "fault", "state"),
// stopped by its process id.
#ifndef SOAK_SIM_CHILD_H
#define SOAK_SIM_CHILD_H

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace soak {

// The state one module reports to "state".
struct ModuleState {
    int unit = 0;
    std::uint32_t inputs = 0, high = 0, low = 0;
};

class SimChild {
public:
    // Starts `program` with `args`; Path() is empty when it did not start
    // or printed no path within a few seconds, and Error() says why.
    SimChild(const std::string& program, const std::vector<std::string>& args);
    ~SimChild();
    SimChild(const SimChild&) = delete;
    SimChild& operator=(const SimChild&) = delete;

    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }
    pid_t Pid() const { return pid_; }

    // Sends one command line and waits for its "ok" answer; false (and
    // Error()) on "error: ..." or when no answer comes.
    bool Command(const std::string& command);
    // The state of every module, by "state".
    std::optional<std::vector<ModuleState>> State();

    // SIGTERM, then waits for the exit; true when it exited with status 0.
    bool Stop();

private:
    std::optional<std::string> ReadLine(int timeoutMs);
    bool Send(const std::string& command);

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffered_;
    std::string path_;
    std::string error_;
};

}  // namespace soak

#endif  // SOAK_SIM_CHILD_H
