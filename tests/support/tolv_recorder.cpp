// The recording double behind TolvSdk.h.
#include "tolv_recorder.h"

#include <TolvSdk.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tolv_recorder {
namespace {

// Stands in for the I/O library's C functions so that commands can be tested without a serial
// line. The open, close, read, clear, wait and probe calls each add an entry to one log; where a
// result is scripted it then comes from the front of a queue in one shared script, or from a
// default when that queue is empty. The line statistics and last reason come from the script and
// leave no log entry. Script and log last as long as the process, so a test must call Reset() or
// it inherits the previous test's state.
std::vector<Call>& MutableLog() {
    static std::vector<Call> log;
    return log;
}

// The fallback is not queued, so a script that has run out keeps giving it: with clears = {false},
// the first clear fails and later ones succeed.
template <typename T>
T Next(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = queue.front();
    queue.pop_front();
    return value;
}

// A failed read leaves *value as it was, so tests can see whether a caller uses it anyway.
bool ScriptedRead(DWORD* value) {
    const Read r = Next(TheScript().reads, Read{});
    if (r.ok && value) *value = r.value;
    return r.ok;
}

}  // namespace

HANDLE WorkingPort() {
    return reinterpret_cast<HANDLE>(0x5eed);
}

Script& TheScript() {
    static Script script;
    return script;
}

const std::vector<Call>& Log() {
    return MutableLog();
}

// Both objects are emptied in place, so references from TheScript() and Log() stay valid.
void Reset() {
    TheScript() = Script{};
    MutableLog().clear();
}

// These builders make the logged entries as well as the expected ones, so fields a call does not
// use hold the same defaults on both sides and compare equal.
Call Open(std::string connection) {
    return {"open", std::move(connection)};
}
Call Close(HANDLE port) {
    return {"close", "", port};
}
Call ReadDI(HANDLE port, int selector, int channels) {
    return {"read", "", port, selector, channels};
}
Call ReadLatch(HANDLE port, int selector, int channels, int kind) {
    return {"latch", "", port, selector, channels, kind};
}
Call Clear(HANDLE port, int address) {
    return {"clear", "", port, address};
}
Call Wait(HANDLE port, int milliseconds) {
    return {"wait", "", port, 0, milliseconds};
}
Call Probe(HANDLE port, int selector) {
    return {"probe", "", port, selector};
}

std::string Describe(const Call& c) {
    char text[160];
    std::snprintf(text, sizeof text, "%s(\"%s\", port=%p, sel=%d, ch=%d, kind=%d)", c.op.c_str(),
                  c.connection.c_str(), c.port, c.selector, c.channels, c.kind);
    return text;
}

}  // namespace tolv_recorder

using namespace tolv_recorder;

extern "C" HANDLE uart_Open(const char* connection) {
    MutableLog().push_back(Open(connection ? connection : ""));
    return Next(TheScript().opens, WorkingPort());
}

extern "C" BOOL uart_Close(HANDLE port) {
    MutableLog().push_back(Close(port));
    return TRUE;
}

extern "C" bool tolv_ReadDI(HANDLE port, int selector, int channels, DWORD* value) {
    MutableLog().push_back(ReadDI(port, selector, channels));
    return ScriptedRead(value);
}

extern "C" bool tolv_ReadDILatch(HANDLE port, int selector, int channels, int kind, DWORD* value) {
    MutableLog().push_back(ReadLatch(port, selector, channels, kind));
    return ScriptedRead(value);
}

extern "C" bool tolv_ClearDILatch(HANDLE port, int address) {
    MutableLog().push_back(Clear(port, address));
    return Next(TheScript().clears, true);
}

extern "C" bool tolv_SetReplyWait(HANDLE port, int milliseconds) {
    MutableLog().push_back(Wait(port, milliseconds));
    return true;
}

extern "C" bool tolv_ProbeDIChannels(HANDLE port, int selector, int* channels) {
    MutableLog().push_back(Probe(port, selector));
    const int found = Next(TheScript().probes, 0);
    // *channels is written only for a positive count; with nothing scripted a probe fails, unlike
    // a read or a clear.
    if (found > 0) *channels = found;
    return found > 0;
}

extern "C" bool tolv_GetLineStats(HANDLE, TOLV_LINE_STATS* stats) {
    TOLV_LINE_STATS all = TheScript().stats;
    // The caller must set size first; no more than that many bytes are copied, and size comes back
    // as the count filled.
    all.size = std::min<DWORD>(stats->size, sizeof all);
    std::memcpy(stats, &all, all.size);
    return true;
}

extern "C" int tolv_GetLastReason(char* text, int capacity) {
    const std::string& reason = TheScript().reason;
    if (text != nullptr && capacity > 0) {
        // One byte is kept for the terminator: "timeout" with capacity 5 gives "time", while the
        // return value is still the full length, 7.
        const std::size_t length = std::min(reason.size(), static_cast<std::size_t>(capacity - 1));
        std::memcpy(text, reason.data(), length);
        text[length] = '\0';
    }
    return static_cast<int>(reason.size());
}

extern "C" void tolv_ForgetLastReason(void) {
    TheScript().reason.clear();
}
