// Name resolution of the socket stack: host names to IPv4 addresses, reverse
// look-up, the local host's own address and the dotted-address test.
#pragma once

#include <string>
#include <string_view>

namespace hv {

// "localhost" in any case gives "127.0.0.1", a dotted IPv4 address is given
// back with its parts read as decimal numbers (leading zeros dropped), an
// IPv6 address (bare or in brackets) as it is (without the brackets), and any
// other name its first IPv4 address, or its first IPv6 address when it has no
// IPv4 one.
// Raises EIdSocketError when the name cannot be resolved.
std::string ResolveHostAddress(const std::string& host);

// The host name registered for an IPv4 or IPv6 address in text. Raises EIdSocketError
// when there is none; it never falls back to the dotted text.
std::string ReverseLookup(const std::string& dotted_ip);

// The local host's name. Raises EIdSocketError when the system cannot tell it.
std::string LocalHostName();

// The first IPv4 address of the local host name, asked anew at every call.
// Raises EIdSocketError when the name or its addresses cannot be obtained.
std::string LocalHostAddress();

// The same, asked once per process (the first successful answer is kept).
std::string LocalHostAddressCached();

// True for an IPv6 address in text (without brackets).
bool IsIPv6Text(std::string_view text);

// The local host name up to its first "." (a dotted name stays whole), or
// "localhost" when the system cannot tell it. Never raises.
std::string LocalShortNameOrLocalhost();

// LocalHostAddressCached, or LocalShortNameOrLocalhost when the local name
// has no address; asked once per process. Never raises.
std::string LocalHostAddressOrName();

// A dotted IPv4 address (IsDottedIPv4) with each part written as a plain
// decimal number: "127.000.000.001" gives "127.0.0.1".
std::string CanonicalDottedIPv4(std::string_view text);

// True for exactly four "."-separated parts, each a whole number 0..255
// written with one to three digits.
bool IsDottedIPv4(std::string_view text);

}  // namespace hv
