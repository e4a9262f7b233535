// arguments.h - the command line: a command, a port and the options.
#ifndef DIMODULE_ARGUMENTS_H
#define DIMODULE_ARGUMENTS_H

#include <string>
#include <vector>

namespace dimodule {

enum class Command { Read, Clear, Watch, Find, Help, Version };

// The defaults that --help shows.
inline constexpr int kDefaultBaud = 9600;
inline constexpr int kDefaultAddress = 1;
inline constexpr int kDefaultChannels = 16;
inline constexpr int kDefaultIntervalMs = 200;
inline constexpr int kDefaultWaitMs = 10;
inline constexpr int kFirstAddress = 1;
inline constexpr int kLastAddress = 247;
inline constexpr int kMostChannels = 32;
// The longest turnaround find waits for, as the library takes it.
inline constexpr int kLongestWaitMs = 250;
extern const std::vector<int> kCommonBauds;  // what find tries without -b

struct Options {
    Command command = Command::Help;
    std::string port;
    int baud = kDefaultBaud;
    std::vector<int> bauds = kCommonBauds;  // find
    int address = kDefaultAddress;
    int firstAddress = kFirstAddress;  // find
    int lastAddress = kLastAddress;
    int channels = kDefaultChannels;
    bool json = false;
    int intervalMs = kDefaultIntervalMs;
    long count = 0;  // watch: rounds before it ends; 0 until it is stopped
    bool all = false;
    int waitMs = kDefaultWaitMs;
};

// The options, or a one-line message that names the bad argument.
struct Parsed {
    Options options;
    std::string error;
};

Parsed ParseArguments(int argc, const char* const* argv);

// The usage text of --help.
const char* HelpText();

}  // namespace dimodule

#endif  // DIMODULE_ARGUMENTS_H
