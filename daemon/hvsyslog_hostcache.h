// One entry of the host-name cache: the name the daemon logs for a sender's
// address, looked up once and kept for a while.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace hv
