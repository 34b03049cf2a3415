// The host-name cache: the name the daemon logs for each sender address.
#include <cstdio>
#include <ctime>

#include "daemon/hvsyslog.h"
#include "platform/resolver.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace hv {

namespace {

bool ListHolds(const std::vector<std::string>& list, std::string_view text) {
  for (const std::string& entry : list)
    if (EqualsIgnoreCase(entry, text)) return true;
  return false;
}

void FillList(std::vector<std::string>& list, std::string_view text) {
  list.clear();
  for (int i = 0;; ++i) {
    std::string field = GetField(i, ':', text);
    if (field.empty()) break;
    list.push_back(std::move(field));
  }
}

std::string FormatDateTime(const DateTime& t) {
  char text[48];
  if (t.hour == 0 && t.minute == 0 && t.second == 0)
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
  else
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
  return text;
}

}  // namespace

bool THVSyslogDaemon::IsLocalAddress(const std::string& address) {
  try {
    return address == services_.local_address();
  } catch (const EIdSocketError&) {
    // Without a local address no sender is this machine; the entry still
    // gets its name instead of staying nameless.
    return false;
  }
}

bool TResolveHost::Expired() const { return Expired(static_cast<std::int64_t>(std::time(nullptr))); }

std::string TResolveHost::DebugText() const {
  return "DISPLAY HOSTNAME=" + DisplayHostname + ", IP=" + IPAddress + ", FQDN=" + FQDN + ", HOST=" + Host +
         ", DOMAIN=" + Domain + ", TIMESTAMP=" + FormatDateTime(LookupTime);
}

TResolveHost* HostNameCache::Find(const std::string& address) {
  // Most datagrams come from the sender of the one before, whose entry is
  // the most recently used: it answers without a look-up in the index.
  if (!order_.empty() && order_.front()->IPAddress == address) return order_.front().get();
  auto it = index_.find(address);
  if (it == index_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->get();
}

TResolveHost* HostNameCache::Peek(const std::string& address) const {
  auto it = index_.find(address);
  return it == index_.end() ? nullptr : it->second->get();
}

void HostNameCache::Remove(const std::string& address) {
  auto it = index_.find(address);
  if (it == index_.end()) return;
  order_.erase(it->second);
  index_.erase(it);
}

TResolveHost& HostNameCache::Add(std::unique_ptr<TResolveHost> entry) {
  Remove(entry->IPAddress);
  if (index_.size() >= capacity_) {
    // The oldest in use leaves; the pinned entry is moved to the front
    // instead, so the search for a victim takes at most two steps.
    for (auto victim = std::prev(order_.end());; victim = std::prev(order_.end())) {
      if ((*victim)->IPAddress != pinned_ || order_.size() == 1) {
        index_.erase((*victim)->IPAddress);
        order_.erase(victim);
        break;
      }
      order_.splice(order_.begin(), order_, victim);
    }
  }
  order_.push_front(std::move(entry));
  TResolveHost& added = *order_.front();
  index_[added.IPAddress] = order_.begin();
  return added;
}

TResolveHost& THVSyslogDaemon::CacheName(const std::string& address, const std::string& name, bool is_local) {
  auto entry = std::make_unique<TResolveHost>();
  entry->IPAddress = address;
  std::size_t dot = name.find('.');
  entry->Host = IsDottedIPv4(name) ? name : GetField(0, '.', name);
  entry->Domain = dot == std::string::npos ? name : name.substr(dot + 1);
  entry->FQDN = name;
  entry->LookupTime = NowLocal();
  entry->LookupSeconds = static_cast<std::int64_t>(std::time(nullptr));
  if (address == "127.0.0.1" || address == "::1" || is_local || ListHolds(LocalHosts, entry->Host) ||
      ListHolds(StripDomains, entry->Domain))
    entry->DisplayHostname = entry->Host;
  else
    entry->DisplayHostname = entry->FQDN;
  return HostCache.Add(std::move(entry));
}

std::string THVSyslogDaemon::ResolveHostName(const std::string& address) {
  if (TResolveHost* cached = HostCache.Find(address)) {
    if (!cached->Expired()) return cached->DisplayHostname;
    HostCache.Remove(address);
  }

  std::string name;
  try {
    name = services_.reverse_lookup(address);
  } catch (const EIdSocketError&) {
    // A sender without a reverse name is logged under its address rather
    // than lost; the answer is cached like any other.
    name = address;
  }
  TResolveHost& host = CacheName(address, name, !IsLoopbackPeer(address) && IsLocalAddress(address));
  std::string result = host.DisplayHostname;
  WriteDebug("Name resolve cache generate. " + host.DebugText());
  return result;
}

void THVSyslogDaemon::SetLocalHosts(std::string_view text) { FillList(LocalHosts, text); }

void THVSyslogDaemon::SetStripDomains(std::string_view text) { FillList(StripDomains, text); }

}  // namespace hv
