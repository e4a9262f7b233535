// program_commands.h - the program's two commands as the operator gives
// them, on the headless window system with the real I/O library, timed
// from the click until the command has ended.
#ifndef BENCH_PROGRAM_COMMANDS_H
#define BENCH_PROGRAM_COMMANDS_H

#include <chrono>
#include <optional>
#include <string>

#include "headless.h"
#include "measure.h"

namespace bench {

class ProgramCommands {
public:
    explicit ProgramCommands(headless::Operator& op) : op_(op) {}

    // Types the settings: COM1: (the caller points TOLV_COM1 at the line),
    // the baud rate, the address and the channel count.
    void Enter(int baud, int unit, int channels);

    // A command that must succeed: its time, or nothing when it showed a
    // message (Message() says which).  The click comes on a line at rest,
    // as an operator's does: the frame silence after the previous
    // command's last reply is over.
    std::optional<Duration> ReadDI();
    std::optional<Duration> ClearDILatch();

    // Read DI that must fail: the time from the click until its message
    // box is shown.
    std::optional<Duration> ReadDIUntilMessage();

    const std::u16string& Message() const { return message_; }
    // The wall-clock time of the latest click, to line it up with a trace.
    std::chrono::system_clock::time_point ClickedAt() const { return clickedAt_; }

private:
    std::optional<Duration> Succeeding(int button);

    headless::Operator& op_;
    std::u16string message_;
    std::chrono::system_clock::time_point clickedAt_;
};

}  // namespace bench

#endif  // BENCH_PROGRAM_COMMANDS_H
