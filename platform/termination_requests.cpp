// The registry behind RequestTermination: one target at a time, guarded so
// that a request from another thread never posts to an object being
// destroyed.
#include "platform/termination_requests.h"

#include <mutex>
#include <utility>

#include "platform/signals.h"

namespace hv {
namespace {

struct Target {
  const void* key = nullptr;
  EventLoop* loop = nullptr;
  std::function<void(int)> deliver;
};

std::mutex& TargetMutex() {
  static std::mutex mutex;
  return mutex;
}

Target& CurrentTarget() {
  static Target target;
  return target;
}

}  // namespace

void RegisterTerminationTarget(const void* key, EventLoop& loop, std::function<void(int)> deliver) {
  std::lock_guard<std::mutex> lock(TargetMutex());
  CurrentTarget() = Target{key, &loop, std::move(deliver)};
}

void UnregisterTerminationTarget(const void* key) {
  std::lock_guard<std::mutex> lock(TargetMutex());
  if (CurrentTarget().key == key) CurrentTarget() = Target{};
}

bool RequestTermination(int signal_number) {
  std::lock_guard<std::mutex> lock(TargetMutex());
  const Target& target = CurrentTarget();
  if (target.key == nullptr) return false;
  target.loop->Post([deliver = target.deliver, signal_number] { deliver(signal_number); });
  return true;
}

}  // namespace hv
