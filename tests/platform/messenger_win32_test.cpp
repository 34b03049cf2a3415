// The real messenger: the computer's name, and a send whose status comes back
// instead of an error. Windows since Vista has no messenger service; there a
// message goes to the sessions of the target user, and a target that has no
// session is "name not found".
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/messenger.h"

namespace hv {
namespace {

TEST(WindowsMessenger, computer_name_is_the_one_the_system_gives) {
  const std::string name = DefaultMessengerService().ComputerName();
  EXPECT_FALSE(name.empty());
  if (const char* env = std::getenv("COMPUTERNAME")) {
    EXPECT_EQ(name, env);
  }
}

TEST(WindowsMessenger, send_to_a_user_without_a_session_is_name_not_found) {
  MessengerService& service = DefaultMessengerService();
  const std::u16string from(u"hvsyslog-test");
  const std::u16string text(u"hello caf\u00E9");
  for (const std::u16string target : {u"no-such-user-hvsyslog-test", u""}) {
    EXPECT_EQ(service.MessageBufferSend(target.c_str(), from.c_str(), text.c_str(),
                                        static_cast<std::uint32_t>(text.size() * 2)),
              kNerrNameNotFound);
    EXPECT_EQ(service.MessageBufferSend(target.c_str(), from.c_str(), nullptr, 0), kNerrNameNotFound);
  }
}

}  // namespace
}  // namespace hv
