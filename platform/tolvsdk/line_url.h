// line_url.h - the network lines written as URLs: socket://HOST:PORT,
// rfc2217://HOST:PORT and modbus-tcp://HOST[:PORT].
#ifndef TOLVSDK_LINE_URL_H
#define TOLVSDK_LINE_URL_H

#include <string_view>

#include "line_target.h"
#include "reasons.h"

namespace tolv {

// The TCP port of modbus-tcp:// when the URL names none.
constexpr std::uint16_t kModbusTcpPort = 502;

// Whether `text` is written as a URL (SCHEME://...), known scheme or not.
bool LooksLikeUrl(std::string_view text);

// Sets target's kind, host (brackets taken off an IPv6 literal) and port;
// leaves device and origin alone.  Refuses an unknown scheme
// (Reason::BadPortName), a host that is neither a host name nor an address
// literal (Reason::BadHost), a missing or out-of-range port
// (Reason::BadTcpPort) and anything after the port.
Status ParseLineUrl(std::string_view url, LineTarget* target);

// A host name (labels of letters, digits and '-', 1 to 63 characters,
// neither starting nor ending with '-', 253 characters at most, the last
// label not all digits) or an IPv4 literal in dotted-quad form.
bool IsHostName(std::string_view host);

// Whether `host` is an IPv4 literal, or an IPv6 literal without brackets.
bool IsAddressLiteral(std::string_view host);

}  // namespace tolv

#endif  // TOLVSDK_LINE_URL_H
