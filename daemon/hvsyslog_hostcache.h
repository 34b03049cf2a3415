// One entry of the host-name cache: the name the daemon logs for a sender's
// address, looked up once and kept for a while.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/datetime.h"

namespace hv {

class TResolveHost {
 public:
  // Entries older than this are looked up again: an hour lets renamed or
  // re-addressed hosts show their new name the same day while a busy sender
  // costs one look-up an hour.
  static constexpr std::int64_t kLifetimeSeconds = 3600;

  std::string DisplayHostname;
  std::string Host;
  std::string Domain;
  std::string FQDN;
  std::string IPAddress;
  DateTime LookupTime;
  // LookupTime in seconds since the epoch, for the expiry test.
  std::int64_t LookupSeconds = 0;

  bool Expired() const;
  // A clock set back past LookupTime also ends the entry.
  bool Expired(std::int64_t now_seconds) const {
    return now_seconds < LookupSeconds || now_seconds - LookupSeconds >= kLifetimeSeconds;
  }
  std::string DebugText() const;
};

// The cache of sender names: one entry per address, found in constant time,
// at most Capacity entries. When full, the entry used least recently leaves;
// the daemon's own entry (pinned) never does, so its name stays at hand.
class HostNameCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 4096;
  explicit HostNameCache(std::size_t capacity = kDefaultCapacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  // The entry of an address, expired or not, marked as just used; null when none.
  TResolveHost* Find(const std::string& address);
  // The entry without marking it used; null when none.
  TResolveHost* Peek(const std::string& address) const;
  // Adds the entry, replacing one of the same address; the least recently used
  // entry that is not pinned leaves first when the cache is full.
  TResolveHost& Add(std::unique_ptr<TResolveHost> entry);
  void Remove(const std::string& address);
  // The address whose entry never leaves for room.
  void Pin(const std::string& address) { pinned_ = address; }

  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  std::size_t Capacity() const { return capacity_; }
  void clear() {
    index_.clear();
    order_.clear();
  }

 private:
  using Order = std::list<std::unique_ptr<TResolveHost>>;  // most recently used first
  std::size_t capacity_;
  Order order_;
  std::unordered_map<std::string, Order::iterator> index_;
  std::string pinned_;
};

}  // namespace hv
