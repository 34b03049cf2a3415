// --tls-server-fingerprint values: the forms openssl prints and
// administrators type, kept as one host's list; values refused with their text.
#include "daemon/tls_server_pins.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace hv {
namespace {

const std::string kHex = "5f3a0c1d2e4b6a798877665544332211ffeeddccbbaa99887766554433221100";
const std::string kOther = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// "5F:3A:0C:..." as `openssl x509 -fingerprint -sha256` prints it.
std::string Colons(const std::string& hex) {
  std::string text;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (i != 0) text += ':';
    for (char c : hex.substr(i, 2)) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

TEST(TlsServerPins, reads_the_forms_of_a_fingerprint_under_the_rules_host) {
  struct Case {
    std::vector<std::string> values;
    std::string host;
    std::vector<std::string> pins;
  };
  const std::vector<Case> cases = {
      {{"logs.example.net=" + kHex}, "logs.example.net", {kHex}},
      {{"Logs.Example.NET=" + Colons(kHex)}, "logs.example.net", {kHex}},
      {{"[2001:db8::1]=sha256:" + kHex}, "2001:db8::1", {kHex}},
      {{"10.0.0.1=" + kHex + "," + Colons(kOther)}, "10.0.0.1", {kHex, kOther}},
      // Repeated: the lists add up, a fingerprint given twice counts once.
      {{"h=" + kHex, "H=" + kOther, "h=" + kHex}, "h", {kHex, kOther}},
  };
  for (const Case& c : cases) {
    TlsServerPins pins;
    for (const std::string& value : c.values) AddTlsServerPin(value, pins);
    ASSERT_EQ(pins.size(), 1u) << c.values[0];
    EXPECT_EQ(pins.begin()->first, c.host) << c.values[0];
    EXPECT_EQ(pins.begin()->second, c.pins) << c.values[0];
    EXPECT_EQ(TlsPinKey(c.host), c.host);
  }
}

TEST(TlsServerPins, refuses_values_naming_them) {
  const std::vector<std::string> bad = {
      kHex,                         // no host
      "=" + kHex,                   // an empty host
      "h=" + kHex.substr(1),        // 63 digits
      "h=" + kHex + "0",            // 65
      "h=" + kHex.substr(1) + "g",  // not hex
      "h=" + kHex + ",",            // an empty item
      "h=sha1:" + kHex,             // another digest
  };
  for (const std::string& value : bad) {
    TlsServerPins pins;
    try {
      AddTlsServerPin(value, pins);
      ADD_FAILURE() << value << ": accepted";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("--tls-server-fingerprint \"" + value + "\""), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace hv
