// resolver.cpp - host names to addresses.
//
// Address literals only, for now: a literal needs no lookup and so cannot
// block.  Names are refused until the library has a resolver that keeps
// to the caller's deadline without a thread.
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "resolver.h"

#include "clock.h"
#include "reasons.h"

namespace tolv {

Status ResolveHost(const std::string& host, std::uint16_t port, Clock::time_point /*deadline*/,
                   std::vector<sockaddr_storage>* addresses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0)
        return Status::Fail(Reason::BadConnection);
    addresses->clear();
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        sockaddr_storage address{};
        std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
        addresses->push_back(address);
    }
    freeaddrinfo(found);
    return Status::Ok();
}

}  // namespace tolv
