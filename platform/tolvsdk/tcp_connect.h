// tcp_connect.h - a TCP connection to a line's server, made within the
// open's deadline, and what the server says before the first request.
#ifndef TOLVSDK_TCP_CONNECT_H
#define TOLVSDK_TCP_CONNECT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "clock.h"
#include "line_reader.h"
#include "line_target.h"
#include "reasons.h"

namespace tolv {

// A connected socket, closed with the object.
class TcpSocket {
public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    int fd() const { return fd_; }

private:
    friend Status ConnectTcp(const LineTarget& target, Clock::time_point deadline, TcpSocket* out);
    int fd_ = -1;
};

// Connects to target.host at target.port by `deadline`, trying the
// host's addresses in turn: non-blocking, close-on-exec, TCP_NODELAY.
// connection_refused, no_answer (nothing came back by the deadline) or
// the system's error for the last address tried.
Status ConnectTcp(const LineTarget& target, Clock::time_point deadline, TcpSocket* out);

// Text a server sent before it closed the connection, as a device server
// does to a second client ("Port already in use"): what the bytes say, when
// they are printable text, else "".
std::string ServerText(const std::uint8_t* bytes, std::size_t length);

// Keeps the last bytes a connection carried.
class LastBytes {
public:
    void Add(const std::uint8_t* bytes, std::size_t length);
    void Clear() { length_ = 0; }
    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return length_; }

private:
    std::uint8_t bytes_[64] = {};
    std::size_t length_ = 0;
};

// A connection to a line's server as the transports use it: connected
// within the open's deadline, written and read within a call's, and a
// server that goes away named as closed, or as in use by another client
// when the last it said (Heard) was text.
class ServerStream {
public:
    Status Connect(const LineTarget& target, Clock::time_point deadline);
    // Listens on the fresh connection for what the server says before any
    // request, until it has been quiet for a moment (bounded by
    // `deadline`): a server in use by another client says so and closes,
    // which fails the open; anything else it sent is stale (what its
    // buffer held from an earlier connection) and is dropped.
    Status ListenToGreeting(Clock::time_point deadline);

    Status Write(const std::uint8_t* bytes, std::size_t length, Clock::time_point end);
    // As LineReader::Read.
    Status Read(Clock::time_point until, const std::uint8_t** bytes, std::size_t* length,
                Clock::time_point* at);
    // What the server said, as the line's data; Said() is its words when it
    // was text (ServerText), else "".
    void Heard(const std::uint8_t* data, std::size_t length) { last_.Add(data, length); }
    std::string Said() const { return ServerText(last_.data(), last_.size()); }
    // Reads and drops what is there now.
    void Drain() { reader_.Drain(); }
    int fd() const { return socket_.fd(); }

private:
    Status WentAway(const Status& closed) const;

    TcpSocket socket_;
    LineReader reader_{-1, Reason::ServerClosed};
    LastBytes last_;
};

}  // namespace tolv

#endif  // TOLVSDK_TCP_CONNECT_H
