// net_peers.cpp - the servers of the network lines' tests.
#include "net_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <modbus.h>

#include <tolvsdk/module_map.h>

#include "fixtures.h"

namespace tolvtest {
namespace {

namespace map = tolv::map;
using Clock = std::chrono::steady_clock;

bool IsV6(const std::string& host) {
    return host.find(':') != std::string::npos;
}

// A socket bound to `host`, port 0; -1 when none.
int BoundSocket(const std::string& host, std::uint16_t* port) {
    const int family = IsV6(host) ? AF_INET6 : AF_INET;
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_storage address{};
    socklen_t size = 0;
    if (family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr);
        size = sizeof *in6;
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&address);
        in->sin_family = AF_INET;
        inet_pton(AF_INET, host.c_str(), &in->sin_addr);
        size = sizeof *in;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return fd;
}

// Whether /proc/net/tcp or tcp6 shows a socket listening on `port`.
bool Listening(std::uint16_t port) {
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
                return true;
        }
    }
    return false;
}

}  // namespace

std::uint16_t FreeTcpPort(const std::string& host) {
    std::uint16_t port = 0;
    int fd = BoundSocket(host, &port);
    if (fd >= 0) close(fd);
    return port;
}

bool LoopbackWorks(const std::string& host) {
    std::uint16_t port = 0;
    int listener = BoundSocket(host, &port);
    if (listener < 0) return false;
    bool works = false;
    if (listen(listener, 1) == 0) {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        int client = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        works = client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&address), size) == 0;
        if (client >= 0) close(client);
    }
    close(listener);
    return works;
}

std::string HostPort(const std::string& host, std::uint16_t port) {
    return (IsV6(host) ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool AwaitListener(std::uint16_t port) {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        if (Listening(port)) return true;
        poll(nullptr, 0, 5);
    }
    return false;
}

// ---- ser2net ----------------------------------------------------------------

namespace {

// Where Debian installs it: /usr/sbin, which a build user's PATH may lack.
const char* Ser2netBinary() {
    for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
        if (access(path, X_OK) == 0) return path;
    return nullptr;
}

// Asks ser2net to end, and ends it when it has not after a while: a
// ser2net that could not set up its accepter has been seen to stay up
// through SIGTERM, and a test must never wait on it for ever.
void StopByPid(pid_t pid) {
    kill(pid, SIGTERM);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        poll(nullptr, 0, 5);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

bool Ser2net::Installed() {
    return Ser2netBinary() != nullptr;
}

Ser2net::Ser2net(const std::string& device, Mode mode, int baud) : mode_(mode) {
    if (!Installed()) return;
    char directory[] = "/tmp/tolvsdk-ser2net-XXXXXX";
    if (mkdtemp(directory) == nullptr) return;
    directory_ = directory;
    port_ = FreeTcpPort();
    const std::string config = directory_ + "/ser2net.yaml";
    {
        std::ofstream out(config);
        out << "connection: &line\n"
            << "  accepter: " << (mode == Mode::Rfc2217 ? "telnet(rfc2217),tcp" : "tcp") << ",127.0.0.1,"
            << port_ << "\n"
            << "  connector: serialdev," << device << "," << baud << "n81,local\n";
    }
    const std::string log = directory_ + "/log";
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // -u: no UUCP lock file of the system's; the pseudo-terminal is the
        // test's.
        execl(Ser2netBinary(), "ser2net", "-n", "-u", "-c", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    started_ = pid_ > 0 && AwaitListener(port_);
}

Ser2net::~Ser2net() {
    if (pid_ > 0) StopByPid(pid_);
    if (!directory_.empty()) {
        unlink((directory_ + "/ser2net.yaml").c_str());
        unlink((directory_ + "/log").c_str());
        rmdir(directory_.c_str());
    }
}

std::string Ser2net::Url() const {
    return std::string(mode_ == Mode::Rfc2217 ? "rfc2217://" : "socket://") + HostPort("127.0.0.1", port_);
}

// ---- the module's answers, bytes on a socket --------------------------------

std::vector<std::uint8_t> ModuleAnswer(const std::vector<std::uint8_t>& request, std::uint32_t inputs) {
    if (request.size() != 8) return {};
    const int unit = request[0];
    const std::uint16_t count = static_cast<std::uint16_t>(request[4] << 8 | request[5]);
    if (request[1] == map::kReadDiscreteInputs && count >= 1 && count <= 32) {
        std::vector<std::uint8_t> pdu{map::kReadDiscreteInputs,
                                      static_cast<std::uint8_t>(map::InputBytes(count))};
        for (int i = 0; i < map::InputBytes(count); ++i)
            pdu.push_back(static_cast<std::uint8_t>(inputs >> (8 * i)));
        return Reply(unit, pdu);
    }
    if (request[1] == map::kWriteSingleCoil) return request;
    return {};
}

std::vector<std::uint8_t> ReadRequest(int fd, std::size_t length) {
    std::vector<std::uint8_t> bytes;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(2);
    while (bytes.size() < length && Clock::now() < end) {
        pollfd watch{fd, POLLIN, 0};
        if (poll(&watch, 1, 20) <= 0) continue;
        std::uint8_t byte[256];
        ssize_t got = read(fd, byte, length - bytes.size());
        if (got <= 0) return {};
        bytes.insert(bytes.end(), byte, byte + got);
    }
    if (bytes.size() < length) return {};
    return bytes;
}

bool WriteSegments(int fd, const std::vector<std::uint8_t>& bytes, std::size_t segment, int pauseMs) {
    if (segment == 0) segment = bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += segment) {
        const std::size_t n = std::min(segment, bytes.size() - at);
        if (send(fd, bytes.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return false;
        if (pauseMs > 0 && at + n < bytes.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return true;
}

// ---- the tests' own peer ----------------------------------------------------

TcpPeer::TcpPeer(Serve serve, const std::string& host, int backlog) : serve_(std::move(serve)) {
    listener_ = BoundSocket(host, &port_);
    if (listener_ < 0 || listen(listener_, backlog) != 0) return;
    thread_ = std::thread([this] { Run(); });
}

TcpPeer::~TcpPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

void TcpPeer::Run() {
    while (!stop_) {
        if (!accepting_) {
            poll(nullptr, 0, 10);
            continue;
        }
        pollfd watch{listener_, POLLIN, 0};
        if (poll(&watch, 1, 10) <= 0) continue;
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        serve_(fd);
        close(fd);
    }
}

// ---- libmodbus's Modbus TCP server -------------------------------------------

ModbusTcpServer::ModbusTcpServer(int unit, int channels, std::uint32_t present, std::uint32_t high,
                                 std::uint32_t low) {
    auto* mapping =
        modbus_mapping_new_start_address(map::kClearLatchesCoil, 1, 0, map::kLowLatch + channels, 0, 0, 0, 0);
    mapping_ = mapping;
    for (int i = 0; i < channels; ++i) {
        mapping->tab_input_bits[map::kPresentInputs + i] = (present >> i) & 1;
        mapping->tab_input_bits[map::kHighLatch + i] = (high >> i) & 1;
        mapping->tab_input_bits[map::kLowLatch + i] = (low >> i) & 1;
    }
    // Port 0: the kernel picks a free one, found with getsockname.
    modbus_t* context = modbus_new_tcp("127.0.0.1", 0);
    context_ = context;
    if (context == nullptr) return;
    modbus_set_slave(context, unit);
    modbus_set_indication_timeout(context, 0, 50000);
    listener_ = modbus_tcp_listen(context, 1);
    if (listener_ < 0) return;
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

ModbusTcpServer::~ModbusTcpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    if (context_ != nullptr) modbus_free(static_cast<modbus_t*>(context_));
    if (mapping_ != nullptr) modbus_mapping_free(static_cast<modbus_mapping_t*>(mapping_));
}

void ModbusTcpServer::Run() {
    auto* context = static_cast<modbus_t*>(context_);
    auto* mapping = static_cast<modbus_mapping_t*>(mapping_);
    std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    while (!stop_) {
        pollfd watch{listener_, POLLIN, 0};
        if (poll(&watch, 1, 10) <= 0) continue;
        if (modbus_tcp_accept(context, &listener_) < 0) continue;
        while (!stop_) {
            int length = modbus_receive(context, query);
            if (length > 0) {
                modbus_reply(context, query, length, mapping);
                coilOn_ = mapping->tab_bits[0] != 0;
            } else if (length < 0 && errno != ETIMEDOUT) {
                break;
            }
        }
        close(modbus_get_socket(context));
        modbus_set_socket(context, -1);
    }
}

}  // namespace tolvtest
