// The networks of --allow and the test of a sender against them.
#include "daemon/allowed_senders.h"

#include <string>

#include "platform/errors.h"

namespace hv {

namespace {

// The leading `bits` of 64 set (0 to 64).
std::uint64_t LeadingBits64(unsigned bits) { return bits == 0 ? 0 : ~std::uint64_t{0} << (64 - bits); }

}  // namespace

// Each entry ends up as masked numbers in the IPv4 or the IPv6 list; refuse throws, so a bad entry
// adds nothing.
void AllowedSenders::Add(std::string_view network) {
  const auto refuse = [&](const std::string& why) {
    throw Exception("Invalid --allow \"" + std::string(network) + "\": " + why);
  };
  const std::size_t slash = network.find('/');
  const std::string_view address_text = network.substr(0, slash);
  // An address with a zone, such as "fe80::1%eth0", is refused before parsing.
  const std::optional<IpAddress> address =
      address_text.find('%') == std::string_view::npos ? ParseIpAddress(address_text) : std::nullopt;
  if (!address) refuse("expected an IPv4 or IPv6 address, or a network ADDR/BITS");
  // Bits count from the front of the address as written: 128 for an IPv6
  // text, also one that names an IPv4-mapped address.
  const bool written_v6 = address_text.find(':') != std::string_view::npos;
  const unsigned width = written_v6 ? 128 : 32;
  unsigned bits = width;
  if (slash != std::string_view::npos) {
    const std::string_view digits = network.substr(slash + 1);
    // Three digits at most keep stoul from overflowing: "1000" stops here, while "200" goes on to
    // the width test.
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      refuse("the prefix after \"/\" must be a number of bits");
    bits = static_cast<unsigned>(std::stoul(std::string(digits)));
    if (bits > width) refuse("the prefix must be 0 to " + std::to_string(width) + " bits");
  }
  if (address->v4) {
    if (written_v6) {
      if (bits < 96) refuse("an IPv4-mapped network needs a prefix of 96 bits or more");
      bits -= 96;
    }
    // The mask sits in the upper half of the 64 bits: 8 bits give 0xFF000000, and 0 bits give a
    // mask of 0 that matches every IPv4 sender.
    const auto mask = static_cast<std::uint32_t>(LeadingBits64(bits) >> 32);
    v4_.push_back({address->v4_bits & mask, mask});
    return;
  }
  // The prefix is split over two halves: /48 gives 48 and 0 bits, /72 gives 64 and 8.
  const std::uint64_t mask_high = LeadingBits64(bits < 64 ? bits : 64);
  const std::uint64_t mask_low = LeadingBits64(bits > 64 ? bits - 64 : 0);
  v6_.push_back({address->v6_high & mask_high, address->v6_low & mask_low, mask_high, mask_low});
}

bool AllowedSenders::Allows(std::string_view peer_ip) const {
  const std::optional<IpAddress> peer = ParseIpAddress(peer_ip);
  return peer && Allows(*peer);
}

// Without a network of the peer's family the answer is false.
bool AllowedSenders::Allows(const IpAddress& peer) const {
  if (peer.v4) {
    for (const V4Network& n : v4_)
      if ((peer.v4_bits & n.mask) == n.bits) return true;
    return false;
  }
  for (const V6Network& n : v6_)
    if ((peer.v6_high & n.mask_high) == n.high && (peer.v6_low & n.mask_low) == n.low) return true;
  return false;
}

}  // namespace hv
