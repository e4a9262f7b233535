// tcp_server.cpp - listening, taking one client, refusing the others.
#include "tcp_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log.h"

namespace sim {
namespace {

// What a device server tells a second client before it closes.
constexpr char kInUse[] = "Port already in use\r\n";

// Asks the socket itself where it is bound, so a listener opened on port 0 shows the port the
// kernel gave it. Empty when getsockname fails. An IPv6 host gets back the brackets that
// SplitHostPort takes off.
std::string AddressOf(int fd) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return "";
    char host[INET6_ADDRSTRLEN] = "";
    if (bound.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&bound);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&bound);
    inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
}

int ListenOn(const addrinfo& address) {
    // Non-blocking, so that Accept returns at once when the waiting client has already gone.
    int fd =
        socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, address.ai_addr, address.ai_addrlen) != 0 || listen(fd, 4) != 0) {
        // close may overwrite errno, which Listen still reads for its message.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

}  // namespace

// Splitting at the last colon keeps the colons of an IPv6 host: "[::1]:5020" gives "[::1]", then
// "::1" without the brackets, and "5020". The port is checked for digits only, not for range, and
// both outputs may be written even when the result is false.
bool SplitHostPort(const std::string& hostPort, std::string* host, std::string* port) {
    std::size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == hostPort.size()) return false;
    *host = hostPort.substr(0, colon);
    *port = hostPort.substr(colon + 1);
    if (host->front() == '[') {
        if (host->size() < 3 || host->back() != ']') return false;
        *host = host->substr(1, host->size() - 2);
    }
    return port->find_first_not_of("0123456789") == std::string::npos;
}

TcpServer::~TcpServer() {
    Drop();
    if (listener_ >= 0) close(listener_);
}

bool TcpServer::Listen(const std::string& hostPort, std::string* error) {
    std::string host, port;
    if (!SplitHostPort(hostPort, &host, &port)) {
        *error = "not HOST:PORT: " + hostPort;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (status != 0) {
        *error = hostPort + ": " + gai_strerror(status);
        return false;
    }
    int saved = 0;
    for (addrinfo* address = found; address != nullptr && listener_ < 0; address = address->ai_next) {
        listener_ = ListenOn(*address);
        saved = errno;
    }
    freeaddrinfo(found);
    if (listener_ < 0) {
        *error = hostPort + ": " + std::strerror(saved);
        return false;
    }
    address_ = AddressOf(listener_);
    return true;
}

bool TcpServer::Accept() {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return false;
    if (client_ >= 0) {
        // The length leaves out the terminating NUL, and MSG_NOSIGNAL turns a peer that has
        // already closed into an error instead of a SIGPIPE.
        send(fd, kInUse, sizeof kInUse - 1, MSG_NOSIGNAL);
        close(fd);
        Log("refused a second client: port already in use");
        return false;
    }
    int on = 1;
    // Without this, Nagle's algorithm could hold back a small reply and spoil its timing.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    client_ = fd;
    Log("client connected");
    return true;
}

void TcpServer::Drop() {
    if (client_ < 0) return;
    close(client_);
    // ppoll skips a negative descriptor, so Server stops watching the client, and Accept can take
    // the next one.
    client_ = -1;
    Log("client gone");
}

}  // namespace sim
