// The repeat test: which fields make a message news and which do not.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "daemon/hvsyslog.h"

namespace hv {
namespace {

// Both addresses are the same for every datagram, so two messages read here can differ in nothing
// but what the datagram text carries.
std::unique_ptr<TIdSysLogMessage> Read(const std::string& datagram) {
  auto message = std::make_unique<TIdSysLogMessage>("192.0.2.10");
  message->ReadFromStream(datagram, datagram.size(), "127.0.0.1");
  return message;
}

// Each row changes one field of the first message alone.
TEST(SameMessage, each_field_but_the_time_stamp_makes_a_message_news) {
  // The number in angle brackets is facility * 8 + severity: 13 is 1 * 8 + 5. The rows below
  // therefore use 21 (2 * 8 + 5) to change the facility alone and 12 (1 * 8 + 4) to change the
  // severity alone.
  const std::string first = "<13>Jan  1 09:05:03 host app[42]: text";
  const struct {
    const char* field;
    std::string second;
    bool same;
  } rows[] = {
      {"nothing", first, true},
      {"time stamp", "<13>Feb 28 23:59:59 host app[42]: text", true},
      {"facility", "<21>Jan  1 09:05:03 host app[42]: text", false},
      {"severity", "<12>Jan  1 09:05:03 host app[42]: text", false},
      {"host name", "<13>Jan  1 09:05:03 hosT app[42]: text", false},
      {"pid", "<13>Jan  1 09:05:03 host app[43]: text", false},
      {"text", "<13>Jan  1 09:05:03 host app[42]: texT", false},
      {"text length", "<13>Jan  1 09:05:03 host app[42]: text ", false},
  };
  const auto a = Read(first);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.field);
    const auto b = Read(row.second);
    // Checked in both orders, since the answer must not depend on which message came first.
    EXPECT_EQ(SameMessage(a.get(), b.get()), row.same);
    EXPECT_EQ(SameMessage(b.get(), a.get()), row.same);
  }
  EXPECT_FALSE(SameMessage(a.get(), nullptr));
  EXPECT_FALSE(SameMessage(nullptr, a.get()));
}

}  // namespace
}  // namespace hv
