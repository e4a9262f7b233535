// resolver.cpp - host names to addresses, within the caller's deadline and
// in the caller's thread.
//
// An address literal needs no lookup and gets none.  A name under the
// reserved top-level domain "invalid" never exists (RFC 6761) and is not
// asked for.  Any other name goes to c-ares, which reads /etc/hosts and
// asks the name servers of /etc/resolv.conf as the system's configuration
// says, on non-blocking sockets of its own: the library polls them itself
// until the answer is in or the deadline has passed, so that a mute name
// server costs at most the call's bound and no thread waits for it.  The
// channel lives for one lookup only; the library keeps no resolver state.
#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "resolver.h"

#include "clock.h"
#include "reasons.h"

namespace tolv {
namespace {

// One try's wait for a name server before c-ares asks the next one; the
// deadline bounds the whole lookup whatever this says.
constexpr int kTryTimeoutMs = 300;
constexpr int kTries = 2;

bool FromLiteral(const std::string& host, std::uint16_t port, sockaddr_storage* address) {
    *address = sockaddr_storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        return true;
    }
    *address = sockaddr_storage{};
    auto* v6 = reinterpret_cast<sockaddr_in6*>(address);
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        return true;
    }
    return false;
}

// "invalid" and every name below it, in any case, with or without the
// root's dot.
bool UnderInvalid(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (!host.empty() && host.back() == '.') host.pop_back();
    const std::string tld = "invalid";
    return host == tld || (host.size() > tld.size() &&
                           host.compare(host.size() - tld.size() - 1, std::string::npos, ".invalid") == 0);
}

// What the answer's callback leaves; outlives the channel, whose
// destruction may still call back.
struct Answer {
    bool done = false;
    int status = ARES_SUCCESS;
    ares_addrinfo* result = nullptr;
    ~Answer() {
        if (result != nullptr) ares_freeaddrinfo(result);
    }
};

void OnAnswer(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
    auto* answer = static_cast<Answer*>(arg);
    if (answer->result != nullptr) ares_freeaddrinfo(answer->result);
    answer->done = true;
    answer->status = status;
    answer->result = result;
}

class Channel {
public:
    // The system's name servers, or `servers` when not "".
    explicit Channel(const std::string& servers) {
        ares_options options{};
        options.timeout = kTryTimeoutMs;
        options.tries = kTries;
        status_ = ares_init_options(&channel_, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
        if (status_ == ARES_SUCCESS && !servers.empty()) {
            const int set = ares_set_servers_ports_csv(channel_, servers.c_str());
            if (set != ARES_SUCCESS) {
                ares_destroy(channel_);
                status_ = set;
            }
        }
    }
    ~Channel() {
        if (status_ == ARES_SUCCESS) ares_destroy(channel_);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    bool ok() const { return status_ == ARES_SUCCESS; }
    ares_channel get() const { return channel_; }

private:
    ares_channel channel_ = nullptr;
    int status_ = ARES_ENOTINITIALIZED;
};

// Milliseconds to wait in poll: c-ares's next timeout, never past the
// deadline, rounded up so that the wait does not spin.
int PollTimeout(ares_channel channel, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    timeval most{static_cast<time_t>(left.count() / 1000000),
                 static_cast<suseconds_t>(left.count() % 1000000)};
    timeval wait{};
    timeval* next = ares_timeout(channel, &most, &wait);
    const long long micros = static_cast<long long>(next->tv_sec) * 1000000 + next->tv_usec;
    return static_cast<int>((micros + 999) / 1000);
}

// Polls c-ares's sockets and lets it work on them until the answer is in
// or the deadline has passed.
void AwaitAnswer(ares_channel channel, const Answer& answer, Clock::time_point deadline) {
    while (!answer.done && Clock::now() < deadline) {
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
        pollfd fds[ARES_GETSOCK_MAXNUM];
        nfds_t count = 0;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            const bool readable = ARES_GETSOCK_READABLE(bits, i) != 0;
            const bool writable = ARES_GETSOCK_WRITABLE(bits, i) != 0;
            if (!readable && !writable) continue;
            fds[count++] = {sockets[i],
                            static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0)), 0};
        }
        const int ready = poll(fds, count, PollTimeout(channel, deadline));
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) {
            ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // its timeouts
            continue;
        }
        for (nfds_t i = 0; i < count; ++i) {
            const short seen = fds[i].revents;
            if (seen == 0) continue;
            ares_process_fd(channel, (seen & (POLLIN | POLLERR | POLLHUP)) != 0 ? fds[i].fd : ARES_SOCKET_BAD,
                            (seen & (POLLOUT | POLLERR | POLLHUP)) != 0 ? fds[i].fd : ARES_SOCKET_BAD);
        }
    }
}

Status StatusOf(int aresStatus) {
    switch (aresStatus) {
        case ARES_SUCCESS:
            return Status::Ok();
        case ARES_ENOTFOUND:
        case ARES_ENODATA:
        case ARES_ENONAME:
            return Status::Fail(Reason::NameNotFound);
        case ARES_ETIMEOUT:
            return Status::Fail(Reason::NameLookupTimeout);
        default:
            return Status::Fail(Reason::NameLookupFailed);
    }
}

void CollectAddresses(const ares_addrinfo* result, std::uint16_t port,
                      std::vector<sockaddr_storage>* addresses) {
    for (const ares_addrinfo_node* node = result != nullptr ? result->nodes : nullptr; node != nullptr;
         node = node->ai_next) {
        if (node->ai_family != AF_INET && node->ai_family != AF_INET6) continue;
        if (node->ai_addrlen > sizeof(sockaddr_storage)) continue;
        sockaddr_storage address{};
        std::memcpy(&address, node->ai_addr, node->ai_addrlen);
        if (address.ss_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
        else
            reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
        addresses->push_back(address);
    }
}

Status LookUp(const std::string& servers, const std::string& host, std::uint16_t port,
              Clock::time_point deadline, std::vector<sockaddr_storage>* addresses) {
    Answer answer;  // before the channel: its destruction may call back
    Channel channel(servers);
    if (!channel.ok()) return Status::Fail(Reason::NameLookupFailed);
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = ARES_AI_NUMERICSERV;
    const std::string service = std::to_string(port);
    ares_getaddrinfo(channel.get(), host.c_str(), service.c_str(), &hints, OnAnswer, &answer);
    AwaitAnswer(channel.get(), answer, deadline);
    if (!answer.done) return Status::Fail(Reason::NameLookupTimeout);
    Status status = StatusOf(answer.status);
    if (!status.ok()) return status;
    CollectAddresses(answer.result, port, addresses);
    return addresses->empty() ? Status::Fail(Reason::NameNotFound) : Status::Ok();
}

}  // namespace

Status ResolveHost(const std::string& host, std::uint16_t port, Clock::time_point deadline,
                   std::vector<sockaddr_storage>* addresses) {
    return ResolveHostVia("", host, port, deadline, addresses);
}

Status ResolveHostVia(const std::string& servers, const std::string& host, std::uint16_t port,
                      Clock::time_point deadline, std::vector<sockaddr_storage>* addresses) {
    addresses->clear();
    sockaddr_storage literal{};
    if (FromLiteral(host, port, &literal)) {
        addresses->push_back(literal);
        return Status::Ok();
    }
    if (UnderInvalid(host)) return Status::Fail(Reason::NameNotFound);
    if (Clock::now() >= deadline) return Status::Fail(Reason::NameLookupTimeout);
    return LookUp(servers, host, port, deadline, addresses);
}

}  // namespace tolv
