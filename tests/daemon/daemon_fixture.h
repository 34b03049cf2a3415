// A daemon object for unit tests: its own event loop, a name service that
// answers from a table and counts the questions, and a private folder.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "daemon/hvsyslog.h"
#include "platform/errors.h"
#include "support/temp_dir.h"

namespace hv::test {

struct FakeNames {
  std::map<std::string, std::string> names{{"127.0.0.1", "localhost.localdomain"},
                                           {"192.0.2.10", "myhost.example.org"}};
  std::string local_address = "192.0.2.10";
  int lookups = 0;
  bool local_fails = false;

  DaemonServices Services() {
    return DaemonServices{[this](const std::string& address) {
                            ++lookups;
                            auto it = names.find(address);
                            if (it == names.end()) throw EIdSocketError("no name for " + address, 11004);
                            return it->second;
                          },
                          [this] {
                            if (local_fails) throw EIdSocketError("no local address", 11001);
                            return local_address;
                          }};
  }
};

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon = std::make_unique<THVSyslogDaemon>(loop, names.Services());
    names.lookups = 0;
  }

  // Writes a configuration file into the private folder and loads it.
  void Load(const std::string& text, const std::string& name = "syslog.conf") {
    WriteFile(dir / name, text);
    daemon->LoadConfig(dir / name);
  }

  std::string Path(const std::string& name) const { return dir / name; }

  TempDir dir;
  EventLoop loop;
  FakeNames names;
  std::unique_ptr<THVSyslogDaemon> daemon;
};

}  // namespace hv::test
