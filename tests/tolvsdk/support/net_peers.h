// net_peers.h - the servers the network lines' tests talk to, all on the
// loopback address and ephemeral ports, started by the test and stopped by
// it: Debian's ser2net in front of a pseudo-terminal, libmodbus's Modbus TCP
// server, and a peer of the tests' own that does whatever a case needs
// (split, glue, stall, refuse, close).
#ifndef TOLVSDK_TEST_NET_PEERS_H
#define TOLVSDK_TEST_NET_PEERS_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tolvtest {

// A TCP port on `host` that nothing listens on now (the kernel's choice).
std::uint16_t FreeTcpPort(const std::string& host = "127.0.0.1");

// Whether a TCP connection to `host` works here: a build chroot in a
// network namespace of its own may have no loopback interface up.
bool LoopbackWorks(const std::string& host = "127.0.0.1");

// Skips the test where the loopback network does not work, saying so.
#define TOLVTEST_REQUIRE_LOOPBACK()                                                 \
    do {                                                                            \
        if (!tolvtest::LoopbackWorks()) GTEST_SKIP() << "no loopback network here"; \
    } while (0)

// "127.0.0.1:4001", "[::1]:4001"
std::string HostPort(const std::string& host, std::uint16_t port);

// Waits (up to 10 s) until something listens on `port`, without connecting
// to it: a device server takes a probe's connection for a client's.
bool AwaitListener(std::uint16_t port);

// ser2net in the foreground with a configuration the test writes: one
// connection from a TCP accepter on 127.0.0.1 to the serial device
// `device` at `baud`, raw or RFC 2217 ("telnet(rfc2217)").
class Ser2net {
public:
    enum class Mode { Raw, Rfc2217 };
    Ser2net(const std::string& device, Mode mode, int baud = 9600);
    ~Ser2net();  // stops it by its pid
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // The binary is there and it listens.
    bool Started() const { return started_; }
    std::uint16_t Port() const { return port_; }
    // "socket://127.0.0.1:PORT" or "rfc2217://127.0.0.1:PORT"
    std::string Url() const;
    static bool Installed();

private:
    Mode mode_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    std::string directory_;
    bool started_ = false;
};

// The module's replies to a request, as the fixture's module gives them:
// inputs `inputs` in every block, the clear coil echoed; empty for any
// other request.
std::vector<std::uint8_t> ModuleAnswer(const std::vector<std::uint8_t>& request, std::uint32_t inputs);

// Reads one RTU request (8 bytes) from `fd`, up to 2 s; empty when none.
std::vector<std::uint8_t> ReadRequest(int fd, std::size_t length = 8);
// Writes all of `bytes`, each segment `segment` bytes long with `pause` ms
// between them.
bool WriteSegments(int fd, const std::vector<std::uint8_t>& bytes, std::size_t segment = 0, int pauseMs = 0);

// A TCP peer of the tests' own: accepts on `host`, port 0, and runs
// `serve` on each connection in its thread, one after the other; the
// connection is closed when `serve` returns.
class TcpPeer {
public:
    using Serve = std::function<void(int fd)>;
    explicit TcpPeer(Serve serve, const std::string& host = "127.0.0.1", int backlog = 4);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    // Accepts nothing: the peer only listens (for a full backlog).
    void StopAccepting() { accepting_ = false; }
    int Connections() const { return connections_; }

private:
    void Run();
    Serve serve_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> accepting_{true};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// libmodbus's Modbus TCP server (modbus_new_tcp, modbus_receive,
// modbus_reply) on 127.0.0.1, serving `unit` with `channels` inputs of the
// given values in its thread.
class ModbusTcpServer {
public:
    ModbusTcpServer(int unit, int channels, std::uint32_t present, std::uint32_t high, std::uint32_t low);
    ~ModbusTcpServer();
    ModbusTcpServer(const ModbusTcpServer&) = delete;
    ModbusTcpServer& operator=(const ModbusTcpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    bool CoilOn() const { return coilOn_; }

private:
    void Run();
    void* context_ = nullptr;
    void* mapping_ = nullptr;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> coilOn_{false};
    std::thread thread_;
};

}  // namespace tolvtest

#endif  // TOLVSDK_TEST_NET_PEERS_H
