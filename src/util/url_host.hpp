#pragma once
// The hosts of URLs: domains, IPv4 and IPv6 addresses and opaque hosts.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kelpa::util {

// The URL Standard's host parser. `input` is the UTF-8 text between the authority's "@" and
// port; `is_opaque` is set for non-special schemes. The result is the serialized host:
// a lower-case ASCII domain, dotted IPv4, "[...]" IPv6, or the percent-encoded opaque host.
std::expected<std::string, std::string> parse_host(std::string_view input, bool is_opaque);

using Ipv6Address = std::array<std::uint16_t, 8>;

std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view input);
std::expected<Ipv6Address, std::string> parse_ipv6(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
// Without brackets; the first longest run of two or more zero pieces becomes "::".
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace kelpa::util
