// The I/O library's reason of failure_reason.h.
#include "failure_reason.h"

#include <TolvSdk.h>

namespace start {

std::string IoLibraryReason() {
    // The library cuts the reason to the buffer; 512 bytes hold every
    // reason it gives with room to spare.
    char text[512];
    if (tolv_GetLastReason(text, static_cast<int>(sizeof text)) <= 0) return {};
    text[sizeof text - 1] = '\0';
    return text;
}

}  // namespace start
