// sim_launch_test.cpp - sim-launch, the simulator for shell scripts and
// Python tests: the command it runs sees TOLV_COMn, its exit status is the
// command's, and the simulator ends with it; without a command it passes
// stdin commands through and stops the simulator when stdin ends or a
// signal comes.  "Ended" means reaped by sim-launch before it exits: its
// pid is gone the moment sim-launch's is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sim_launcher.h>

#include "support/net_peers.h"

namespace {

std::string Scratch(const std::string& what) {
    return testing::TempDir() + "sim-launch-test-" + std::to_string(getpid()) + "-" + what;
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs a shell command line; its exit status.
int Shell(const std::string& line) {
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Gone(pid_t pid) {
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

// The one child of a running sim-launch: its simulator.
pid_t ChildOf(pid_t parent) {
    std::string path = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
    return static_cast<pid_t>(std::atoi(ReadAll(path).c_str()));
}

struct CommandCase {
    const char* options;
    const char* variable;
};

// A simulator on a TCP port names its URL; the command sees that.
TEST(SimLaunch, TheCommandSeesTheUrlOfANetworkLine) {
    TOLVTEST_REQUIRE_LOOPBACK();
    for (const char* option : {"--listen", "--modbus-tcp"}) {
        const std::string seen = Scratch("seen-url");
        const std::string line = std::string(SIM_LAUNCH_PATH) + " " + option +
                                 " 127.0.0.1:0 -- sh -c 'echo \"$TOLV_COM1 $DIMODULE_SIM_PID\" >" + seen +
                                 "'";
        EXPECT_EQ(Shell(line), 0) << line;
        std::istringstream heard(ReadAll(seen));
        std::string url;
        pid_t sim = 0;
        heard >> url >> sim;
        const std::string scheme = std::string(option) == "--listen" ? "socket://" : "modbus-tcp://";
        EXPECT_EQ(url.rfind(scheme + "127.0.0.1:", 0), 0u) << url;
        EXPECT_NE(url.substr(url.rfind(':') + 1), "0") << url;
        EXPECT_TRUE(Gone(sim)) << "the simulator outlived the command: pid " << sim;
        std::remove(seen.c_str());
    }
}

TEST(SimLaunch, TheCommandSeesTheLineAndItsStatusIsKept) {
    for (const CommandCase& c :
         {CommandCase{"--inputs 0x1234", "TOLV_COM1"}, CommandCase{"--com 3", "TOLV_COM3"}}) {
        const std::string seen = Scratch("seen");
        const std::string line = std::string(SIM_LAUNCH_PATH) + " " + c.options + " -- sh -c 'echo \"$" +
                                 c.variable + " $DIMODULE_SIM_PID\" >" + seen + "; exit 3'";
        EXPECT_EQ(Shell(line), 3) << line;
        std::istringstream heard(ReadAll(seen));
        std::string path;
        pid_t sim = 0;
        heard >> path >> sim;
        EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << c.variable << ": " << path;
        EXPECT_TRUE(Gone(sim)) << "the simulator outlived the command: pid " << sim;
        std::remove(seen.c_str());
    }
}

// Without a command sim-launch speaks the simulator's own protocol, so
// the launcher can drive it.
TEST(SimLaunch, PassesCommandsThroughAndStopsTheSimulatorOnASignal) {
    simlaunch::Launch launch;
    launch.program = SIM_LAUNCH_PATH;
    simlaunch::Simulator front({"--unit", "4", "--channels", "8", "--inputs", "0x0f"}, launch);
    ASSERT_TRUE(front.Started()) << front.Error();
    ASSERT_TRUE(front.Set("inputs 0xf0")) << front.Error();
    auto state = front.State();
    ASSERT_TRUE(state) << front.Error();
    ASSERT_EQ(state->size(), 1u);
    EXPECT_EQ((*state)[0].unit, 4);
    EXPECT_EQ((*state)[0].high, 0xf0u);
    EXPECT_EQ(front.Command("reboot").back().rfind("error", 0), 0u);
    const pid_t sim = ChildOf(front.Pid());
    ASSERT_GT(sim, 0);
    int status = front.Stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(Gone(sim)) << sim;
}

TEST(SimLaunch, TheEndOfStdinStopsTheSimulator) {
    simlaunch::Launch launch;
    launch.program = SIM_LAUNCH_PATH;
    simlaunch::Simulator front({}, launch);
    ASSERT_TRUE(front.Started()) << front.Error();
    const pid_t sim = ChildOf(front.Pid());
    ASSERT_GT(sim, 0);
    front.EndCommands();
    int status = front.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(Gone(sim)) << sim;
}

TEST(SimLaunch, ABadCommandLineIsOneLineAndStatusTwo) {
    const std::string said = Scratch("said");
    for (const char* bad : {"--com 0 -- true", "--channels 40 -- true", "--"}) {
        EXPECT_EQ(Shell(std::string(SIM_LAUNCH_PATH) + " " + bad + " 2>" + said), 2) << bad;
        const std::string text = ReadAll(said);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    std::remove(said.c_str());
}

}  // namespace
