// Name resolution over Asio, which hides the differences between the BSD
// socket and Winsock resolvers.
#include "platform/resolver.h"

#include <asio.hpp>
#include <mutex>
#include <optional>

#include "platform/errors.h"
#include "platform/system_error.h"
#include "util/Text.h"

namespace hv {
namespace {

// The first IPv4 address of a name in dotted form; with ipv6_too, the first
// IPv6 address when the name has no IPv4 one.
std::string FirstAddressOf(const std::string& host, bool ipv6_too) {
  asio::io_context io;
  asio::ip::udp::resolver resolver(io);
  asio::error_code ec;
  // No AI_ADDRCONFIG (Asio's default): on a host whose only IPv4 address is
  // the loopback one it would hide every IPv4 answer.
  const auto results = ipv6_too ? resolver.resolve(host, "", asio::ip::resolver_base::flags(), ec)
                                : resolver.resolve(asio::ip::udp::v4(), host, "", asio::ip::resolver_base::flags(), ec);
  if (ec) RaiseSocketError("Cannot resolve host \"" + host + "\"", ec);
  std::string first_v6;
  for (const auto& entry : results) {
    const auto address = entry.endpoint().address();
    if (address.is_v4()) return address.to_v4().to_string();
    if (address.is_v6() && first_v6.empty()) first_v6 = address.to_v6().to_string();
  }
  if (!first_v6.empty()) return first_v6;
  RaiseSocketError("Cannot resolve host \"" + host + "\"", asio::error_code(asio::error::host_not_found));
}

std::string FirstIPv4Of(const std::string& host) { return FirstAddressOf(host, false); }

}  // namespace

bool IsDottedIPv4(std::string_view text) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    int value = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i] - '0');
      ++digits;
      ++i;
      if (digits > 3) return false;
    }
    if (digits == 0 || value > 255) return false;
    ++parts;
    if (i == text.size()) return parts == 4;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}

bool IsIPv6Text(std::string_view text) {
  if (text.find(':') == std::string_view::npos) return false;
  asio::error_code ec;
  asio::ip::make_address_v6(std::string(text), ec);
  return !ec;
}

std::string ResolveHostAddress(const std::string& host) {
  if (EqualsIgnoreCase(host, "LOCALHOST")) return "127.0.0.1";
  if (IsDottedIPv4(host)) return CanonicalDottedIPv4(host);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']' && IsIPv6Text(host.substr(1, host.size() - 2)))
    return host.substr(1, host.size() - 2);
  if (IsIPv6Text(host)) return host;
  return FirstAddressOf(host, true);
}

std::string ReverseLookup(const std::string& dotted_ip) {
  asio::error_code ec;
  const auto address = asio::ip::make_address(dotted_ip, ec);
  if (ec) RaiseSocketError("Invalid IP address \"" + dotted_ip + "\"", ec);
  const asio::ip::udp::endpoint endpoint(address, 0);
  char host[1025] = {};
  // Asio's own reverse resolution falls back to the numeric form; the caller
  // has to learn that no name exists, so ask with NI_NAMEREQD directly.
  asio::detail::socket_ops::getnameinfo(endpoint.data(), endpoint.size(), host, sizeof host, nullptr, 0, NI_NAMEREQD,
                                        ec);
  if (ec) RaiseSocketError("Cannot find the host name of " + dotted_ip, ec);
  return host;
}

std::string LocalHostName() {
  asio::error_code ec;
  std::string name = asio::ip::host_name(ec);
  if (ec) RaiseSocketError("Cannot get the local host name", ec);
  return name;
}

std::string LocalHostAddress() { return FirstIPv4Of(LocalHostName()); }

std::string CanonicalDottedIPv4(std::string_view text) {
  std::string out;
  int value = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      out += std::to_string(value);
      if (i != text.size()) out += '.';
      value = 0;
    } else {
      value = value * 10 + (text[i] - '0');
    }
  }
  return out;
}

std::string LocalShortNameOrLocalhost() {
  try {
    std::string name = LocalHostName();
    if (!IsDottedIPv4(name)) name = name.substr(0, name.find('.'));
    if (!name.empty() && name.find(' ') == std::string::npos) return name;
  } catch (const std::exception&) {
  }
  return "localhost";
}

std::string LocalHostAddressOrName() {
  // Asked once per process, the fallback included: every new message starts
  // with this text, and a name server that does not answer must not be asked
  // again for each one.
  static const std::string text = [] {
    try {
      return LocalHostAddressCached();
    } catch (const std::exception&) {
      return LocalShortNameOrLocalhost();
    }
  }();
  return text;
}

std::string LocalHostAddressCached() {
  static std::mutex mutex;
  static std::optional<std::string> address;
  std::lock_guard<std::mutex> lock(mutex);
  if (!address) address = LocalHostAddress();
  return *address;
}

}  // namespace hv
