// reply_window.h - how long a handle's requests wait for their replies.
#ifndef TOLVSDK_REPLY_WINDOW_H
#define TOLVSDK_REPLY_WINDOW_H

#include <chrono>

#include <tolvsdk/module_map.h>

#include "clock.h"

namespace tolv {

// One attempt's response window, the attempts after it, and how long the
// line owes a reply that did not come in them.  A port starts with the
// defaults of tolv::timing.
struct ReplyWindow {
    Clock::duration window = timing::kResponseTimeout;
    int retries = timing::kRetries;
    Clock::duration horizon = timing::kReplyHorizon;
};

// The longest turnaround a search may give a module: the default window.
inline constexpr int kLongestTurnaroundMs = static_cast<int>(timing::kResponseTimeout.count());

// A search's window at `baud`: the request's characters, one frame
// silence, the longest reply's characters and the module's `turnaround`;
// one attempt, and nothing owed after it, since a search asks each unit
// once and another unit's late reply cannot pass for the answer of the
// unit asked.
inline ReplyWindow SearchWindow(int baud, std::chrono::milliseconds turnaround) {
    ReplyWindow search;
    search.window = timing::CharsTime(map::kRequestLength, baud) + timing::FrameSilence(baud) +
                    timing::CharsTime(map::ReadReplyLength(map::kMaxChannels), baud) + turnaround;
    search.retries = 0;
    search.horizon = search.window;
    return search;
}

}  // namespace tolv

#endif  // TOLVSDK_REPLY_WINDOW_H
