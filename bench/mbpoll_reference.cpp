// mbpoll_reference.cpp - running mbpoll and timing it.
//
// mbpoll counts references from 1 unless given -0; with -0 its start
// reference is the Modbus address, so the map's addresses go in as they
// are.  -t 1 reads discrete inputs (function 02); -t 0 with one value
// writes a single coil (function 05, value 0xFF00 for 1).
#include "mbpoll_reference.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include <tolvsdk/module_map.h>

namespace bench {
namespace {

namespace map = tolv::map;

// Runs the command with its output thrown away; true when it exits 0.
bool RunQuietly(const std::vector<std::string>& command) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> Common(const std::string& mbpoll, const Line& line) {
    return {mbpoll,
            "-m",
            "rtu",
            "-a",
            std::to_string(line.unit),
            "-b",
            std::to_string(line.baud),
            "-d",
            "8",
            "-s",
            "1",
            "-P",
            "none",
            "-0",
            "-1"};
}

std::optional<Duration> Timed(const std::vector<std::vector<std::string>>& commands) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& command : commands)
        if (!RunQuietly(command)) return std::nullopt;
    return Duration(std::chrono::steady_clock::now() - start);
}

}  // namespace

bool MbpollAvailable(const std::string& mbpoll) {
    return RunQuietly({mbpoll, "-V"});
}

std::optional<Duration> MbpollReadDI(const std::string& mbpoll, const Line& line, int channels) {
    std::vector<std::vector<std::string>> reads;
    for (int block : {map::kPresentInputs, map::kHighLatch, map::kLowLatch}) {
        std::vector<std::string> c = Common(mbpoll, line);
        c.insert(c.end(),
                 {"-t", "1", "-r", std::to_string(block), "-c", std::to_string(channels), line.device});
        reads.push_back(c);
    }
    return Timed(reads);
}

std::optional<Duration> MbpollClear(const std::string& mbpoll, const Line& line) {
    std::vector<std::string> c = Common(mbpoll, line);
    c.insert(c.end(), {"-t", "0", "-r", std::to_string(map::kClearLatchesCoil), line.device, "1"});
    return Timed({c});
}

}  // namespace bench
