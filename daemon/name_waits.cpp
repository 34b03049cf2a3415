// The queues of messages that wait for their sender's name.
#include "daemon/name_waits.h"

namespace hv {

NameWaits::Wait* NameWaits::Find(const std::string& address) {
  auto it = waits_.find(address);
  return it == waits_.end() ? nullptr : &it->second;
}

NameWaits::Wait& NameWaits::Begin(const std::string& address, Clock::time_point now) {
  // Room for every sender at once: no rehash while senders come and go.
  if (waits_.empty()) waits_.reserve(kMaxSenders);
  const Clock::time_point deadline = now + kWait;
  Wait& wait = waits_[address];
  wait.deadline = deadline;
  deadlines_.emplace_back(address, deadline);
  return wait;
}

bool NameWaits::Add(Wait& wait, Message message) {
  if (wait.messages.size() >= kMaxPerSender || total_ >= kMaxTotal) return false;
  wait.messages.push_back(std::move(message));
  ++total_;
  return true;
}

NameWaits::Messages NameWaits::End(const std::string& address) {
  auto it = waits_.find(address);
  if (it == waits_.end()) return {};
  Messages messages = std::move(it->second.messages);
  waits_.erase(it);
  total_ -= messages.size();
  return messages;
}

NameWaits::Messages NameWaits::FallBack(Wait& wait) {
  wait.fell_back = true;
  Messages messages = std::move(wait.messages);
  wait.messages = {};
  total_ -= messages.size();
  return messages;
}

NameWaits::Wait* NameWaits::NextOverdue(Clock::time_point now, std::string& address) {
  while (!deadlines_.empty() && deadlines_.front().second <= now) {
    auto [sender, deadline] = std::move(deadlines_.front());
    deadlines_.pop_front();
    // The sender may have had its answer, or started a new wait since.
    Wait* wait = Find(sender);
    if (wait != nullptr && !wait->fell_back && wait->deadline == deadline) {
      address = std::move(sender);
      return wait;
    }
  }
  return nullptr;
}

NameWaits::Message* NameWaits::LastWaiting(const std::string& address) {
  Wait* wait = Find(address);
  if (wait == nullptr || wait->fell_back || wait->messages.empty()) return nullptr;
  return &wait->messages.back();
}

}  // namespace hv
