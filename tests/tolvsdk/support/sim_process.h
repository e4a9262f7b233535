// sim_process.h - the simulator as the library's tests start it: the one
// launcher (tools/sim-launch/sim_launcher.h) with --verbose, its stderr in
// a log the test reads.
#ifndef TOLVSDK_TEST_SIM_PROCESS_H
#define TOLVSDK_TEST_SIM_PROCESS_H

#include <string>
#include <vector>

#include <sim_launcher.h>

namespace tolvtest {

class SimProcess : public simlaunch::Simulator {
public:
    explicit SimProcess(std::vector<std::string> arguments) : Simulator(Verbose(std::move(arguments))) {}

    // The requests it logged ("rx ...") so far.
    int RequestsLogged() const { return CountInLog(" rx "); }

private:
    static std::vector<std::string> Verbose(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "--verbose");
        return arguments;
    }
};

// The dimodule-sim binary of this build.
inline const char* SimBinary() {
    return simlaunch::BuiltSimulator();
}

}  // namespace tolvtest

#endif  // TOLVSDK_TEST_SIM_PROCESS_H
