// last_reason.cpp - the reason an operator reads after a failed call, kept
// per thread like GetLastError: uart_Open forgets the old one, and the
// first failure after it is kept until the thread's next uart_Open.
#include <string>

#include "last_reason.h"

namespace tolv {
namespace {

std::string& ThreadReason() {
    thread_local std::string reason;
    return reason;
}

}  // namespace

void ForgetLastReason() {
    ThreadReason().clear();
}

void KeepLastReason(const std::string& reason) {
    ThreadReason() = reason;
}

const std::string& LastReason() {
    return ThreadReason();
}

}  // namespace tolv
