// Messages per host and minute over the last hour, for the page's rate
// chart. Bounded: at most max_hosts hosts; a new host when full takes the
// place of the one with the fewest messages in the hour.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace hv {

class HostRates {
 public:
  static constexpr int kMinutes = 60;
  explicit HostRates(std::size_t max_hosts = 100) : max_hosts_(max_hosts) {}

  // One message of `host` routed at Unix minute `minute`.
  void Count(const std::string& host, std::int64_t minute);

  struct Row {
    std::string host;
    std::array<std::uint32_t, kMinutes> counts{};  // oldest minute first, the last is `minute`
    std::uint64_t total = 0;
  };
  // The busiest `top` hosts of the hour ending with `minute`, busiest first.
  std::vector<Row> Busiest(std::int64_t minute, std::size_t top) const;
  std::size_t HostCount() const { return hosts_.size(); }

 private:
  struct Slots {
    std::array<std::uint32_t, kMinutes> counts{};  // index: minute % kMinutes
    std::int64_t last_minute = 0;
  };
  // Clears the minutes between the host's last count and `minute`.
  static void Advance(Slots& slots, std::int64_t minute);
  static std::uint64_t Total(const Slots& slots, std::int64_t minute);

  std::size_t max_hosts_;
  std::unordered_map<std::string, Slots> hosts_;
};

}  // namespace hv
