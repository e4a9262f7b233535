// library_request.h - a frame as the library's own Request, for the tests
// that run its internal rules on its objects (the reply matcher, the
// exchange's decisions).  Needs the library's private header.
#ifndef TOLVSDK_TEST_LIBRARY_REQUEST_H
#define TOLVSDK_TEST_LIBRARY_REQUEST_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "request.h"

namespace tolvtest {

inline tolv::Request LibraryRequest(const std::vector<std::uint8_t>& frame, int replyLength) {
    tolv::Request request;
    request.operation = "test";
    std::copy(frame.begin(), frame.end(), request.bytes);
    request.replyLength = replyLength;
    return request;
}

}  // namespace tolvtest

#endif  // TOLVSDK_TEST_LIBRARY_REQUEST_H
