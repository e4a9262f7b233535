// names_test.cpp - uart_Open of a network line named by its host name,
// through the library's own calls: a name from /etc/hosts reaches a
// listener of the test's on the loopback address, directly and through a
// mapped COM name; a name that cannot exist fails with its reason.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <TolvSdk.h>

#include "support/config_tree.h"
#include "support/fixtures.h"
#include "support/hosts_file.h"

namespace {

using tolvtest::ConfigTree;
using tolvtest::LastReason;

// A TCP listener on 127.0.0.1, on a port the kernel picks.
class Listener {
public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 4) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~Listener() {
        if (fd_ >= 0) close(fd_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(Names, AHostsFileNameReachesTheServer) {
    if (!tolvtest::HostsFileNames("localhost", "127.0.0.1"))
        GTEST_SKIP() << "/etc/hosts has no 127.0.0.1 localhost";
    ConfigTree tree;
    Listener server;
    ASSERT_NE(server.port(), 0);
    const std::string url = "socket://localhost:" + std::to_string(server.port());
    HANDLE port = uart_Open((url + ",9600").c_str());
    EXPECT_NE(port, INVALID_HANDLE_VALUE) << LastReason();
    uart_Close(port);

    ConfigTree::Write(tree.UserFile(), "COM3: " + url + "\n");
    port = uart_Open("COM3:,9600");
    EXPECT_NE(port, INVALID_HANDLE_VALUE) << LastReason();
    uart_Close(port);
}

TEST(Names, ANameThatCannotExistIsNotFound) {
    ConfigTree tree;
    EXPECT_EQ(uart_Open("rfc2217://no-such-server.invalid:2217,9600"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(LastReason(), "rfc2217://no-such-server.invalid:2217: name not found");
    setenv("TOLV_COM5", "modbus-tcp://gw-5.invalid", 1);
    EXPECT_EQ(uart_Open("COM5:,9600"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(LastReason(), "COM5: modbus-tcp://gw-5.invalid: name not found");
    unsetenv("TOLV_COM5");
}

}  // namespace
