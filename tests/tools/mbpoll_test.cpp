// mbpoll_test.cpp - interoperability: mbpoll, Debian's reference Modbus
// master, reads dimodule-sim's map as docs/module-map.md gives it and
// clears the latches through the coil.  What the library reads from the
// simulator, another master reads the same.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <tolvsdk/module_map.h>

#include "support/fixtures.h"
#include "support/sim_process.h"

// Checks the simulator's address map and refusals with an independent Modbus master. Mbpoll runs
// the external program once and returns its exit code and its combined output. Values parses that
// output into a map from address to value, and Bits builds the map expected from a word of channel
// bits, so comparing the two checks addresses and values together. The runs in a test share one
// simulator, so their order matters: the latches must be read before the coil is written.
extern char** environ;

namespace {

using tolvtest::Hex;
using tolvtest::SimProcess;

// exitCode stays -1 when the pipe or the spawn fails, and is also -1 when mbpoll is ended by a
// signal.
struct MbpollRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// Runs mbpoll once (-1) on the simulator's line: RTU, 8N1, PDU addresses
// (-0), quiet (-q).
// Values to write follow the device.
MbpollRun Mbpoll(const std::string& device, std::vector<std::string> arguments,
                 std::vector<std::string> writes = {}) {
    std::vector<std::string> all{"mbpoll", "-m", "rtu", "-b", "9600", "-P",
                                 "none",   "-1", "-0",  "-q", "-o",   "2"};
    // The order on the command line matters: options first, then the device, then the values to
    // write.
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.push_back(device);
    all.insert(all.end(), writes.begin(), writes.end());
    std::vector<char*> argv;
    // argv points into the strings of all, so all must be complete before this loop.
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);

    MbpollRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Both streams share one pipe, so error messages can be looked for in the same text as the
    // values.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, "mbpoll", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to be closed before the loop below, or read would never report
    // the end of mbpoll's output.
    close(out[1]);
    if (spawned == 0) {
        char bytes[1024];
        ssize_t got;
        // mbpoll ends by itself (-1, -o 2): read until it closes its output.
        pollfd watch{out[0], POLLIN, 0};
        // The 20 seconds bound each wait for more output, not the whole run.
        while (poll(&watch, 1, 20000) > 0 && (got = read(out[0], bytes, sizeof bytes)) > 0)
            run.output.append(bytes, static_cast<std::size_t>(got));
        int status = 0;
        waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(out[0]);
    return run;
}

// mbpoll shows each value as "[address]: <tab>value".
std::map<int, int> Values(const std::string& output) {
    std::map<int, int> values;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        int address = 0, value = 0;
        // Lines of any other form are skipped. The space in the format matches any run of blanks,
        // so the tab before the value is passed over.
        if (std::sscanf(line.c_str(), "[%d]: %d", &address, &value) == 2) values[address] = value;
    }
    return values;
}

// Bit 0 of the word belongs to the first address: first 32, count 4 and word 0x5 give 32:1, 33:0,
// 34:1, 35:0.
std::map<int, int> Bits(int first, int count, std::uint32_t word) {
    std::map<int, int> bits;
    for (int i = 0; i < count; ++i) bits[first + i] = (word >> i) & 1;
    return bits;
}

// For mbpoll, type 1 is discrete inputs; the tests below use type 0 for coils and type 4 for
// holding registers.
std::vector<std::string> ReadInputs(int unit, int address, int count) {
    return {"-a", std::to_string(unit),    "-t", "1",
            "-r", std::to_string(address), "-c", std::to_string(count)};
}

TEST(Mbpoll, ReadsTheThreeBlocksAndClearsThroughTheCoil) {
    const tolv::fixture::Transition t = tolv::fixture::kTransitions[7];  // 24 channels
    // The simulator starts at t.before and is then set to t.after, because the latches record
    // changes: t.high and t.low are what this one step should leave in them.
    SimProcess sim({"--unit", "17", "--channels", std::to_string(t.channels), "--inputs", Hex(t.before)});
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(sim.Set("inputs " + Hex(t.after)));

    MbpollRun present = Mbpoll(sim.Path(), ReadInputs(17, tolv::map::kPresentInputs, t.channels));
    ASSERT_EQ(present.exitCode, 0) << present.output;
    EXPECT_EQ(Values(present.output), Bits(tolv::map::kPresentInputs, t.channels, t.after)) << present.output;

    MbpollRun high = Mbpoll(sim.Path(), ReadInputs(17, tolv::map::kHighLatch, t.channels));
    EXPECT_EQ(Values(high.output), Bits(tolv::map::kHighLatch, t.channels, t.high)) << high.output;
    MbpollRun low = Mbpoll(sim.Path(), ReadInputs(17, tolv::map::kLowLatch, t.channels));
    EXPECT_EQ(Values(low.output), Bits(tolv::map::kLowLatch, t.channels, t.low)) << low.output;

    // A value after the device turns the run into a write, here of 1 to a single coil.
    MbpollRun clear = Mbpoll(
        sim.Path(), {"-a", "17", "-t", "0", "-r", std::to_string(tolv::map::kClearLatchesCoil)}, {"1"});
    ASSERT_EQ(clear.exitCode, 0) << clear.output;
    // The request as sent: unit 0x11 (17), function 05 (write single coil), address 0x0100, and ff
    // 00 for on.
    EXPECT_NE(sim.Log().find(" rx 11 05 01 00 ff 00 "), std::string::npos) << sim.Log();

    MbpollRun cleared = Mbpoll(sim.Path(), ReadInputs(17, tolv::map::kHighLatch, t.channels));
    // A word of 0 still gives an entry for each channel, so output without values would not pass
    // as cleared.
    EXPECT_EQ(Values(cleared.output), Bits(tolv::map::kHighLatch, t.channels, 0)) << cleared.output;
}

// The module refuses what is not on its map, in Modbus's own terms.
TEST(Mbpoll, SeesTheModulesExceptions) {
    SimProcess sim({"--channels", "8"});
    ASSERT_TRUE(sim.Started());
    // Eight channels take addresses 0 to 7, so a read of nine from 0 goes one past the end.
    MbpollRun beyond = Mbpoll(sim.Path(), ReadInputs(1, 0, 9));
    EXPECT_NE(beyond.exitCode, 0);
    EXPECT_NE(beyond.output.find("Illegal data address"), std::string::npos) << beyond.output;
    // This asks for one holding register, and the refusal is of the function itself, not of the
    // address.
    MbpollRun registers = Mbpoll(sim.Path(), {"-a", "1", "-t", "4", "-r", "0", "-c", "1"});
    EXPECT_NE(registers.output.find("Illegal function"), std::string::npos) << registers.output;
}

}  // namespace
