// The real messenger service: the computer's name, and a send whose status
// comes back instead of an error. Wine has no NetMessageBufferSend: a call
// ends the process, so there the send is not tried.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/messenger.h"
#include "support/system.h"

namespace hv {
namespace {

TEST(WindowsMessenger, computer_name_is_the_one_the_system_gives) {
  const std::string name = DefaultMessengerService().ComputerName();
  EXPECT_FALSE(name.empty());
  if (const char* env = std::getenv("COMPUTERNAME")) {
    EXPECT_EQ(name, env);
  }
}

TEST(WindowsMessenger, send_to_nobody_returns_a_status_and_raises_nothing) {
  if (const std::string wine = test::WineVersion(); !wine.empty())
    GTEST_SKIP() << "Wine (" << wine << ") does not implement NetMessageBufferSend: \"Call to unimplemented "
                    "function netapi32.dll.NetMessageBufferSend, aborting\"";
  MessengerService& service = DefaultMessengerService();
  const std::u16string from(u"hvsyslog-test");
  const std::u16string target(u"no-such-user-hvsyslog-test");
  const std::u16string text(u"hello");
  const int status = service.MessageBufferSend(target.c_str(), from.c_str(), text.c_str(),
                                               static_cast<std::uint32_t>(text.size() * 2));
  EXPECT_NE(status, 0);
}

}  // namespace
}  // namespace hv
