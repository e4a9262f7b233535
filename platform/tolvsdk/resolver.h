// resolver.h - a host name to the addresses to connect to, within the
// deadline of the call that asks, and without a thread.
#ifndef TOLVSDK_RESOLVER_H
#define TOLVSDK_RESOLVER_H

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clock.h"
#include "reasons.h"

namespace tolv {

// The addresses of `host` (a name, or an IPv4 or IPv6 literal without
// brackets) with `port` filled in, in the order to try them.  Returns by
// `deadline` at the latest.
Status ResolveHost(const std::string& host, std::uint16_t port, Clock::time_point deadline,
                   std::vector<sockaddr_storage>* addresses);

// The same, asking the name servers `servers` ("127.0.0.1:5353", comma
// separated) instead of the system's; for tests, which bring their own.
Status ResolveHostVia(const std::string& servers, const std::string& host, std::uint16_t port,
                      Clock::time_point deadline, std::vector<sockaddr_storage>* addresses);

}  // namespace tolv

#endif  // TOLVSDK_RESOLVER_H
