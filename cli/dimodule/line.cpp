// line.cpp - the port as the I/O library opens it.
#include "line.h"

#include <vector>

namespace dimodule {

std::string ConnectionString(const std::string& port, int baud) {
    return port + "," + std::to_string(baud);
}

Line::Line(const std::string& port, int baud) : handle_(uart_Open(ConnectionString(port, baud).c_str())) {}

Line::~Line() {
    Close();
}

void Line::Close() {
    // Covers both a failed open and a second call: the handle is reset below, so the destructor
    // after an explicit Close does not close the port twice.
    if (handle_ == INVALID_HANDLE_VALUE) return;
    uart_Close(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

std::string LibraryReason() {
    // The first call only asks for the length; the second fills a buffer with one more character
    // for the terminator.
    const int length = tolv_GetLastReason(nullptr, 0);
    if (length <= 0) return "";
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    tolv_GetLastReason(text.data(), static_cast<int>(text.size()));
    return text.data();
}

void ForgetReason() {
    tolv_ForgetLastReason();
}

}  // namespace dimodule
