// The messenger component against a recording messenger: the names, text and
// byte length it hands over, and the status it gives back.
#include "daemon/NetSend.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hv {
namespace {

// Keeps what the last send was given; answers with a chosen status.
class RecordingMessenger : public MessengerService {
 public:
  std::string computer_name = "HOST1";
  int status = 0;

  int sends = 0;
  std::u16string target;
  std::u16string from;
  std::optional<std::u16string> buffer;  // nothing: a null buffer
  std::uint32_t byte_length = 0;

  std::string ComputerName() override { return computer_name; }
  int MessageBufferSend(const char16_t* t, const char16_t* f, const char16_t* b, std::uint32_t length) override {
    ++sends;
    target = t;
    from = f;
    buffer = b == nullptr ? std::nullopt : std::optional<std::u16string>(std::u16string(b, length / 2));
    byte_length = length;
    return status;
  }
};

TEST(NetSend, a_new_component_sends_to_its_own_computer_from_its_own_computer) {
  RecordingMessenger messenger;
  TNetSend net_send(messenger);
  EXPECT_EQ(net_send.ComputerName(), "HOST1");
  EXPECT_EQ(net_send.TargetName(), "HOST1");
  EXPECT_EQ(net_send.Send("hi"), 0);
  EXPECT_EQ(messenger.target, u"HOST1");
  EXPECT_EQ(messenger.from, u"HOST1");
  EXPECT_EQ(messenger.buffer, u"hi");
}

TEST(NetSend, sends_to_the_target_set_last_and_returns_the_messengers_status) {
  RecordingMessenger messenger;
  messenger.status = kNerrNameNotFound;
  TNetSend net_send(messenger);
  net_send.SetTarget("alice");
  net_send.SetTarget("bob");
  EXPECT_EQ(net_send.Send("hi"), kNerrNameNotFound);
  EXPECT_EQ(messenger.target, u"bob");
  EXPECT_EQ(messenger.from, u"HOST1");
}

TEST(NetSend, sends_an_empty_text_as_no_buffer_with_length_0) {
  RecordingMessenger messenger;
  TNetSend net_send(messenger);
  net_send.Send("earlier text");
  net_send.Send("");
  EXPECT_EQ(messenger.buffer, std::nullopt);
  EXPECT_EQ(messenger.byte_length, 0u);
}

TEST(NetSend, passes_an_empty_target_unchanged_and_returns_whatever_status_comes_back) {
  RecordingMessenger messenger;
  messenger.status = 2273;
  TNetSend net_send(messenger);
  net_send.SetTarget("");
  EXPECT_EQ(net_send.Send("x"), 2273);
  EXPECT_EQ(messenger.sends, 1);
  EXPECT_EQ(messenger.target, u"");
}

// The byte length is that of the UTF-16 text without its terminator: twice the
// length for single-byte characters, less than twice for multi-byte ones.
TEST(NetSend, gives_the_byte_length_of_the_utf16_text_without_terminator) {
  const struct {
    std::string text;
    std::u16string sent;
  } cases[] = {
      {"a", u"a"},
      {"<13>Mar  5 14:07:09 host tag: msg\r\n", u"<13>Mar  5 14:07:09 host tag: msg\r\n"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},  // 6 bytes, 2 units
      {"\xF0\x9F\x98\x80!", u"\U0001F600!"},          // a pair of surrogates
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingMessenger messenger;
    TNetSend net_send(messenger);
    net_send.Send(c.text);
    EXPECT_EQ(messenger.buffer, c.sent);
    EXPECT_EQ(messenger.byte_length, 2 * c.sent.size());
  }
}

// Texts are bytes as received: what is not UTF-8 becomes U+FFFD, one for each
// maximal ill-formed part, and the rest of the text survives.
TEST(NetSend, turns_bytes_that_are_not_utf8_into_replacement_characters) {
  const struct {
    std::string text;
    std::u16string sent;
  } cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"caf\xE9", u"caf\uFFFD"},  // Latin-1
      {"\xE3\x81"
       "A",
       u"\uFFFDA"},                                       // cut short
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98", u"\uFFFD"},                        // cut at the end
      {"\x82\xA0", u"\uFFFD\uFFFD"},                      // Shift JIS
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingMessenger messenger;
    TNetSend net_send(messenger);
    net_send.Send(c.text);
    EXPECT_EQ(messenger.buffer, c.sent);
  }
}

TEST(NetSend, cuts_names_to_255_units_without_splitting_a_surrogate_pair) {
  const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
  const struct {
    std::string name;
    std::u16string sent;
  } cases[] = {
      {std::string(255, 'a'), std::u16string(255, u'a')},
      {std::string(300, 'a'), std::u16string(255, u'a')},
      {std::string(253, 'a') + smile, std::u16string(253, u'a') + u"\U0001F600"},
      {std::string(254, 'a') + smile, std::u16string(254, u'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    RecordingMessenger messenger;
    messenger.computer_name = c.name;
    TNetSend net_send(messenger);
    net_send.SetTarget(c.name);
    net_send.Send("x");
    EXPECT_EQ(messenger.target, c.sent);
    EXPECT_EQ(messenger.from, c.sent);
    EXPECT_EQ(net_send.TargetName(), c.name);  // the name itself is kept whole
  }
}

}  // namespace
}  // namespace hv
