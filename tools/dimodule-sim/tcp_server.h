// tcp_server.h - the simulator's end of a network line: a TCP listener
// that serves one client at a time, as a serial device server does.
//
// A second client while one is served hears "Port already in use" and is
// closed.  Port 0 lets the kernel pick a free port; Address() names the
// one it picked.
#ifndef DIMODULE_SIM_TCP_SERVER_H
#define DIMODULE_SIM_TCP_SERVER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

class TcpServer {
public:
    TcpServer() = default;
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Listens on `hostPort` ("127.0.0.1:0", "[::1]:5020", "localhost:502").
    bool Listen(const std::string& hostPort, std::string* error);
    // "127.0.0.1:40123", "[::1]:40123": where it listens.
    const std::string& Address() const { return address_; }

    int ListenFd() const { return listener_; }
    int ClientFd() const { return client_; }

    // Takes the connection waiting on the listener; true when it became the
    // client, false when one was served already (that one is told and
    // closed) or none was waiting.
    bool Accept();
    // Ends the client's connection.
    void Drop();

private:
    int listener_ = -1;
    int client_ = -1;
    std::string address_;
};

// Splits "HOST:PORT" (an IPv6 host in brackets) at its last colon.
bool SplitHostPort(const std::string& hostPort, std::string* host, std::string* port);

}  // namespace sim

#endif  // DIMODULE_SIM_TCP_SERVER_H
