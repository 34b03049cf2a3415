// A daemon object for unit tests: its own event loop, a name service that
// answers from a table and counts the questions, and a private folder.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "daemon/hvsyslog.h"
#include "platform/errors.h"
#include "support/run_loop.h"
#include "support/temp_dir.h"

namespace hv::test {

// Answers from a table; the daemon asks on its look-up threads. The table is
// set while nothing is being looked up. The addresses in `held` get no answer
// until Release().
struct FakeNames {
  std::map<std::string, std::string> names{{"127.0.0.1", "localhost.localdomain"},
                                           {"192.0.2.10", "myhost.example.org"}};
  std::string local_address = "192.0.2.10";
  std::atomic<int> lookups = 0;
  std::atomic<int> local_asks = 0;
  bool local_fails = false;
  // Addresses of host names, for forwarding targets.
  std::map<std::string, std::string> addresses;
  std::set<std::string> held;

  // The daemon never waits for its look-up threads, so the table stays until
  // every question in flight has its answer.
  ~FakeNames() {
    Release();
    while (active != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Lets the held look-ups answer and waits until they have left the table.
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    wake.notify_all();
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait(lock, [this] { return holding == 0; });
  }

  DaemonServices Services() {
    return DaemonServices{[this](const std::string& address) {
                            InFlight busy(active);
                            ++lookups;
                            Hold(address);
                            auto it = names.find(address);
                            if (it == names.end()) throw EIdSocketError("no name for " + address, 11004);
                            return it->second;
                          },
                          [this] {
                            InFlight busy(active);
                            ++local_asks;
                            if (local_fails) throw EIdSocketError("no local address", 11001);
                            return local_address;
                          },
                          [this](const std::string& host) {
                            InFlight busy(active);
                            Hold(host);
                            auto it = addresses.find(host);
                            if (it == addresses.end()) throw EIdSocketError("no address for " + host, 11001);
                            return it->second;
                          }};
  }

 private:
  struct InFlight {
    explicit InFlight(std::atomic<int>& n) : count(n) { ++count; }
    ~InFlight() { --count; }
    std::atomic<int>& count;
  };
  std::atomic<int> active = 0;

  void Hold(const std::string& key) {
    if (held.count(key) == 0) return;
    std::unique_lock<std::mutex> lock(mutex);
    ++holding;
    wake.wait(lock, [this] { return released; });
    --holding;
    wake.notify_all();
  }

  std::mutex mutex;
  std::condition_variable wake;
  bool released = false;
  int holding = 0;
};

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon = std::make_unique<THVSyslogDaemon>(loop, names.Services());
    names.lookups = 0;
    names.local_asks = 0;
  }

  // Hands a datagram to the daemon as the receiver would, from the peer,
  // without running the loop.
  void Deliver(const std::string& datagram, const std::string& peer = "127.0.0.1") {
    TIdSysLogMessage message("192.0.2.10");
    message.ReadFromStream(datagram, datagram.size(), peer);
    TIdSocketHandle binding;
    binding.SetPeerIP(peer);
    daemon->syslogdSyslog(message, binding);
  }

  // Writes a configuration file into the private folder and loads it.
  void Load(const std::string& text, const std::string& name = "syslog.conf") {
    WriteFile(dir / name, text);
    daemon->LoadConfig(dir / name);
  }

  std::string Path(const std::string& name) const { return dir / name; }

  // Runs the loop until no message waits for its sender's name.
  void Settle() {
    ASSERT_TRUE(RunLoopUntil(loop, [&] { return daemon->WaitingMessages() == 0; }));
  }

  TempDir dir;
  EventLoop loop;
  FakeNames names;
  std::unique_ptr<THVSyslogDaemon> daemon;
};

}  // namespace hv::test
