// port.h - a port: its line and the line's record.
#ifndef TOLVSDK_PORT_H
#define TOLVSDK_PORT_H

#include <memory>
#include <string>

#include "clock.h"
#include "connection.h"
#include "line_stats.h"
#include "owed_replies.h"
#include "reasons.h"
#include "reply_window.h"
#include "line.h"

namespace tolv {

// An open port.  Destroying it closes the line (SerialDevice); the line's
// record stays, since what the line owes outlives the port.
struct Port {
    std::string device;     // for the trace: the device path, or the network line as written
    std::string traceFile;  // TOLV_TRACE as the open found it; "" for no trace
    int baud = 0;
    std::unique_ptr<Line> line;
    // What the line may still carry, shared with later opens of it; null
    // for a line that tells each reply's request itself.
    OwedReplies* owed = nullptr;
    // TOLV_ECHO declared at open that the line echoes every request.
    bool echoDeclared = false;
    // The port as the caller wrote it, for the operator's reason.
    std::string portName;
    // How long requests wait for their replies (tolv_SetReplyWait).
    ReplyWindow replyWindow;
    // What the line carried for this handle (tolv_GetLineStats).
    LineStats stats;
};

// Opens the line the connection names, its work done by WorkEnd(deadline),
// `deadline` being the open call's, set as it started.
Status OpenPort(const Connection& connection, Clock::time_point deadline, std::unique_ptr<Port>* out);
// The name the trace and the operator's reason give the port's line: the
// device path, or the network line as it was written.
std::string PortLineName(const Connection& connection);

}  // namespace tolv

#endif  // TOLVSDK_PORT_H
