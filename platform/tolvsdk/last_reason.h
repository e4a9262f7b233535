// last_reason.h - the calling thread's reason of its first failure since its
// latest uart_Open.
#ifndef TOLVSDK_LAST_REASON_H
#define TOLVSDK_LAST_REASON_H

#include <string>

namespace tolv {

// The calling thread's reason of its first failure since its latest
// uart_Open (last_reason.cpp).
void ForgetLastReason();
void KeepLastReason(const std::string& reason);
const std::string& LastReason();

}  // namespace tolv

#endif  // TOLVSDK_LAST_REASON_H
