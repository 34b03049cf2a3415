// Sender names looked up off the event loop. A message whose sender has no
// name in the cache yet waits, in arrival order, until the answer comes or
// the wait runs out; then the sender's dotted address stands for its name
// until the answer arrives. Bounds force that fallback early: nothing waits
// without limit and nothing is dropped.
#include <ctime>
#include <mutex>

#include "daemon/hvsyslog.h"
#include "daemon/output_batch_scope.h"

namespace hv {

namespace {

// The local host's address for the look-up threads' "is this sender the
// local host" test, asked by one thread at a time and kept for a minute.
// Asked with every look-up it doubled the questions to the name server, and
// a name server that never answers for the local name held every look-up
// twice as long.
class SharedLocalAddress {
 public:
  explicit SharedLocalAddress(std::function<std::string()> ask) : ask_(std::move(ask)) {}

  bool Is(const std::string& address) {
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    // While another thread asks, the last answer stands (none at first).
    if (!asking_ && (!asked_ || now - asked_at_ >= kLifetime)) {
      asking_ = true;
      lock.unlock();
      std::string answer;
      try {
        answer = ask_();
      } catch (const std::exception&) {
        // Without a local address no sender is this machine.
      }
      lock.lock();
      asking_ = false;
      asked_ = true;
      asked_at_ = now;
      local_ = std::move(answer);
    }
    return !local_.empty() && address == local_;
  }

 private:
  static constexpr std::chrono::seconds kLifetime{60};
  std::function<std::string()> ask_;
  std::mutex mutex_;
  std::string local_;
  std::chrono::steady_clock::time_point asked_at_{};
  bool asked_ = false;
  bool asking_ = false;
};

}  // namespace

void THVSyslogDaemon::AcceptReceived(TIdSysLogMessage& message, const std::string& peer) {
  // A repeat line names the sender as its message did; a message that waits
  // for the name gets it when it is routed (RouteWaiting).
  if (TResolveHost* entry = HostCache.Find(peer)) {
    repeats_.SetLoggedHost(entry->DisplayHostname);
    // An expired name is refreshed in the background; its messages keep the
    // old name meanwhile instead of waiting.
    if (entry->Expired(static_cast<std::int64_t>(std::time(nullptr))) && !name_waits_.Has(peer) &&
        StartNameLookup(peer))
      name_waits_.BeginRefresh(peer);
    RouteReceived(message, message.RawMessage(), entry->DisplayHostname);
    return;
  }
  repeats_.SetLoggedHost(peer);

  NameWaits::Wait* wait = name_waits_.Find(peer);
  if (wait == nullptr) {
    if (!StartNameLookup(peer)) {
      // Too many look-ups outstanding: this one message goes out under the
      // address, and the next one from the sender asks again.
      RouteReceived(message, message.RawMessage(), peer);
      return;
    }
    wait = &name_waits_.Begin(peer, std::chrono::steady_clock::now());
    name_wait_timer_.SetEnabled(true);
  }

  if (wait->fell_back) {
    RouteReceived(message, message.RawMessage(), peer);
    return;
  }
  if (name_waits_.Add(*wait, NameWaits::Message{message.RawMessage(), message.TimeStamp()})) {
    repeats_.SetWaiting(true);
    return;
  }
  // A bound is reached: the sender stops waiting now, its queue first.
  FallBack(peer, *wait);
  RouteReceived(message, message.RawMessage(), peer);
}

bool THVSyslogDaemon::StartNameLookup(const std::string& address) {
  if (name_waits_.Full()) return false;
  if (!lookups_) {
    lookups_ = std::make_unique<NameLookups>(
        loop_, kLookupThreads,
        [reverse = services_.reverse_lookup,
         local = std::make_shared<SharedLocalAddress>(services_.local_address)](const std::string& address) {
          // On a worker thread: only the copied services and the address are used.
          NameLookups::Answer answer{address, std::string(), false};
          try {
            answer.name = reverse(address);
          } catch (const std::exception&) {
            answer.name = address;
          }
          if (!IsLoopbackPeer(address)) answer.is_local = local->Is(address);
          return answer;
        },
        [this](std::vector<NameLookups::Answer>& answers) { OnNameAnswers(answers); });
  }
  lookups_->Submit(address);
  return true;
}

void THVSyslogDaemon::OnNameAnswers(std::vector<NameLookups::Answer>& answers) {
  OutputBatchScope batch(*this);  // everything the answers release is one batch
  for (const NameLookups::Answer& answer : answers) OnNameAnswer(answer.address, answer.name, answer.is_local);
}

void THVSyslogDaemon::OnNameAnswer(const std::string& address, const std::string& name, bool is_local) {
  ++lookup_counts_.answered;
  TResolveHost& entry = CacheName(address, name, is_local);
  const std::string hostname = entry.DisplayHostname;
  const std::string debug_text = DebugMode ? entry.DebugText() : std::string();
  RouteWaiting(address, name_waits_.End(address), hostname);
  if (!DebugMode) return;
  try {
    WriteDebug("Name resolve cache generate. " + debug_text);
  } catch (const std::exception&) {
    // debug.log that cannot be written loses nothing but its own line.
  }
}

void THVSyslogDaemon::FallBack(const std::string& address, NameWaits::Wait& wait) {
  RouteWaiting(address, name_waits_.FallBack(wait), address);
}

void THVSyslogDaemon::RouteWaiting(const std::string& address, const NameWaits::Messages& messages,
                                   const std::string& hostname) {
  OutputBatchScope batch(*this);  // the queue is written as one batch
  for (const NameWaits::Message& queued : messages) {
    // Read as the receiver read it, with the time stamp it was given then.
    waited_.Reset(address);
    waited_.ReadFromStream(queued.raw, queued.raw.size(), address);
    waited_.SetTimeStamp(queued.time_stamp);
    RouteReceived(waited_, queued.raw, hostname);
    if (queued.repeats_after != 0) RouteRepeats(waited_, hostname, queued.repeats_after);
  }
  // The previous message was among these: repeats of it still to come are
  // counted under the name it was logged under.
  if (repeats_.Waiting() && repeats_.Peer() == address) {
    repeats_.SetLoggedHost(hostname);
    repeats_.SetWaiting(false);
  }
}

void THVSyslogDaemon::FallBackOverdueSenders(std::chrono::steady_clock::time_point now) {
  std::string address;
  while (NameWaits::Wait* wait = name_waits_.NextOverdue(now, address)) {
    ++lookup_counts_.timed_out;
    FallBack(address, *wait);
  }
  if (!name_waits_.HasDeadlines()) name_wait_timer_.SetEnabled(false);
  if (lookups_) lookups_->Nudge();
}

}  // namespace hv
