// tcp_connect.cpp - connecting to a line's server within the open's
// deadline.
//
// The library connects only to the host and port it was given and never
// listens.  Each address of the host is tried in turn with a non-blocking
// connect and a poll that ends at the deadline; the socket is close-on-exec
// (no child inherits it) and has TCP_NODELAY (a request goes out at once,
// not after the previous segment's acknowledgement).
//
// A device server that serves one client at a time answers a second with a
// line of text and closes ("Port already in use"): that is named as the
// server being in use, with its words, and never taken for a reply.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <tolvsdk/time_spec.h>

#include "tcp_connect.h"

#include "clock.h"
#include "line_reader.h"
#include "line_target.h"
#include "reasons.h"
#include "resolver.h"

namespace tolv {
namespace {

// How long a fresh connection must stay quiet before the first request:
// long enough for a server's greeting on a slow link, short against the
// open's bound.
constexpr std::chrono::milliseconds kGreetingQuiet{20};
// The most a greeting is listened to.
constexpr std::chrono::milliseconds kGreetingLongest{150};

Reason ReasonForConnectError(int error) {
    switch (error) {
        case ECONNREFUSED:
            return Reason::ConnectionRefused;
        case ETIMEDOUT:
            return Reason::NoAnswer;
        case EMFILE:
        case ENFILE:
            return Reason::TooManyFiles;
        default:
            return Reason::ConnectFailed;
    }
}

// One address, by `deadline`: the socket's error, or 0 once connected.
int ConnectTo(int fd, const sockaddr_storage& address, Clock::time_point deadline) {
    const socklen_t size = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) return 0;
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return ETIMEDOUT;
        pollfd watch{fd, POLLOUT, 0};
        timespec wait = ToTimespec(deadline - now);
        int ready = ppoll(&watch, 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) continue;
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        return error;
    }
}

bool IsText(std::uint8_t c) {
    return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t';
}

}  // namespace

TcpSocket::~TcpSocket() {
    if (fd_ >= 0) {
        int savedErrno = errno;
        close(fd_);
        errno = savedErrno;
    }
}

Status ConnectTcp(const LineTarget& target, Clock::time_point deadline, TcpSocket* out) {
    std::vector<sockaddr_storage> addresses;
    Status status = ResolveHost(target.host, target.port, deadline, &addresses);
    if (!status.ok()) return status;
    int error = ECONNREFUSED;
    for (const sockaddr_storage& address : addresses) {
        int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            error = errno;
            continue;
        }
        error = ConnectTo(fd, address, deadline);
        if (error == 0) {
            int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            out->fd_ = fd;
            return Status::Ok();
        }
        close(fd);
        if (error == ETIMEDOUT) break;  // the deadline has come
    }
    return Status::FromErrno(ReasonForConnectError(error), error);
}

std::string ServerText(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        if (!IsText(bytes[i])) return "";
        text += static_cast<char>(bytes[i]);
    }
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    text = text.substr(first, last - first + 1);
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
    return text;
}

void LastBytes::Add(const std::uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (length_ == sizeof bytes_) {
            std::memmove(bytes_, bytes_ + 1, sizeof bytes_ - 1);
            --length_;
        }
        bytes_[length_++] = bytes[i];
    }
}

Status ServerStream::Connect(const LineTarget& target, Clock::time_point deadline) {
    Status status = ConnectTcp(target, deadline, &socket_);
    if (status.ok()) reader_ = LineReader(socket_.fd(), Reason::ServerClosed);
    return status;
}

Status ServerStream::ListenToGreeting(Clock::time_point deadline) {
    const Clock::time_point end = std::min(deadline, Clock::now() + kGreetingLongest);
    for (;;) {
        const std::uint8_t* bytes = nullptr;
        std::size_t length = 0;
        Clock::time_point at{};
        Status status = Read(std::min(end, Clock::now() + kGreetingQuiet), &bytes, &length, &at);
        if (!status.ok()) return status;
        if (length == 0) break;  // quiet: the line is ours
        Heard(bytes, length);
        if (at >= end) break;
    }
    last_.Clear();
    return Status::Ok();
}

Status ServerStream::Write(const std::uint8_t* bytes, std::size_t length, Clock::time_point end) {
    last_.Clear();
    Status status = WriteAll(socket_.fd(), bytes, length, end, Reason::ServerClosed);
    return status.reason == Reason::ServerClosed ? WentAway(status) : status;
}

Status ServerStream::Read(Clock::time_point until, const std::uint8_t** bytes, std::size_t* length,
                          Clock::time_point* at) {
    Status status = reader_.Read(until, bytes, length, at);
    return status.reason == Reason::ServerClosed ? WentAway(status) : status;
}

// A server that closed the connection: in use by another client, with its
// words, when the last bytes it sent were text; else closed.
Status ServerStream::WentAway(const Status& closed) const {
    const std::string said = Said();
    return said.empty() ? closed : Status::InUse(said);
}

}  // namespace tolv
