// A recording double of the I/O library, for the commands' own tests: each
// call takes its result from a script and is written to a log with its
// arguments.
#ifndef TOLV_RECORDER_H
#define TOLV_RECORDER_H

#include <windows.h>

#include <TolvSdk.h>

#include <deque>
#include <string>
#include <vector>

namespace tolv_recorder {

// One call as the program made it.
struct Call {
    std::string op;          // "open", "close", "read", "latch", "clear", "wait", "probe"
    std::string connection;  // open
    HANDLE port = nullptr;   // all but open
    int selector = 0;        // read, latch, probe; the address of clear
    int channels = 0;        // read, latch; the milliseconds of wait
    int kind = -1;           // latch

    bool operator==(const Call&) const = default;
};

// The scripted result of one read.
struct Read {
    bool ok = true;
    DWORD value = 0;
};

// What the next calls return.  An empty script gives: a working port, and
// reads that succeed with 0, and clears that succeed.
struct Script {
    std::deque<HANDLE> opens;
    std::deque<Read> reads;  // tolv_ReadDI and tolv_ReadDILatch, in call order
    std::deque<bool> clears;
    std::deque<int> probes;   // tolv_ProbeDIChannels: the count found, 0 for a failure
    std::string reason;       // what tolv_GetLastReason gives until it is forgotten
    TOLV_LINE_STATS stats{};  // what tolv_GetLineStats gives
};

// The handle a scripted open returns by default.
HANDLE WorkingPort();

Script& TheScript();
const std::vector<Call>& Log();
// Clears the script and the log.
void Reset();

// Helpers for expected logs.
Call Open(std::string connection);
Call Close(HANDLE port);
Call ReadDI(HANDLE port, int selector, int channels);
Call ReadLatch(HANDLE port, int selector, int channels, int kind);
Call Clear(HANDLE port, int address);
Call Wait(HANDLE port, int milliseconds);
Call Probe(HANDLE port, int selector);

std::string Describe(const Call& call);

}  // namespace tolv_recorder

#endif  // TOLV_RECORDER_H
