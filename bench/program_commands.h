// program_commands.h - the program's two commands as the operator gives
// them, on the headless window system with the real I/O library, timed
// from the click until the command has ended.
#ifndef BENCH_PROGRAM_COMMANDS_H
#define BENCH_PROGRAM_COMMANDS_H

#include <chrono>
#include <optional>
#include <string>

#include "headless.h"
#include "line.h"
#include "measure.h"

namespace bench {

class ProgramCommands {
public:
    explicit ProgramCommands(headless::Operator& op) : op_(op) {}

    // Types the settings: COM1: (the caller points TOLV_COM1 at the line),
    // the baud rate, the address and the channel count.
    void Enter(int baud, int unit, int channels);

    // A command that must succeed: its time, or nothing when it showed a
    // message or, for Read DI, other values than `expected` (Message()
    // says which).  The caller puts the line at rest first, as an
    // operator's pause does (measure.h: kLineAtRest).
    std::optional<Duration> ReadDI(const ModuleValues& expected);
    std::optional<Duration> ClearDILatch();

    // Read DI that must fail: the time from the click until its message
    // box is shown.
    std::optional<Duration> ReadDIUntilMessage();

    const std::u16string& Message() const { return message_; }
    // The latest click and the end of its command.
    std::chrono::steady_clock::time_point ClickedAt() const { return clickedAt_; }
    std::chrono::steady_clock::time_point EndedAt() const { return endedAt_; }

private:
    std::optional<Duration> Succeeding(int button);
    bool Shows(int id, std::uint32_t value);

    headless::Operator& op_;
    int channels_ = 0;
    std::u16string message_;
    std::chrono::steady_clock::time_point clickedAt_, endedAt_;
};

}  // namespace bench

#endif  // BENCH_PROGRAM_COMMANDS_H
