// --allow: the networks whose senders the daemon hears. The networks are
// read once into numbers; a sender's address is read once and tested with
// masks, never by comparing texts.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/ip_address.h"

namespace hv {

class AllowedSenders {
 public:
  // Adds "ADDR/BITS" or a single "ADDR", IPv4 or IPv6; host bits below the
  // prefix are ignored. An IPv4-mapped IPv6 network ("::ffff:10.0.0.0/104")
  // is the IPv4 network. Raises Exception naming the value at fault.
  void Add(std::string_view network);
  bool Empty() const { return v4_.empty() && v6_.empty(); }

  // Whether a sender is in one of the networks. An IPv4 sender (also one
  // that arrives IPv4-mapped) is tested against the IPv4 networks only, an
  // IPv6 sender against the IPv6 ones. A text that is no address (the local
  // socket's mark) is never in a network.
  bool Allows(std::string_view peer_ip) const;
  bool Allows(const IpAddress& peer) const;

 private:
  struct V4Network {
    std::uint32_t bits, mask;
  };
  struct V6Network {
    std::uint64_t high, low, mask_high, mask_low;
  };
  std::vector<V4Network> v4_;
  std::vector<V6Network> v6_;
};

}  // namespace hv
