// read_clear.cpp - read and clear: open, one exchange or three, close.
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "json.h"
#include "line.h"
#include "output.h"
#include "readings.h"

namespace dimodule {

int Failed(const char* what) {
    const std::string reason = LibraryReason();
    // The library's own reason wins; `what` is the fallback when it has none. Callers return the
    // result directly, so their Line closes the port on the way out.
    Complain(reason.empty() ? what : reason);
    return kFailed;
}

int RunRead(const Options& options) {
    Line line(options.port, options.baud);
    if (!line.open()) return Failed("cannot open the port");
    Reading reading;
    if (!ReadModule(line.handle(), options.address, options.channels, &reading)) return Failed("read failed");
    // Closed before the answer is written, so a slow reader of stdout does not keep the port held.
    line.Close();
    std::string answer = ReadingText(reading);
    if (options.json) {
        // Replaces the text answer. The words are decimal numbers here: 0xa5c3 is written as
        // 42435.
        answer = JsonObject()
                     .Text("port", options.port)
                     .Number("baud", options.baud)
                     .Number("address", options.address)
                     .Number("channels", options.channels)
                     .Number("di", reading.di)
                     .Number("high", reading.high)
                     .Number("low", reading.low)
                     .Line();
    }
    // An answer that could not be written counts as a failure, even though the module was read.
    return PrintLine(answer) ? kDone : kFailed;
}

int RunClear(const Options& options) {
    Line line(options.port, options.baud);
    if (!line.open()) return Failed("cannot open the port");
    if (!tolv_ClearDILatch(line.handle(), options.address)) return Failed("clear failed");
    // Success prints nothing; the destructor of `line` closes the port.
    return kDone;
}

}  // namespace dimodule
