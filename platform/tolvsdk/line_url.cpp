// line_url.cpp - the network lines written as URLs.
//
//   socket://HOST:PORT        raw TCP to a serial device server
//   rfc2217://HOST:PORT       Telnet with COM Port Control
//   modbus-tcp://HOST[:PORT]  Modbus TCP, port 502 unless given
//
// HOST is a host name, an IPv4 literal or an IPv6 literal in brackets
// ("[::1]"); PORT is decimal, 1 to 65535, without a leading zero.  Scheme
// names are lower case, as serial tools write them.  Nothing may follow
// the port: no path, no options, no user name.  The checks are syntax
// only; whether the name exists is the resolver's business.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "line_url.h"

#include "line_target.h"
#include "reasons.h"

namespace tolv {
namespace {

constexpr std::string_view kSchemeEnd = "://";
constexpr std::size_t kMaxHostName = 253;
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxAddressLiteral = INET6_ADDRSTRLEN;

struct Scheme {
    std::string_view name;
    LineKind kind;
    std::uint16_t defaultPort;  // 0: the URL must give one
};

constexpr Scheme kSchemes[] = {
    {"socket", LineKind::RawTcp, 0},
    {"rfc2217", LineKind::Rfc2217, 0},
    {"modbus-tcp", LineKind::ModbusTcp, kModbusTcpPort},
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSchemeChar(char c) {
    return IsLetter(c) || IsDigit(c) || c == '+' || c == '-' || c == '.';
}

bool AllDigits(std::string_view text) {
    for (char c : text)
        if (!IsDigit(c)) return false;
    return !text.empty();
}

bool IsLabel(std::string_view label) {
    if (label.empty() || label.size() > kMaxLabel || label.front() == '-' || label.back() == '-')
        return false;
    for (char c : label)
        if (!IsLetter(c) && !IsDigit(c) && c != '-') return false;
    return true;
}

bool ParsesAs(int family, std::string_view text) {
    if (text.empty() || text.size() >= kMaxAddressLiteral) return false;
    const std::string terminated(text);
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(family, terminated.c_str(), address) == 1;
}

// PORT: 1 to 65535, digits only, no leading zero.
bool ParsePort(std::string_view text, std::uint16_t* port) {
    if (!AllDigits(text) || text.size() > 5 || text.front() == '0') return false;
    unsigned value = 0;
    for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return false;
    *port = static_cast<std::uint16_t>(value);
    return true;
}

const Scheme* FindScheme(std::string_view name) {
    for (const Scheme& scheme : kSchemes)
        if (scheme.name == name) return &scheme;
    return nullptr;
}

// Splits "HOST[:PORT]" or "[V6][:PORT]"; *hasPort tells whether a colon
// followed the host.
Status SplitAuthority(std::string_view authority, std::string* host, std::string_view* port, bool* hasPort) {
    std::string_view rest;
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return Status::Fail(Reason::BadHost);
        std::string_view literal = authority.substr(1, close - 1);
        if (!ParsesAs(AF_INET6, literal)) return Status::Fail(Reason::BadHost);
        *host = std::string(literal);
        rest = authority.substr(close + 1);
    } else {
        std::size_t colon = authority.find(':');
        std::string_view name = authority.substr(0, colon);
        // An IPv6 literal without brackets cannot be told from HOST:PORT.
        if (colon != std::string_view::npos && authority.find(':', colon + 1) != std::string_view::npos)
            return Status::Fail(Reason::BadHost);
        if (!IsHostName(name)) return Status::Fail(Reason::BadHost);
        *host = std::string(name);
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    }
    *hasPort = !rest.empty();
    if (*hasPort && rest.front() != ':') return Status::Fail(Reason::BadHost);
    *port = *hasPort ? rest.substr(1) : std::string_view();
    return Status::Ok();
}

}  // namespace

bool LooksLikeUrl(std::string_view text) {
    std::size_t end = text.find(kSchemeEnd);
    if (end == std::string_view::npos || end == 0 || !IsLetter(text.front())) return false;
    for (char c : text.substr(0, end))
        if (!IsSchemeChar(c)) return false;
    return true;
}

bool IsHostName(std::string_view host) {
    if (host.empty() || host.size() > kMaxHostName) return false;
    if (ParsesAs(AF_INET, host)) return true;
    std::string_view last;
    for (std::size_t start = 0;;) {
        std::size_t dot = host.find('.', start);
        last = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!IsLabel(last)) return false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // "10.0.0.300" or "1.2.3" are not names: a top-level label is never
    // all digits.
    return !AllDigits(last);
}

bool IsAddressLiteral(std::string_view host) {
    return ParsesAs(AF_INET, host) || ParsesAs(AF_INET6, host);
}

Status ParseLineUrl(std::string_view url, LineTarget* target) {
    std::size_t end = url.find(kSchemeEnd);
    if (!LooksLikeUrl(url)) return Status::Fail(Reason::BadPortName);
    const Scheme* scheme = FindScheme(url.substr(0, end));
    if (scheme == nullptr) return Status::Fail(Reason::BadPortName);

    std::string host;
    std::string_view portText;
    bool hasPort = false;
    Status split = SplitAuthority(url.substr(end + kSchemeEnd.size()), &host, &portText, &hasPort);
    if (!split.ok()) return split;
    std::uint16_t port = scheme->defaultPort;
    if (hasPort ? !ParsePort(portText, &port) : port == 0) return Status::Fail(Reason::BadTcpPort);

    target->kind = scheme->kind;
    target->host = std::move(host);
    target->port = port;
    return Status::Ok();
}

}  // namespace tolv
