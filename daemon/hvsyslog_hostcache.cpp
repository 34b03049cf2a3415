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
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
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
  return "DISPLAY HOSTNAME=" + DisplayHostname + ", IP=" + IPAddress + ", FQDN=" + FQDN +
         ", HOST=" + Host + ", DOMAIN=" + Domain + ", TIMESTAMP=" + FormatDateTime(LookupTime);
}

std::string THVSyslogDaemon::ResolveHostName(const std::string& address) {
  // Newest first: a busy sender is usually the last one looked up.
  for (auto it = HostCache.rbegin(); it != HostCache.rend(); ++it) {
    if ((*it)->IPAddress != address) continue;
    if (!(*it)->Expired()) return (*it)->DisplayHostname;
    HostCache.erase(std::next(it).base());
    break;
  }

  std::string name;
  try {
    name = services_.reverse_lookup(address);
  } catch (const EIdSocketError&) {
    // A sender without a reverse name is logged under its address rather
    // than lost; the answer is cached like any other.
    name = address;
  }

  auto entry = std::make_unique<TResolveHost>();
  entry->IPAddress = address;
  std::size_t dot = name.find('.');
  entry->Host = IsDottedIPv4(name) ? name : GetField(0, '.', name);
  entry->Domain = dot == std::string::npos ? name : name.substr(dot + 1);
  entry->FQDN = name;
  entry->LookupTime = NowLocal();
  entry->LookupSeconds = static_cast<std::int64_t>(std::time(nullptr));
  TResolveHost& host = *entry;
  HostCache.push_back(std::move(entry));

  if (address == "127.0.0.1" || address == "::1" || IsLocalAddress(address) || ListHolds(LocalHosts, host.Host) ||
      ListHolds(StripDomains, host.Domain))
    host.DisplayHostname = host.Host;
  else
    host.DisplayHostname = host.FQDN;

  std::string result = host.DisplayHostname;
  WriteDebug("Name resolve cache generate. " + host.DebugText());
  return result;
}

void THVSyslogDaemon::SetLocalHosts(std::string_view text) { FillList(LocalHosts, text); }

void THVSyslogDaemon::SetStripDomains(std::string_view text) { FillList(StripDomains, text); }

}  // namespace hv
