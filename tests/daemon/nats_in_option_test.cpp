// --nats-in's value: servers, stream and consumer, and the values refused.
#include <gtest/gtest.h>

#include "daemon/nats_in/nats_in_option.h"
#include "platform/errors.h"

namespace hv::test {
namespace {

TEST(NatsInOption, reads_servers_stream_and_consumer) {
  const NatsInSpec spec = ParseNatsInOption("nats://10.0.0.1:4222,[::1]:4223,nats.example:4224/LOGS/writers");
  EXPECT_EQ(spec.servers,
            (std::vector<std::string>{"nats://10.0.0.1:4222", "nats://[::1]:4223", "nats://nats.example:4224"}));
  EXPECT_EQ(spec.stream, "LOGS");
  EXPECT_EQ(spec.consumer, "writers");
  EXPECT_EQ(spec.Name(), "nats:LOGS/writers");
  EXPECT_FALSE(spec.tls);
  const NatsInSpec secure = ParseNatsInOption("nats+tls://nats.example:4222/LOGS/writers");
  EXPECT_TRUE(secure.tls);
  EXPECT_EQ(secure.servers, (std::vector<std::string>{"tls://nats.example:4222"}));
}

// Ports 0 and 65536 lie just outside the valid range; the comma with nothing after it is an empty
// server.
TEST(NatsInOption, refuses_what_is_no_servers_stream_and_consumer) {
  for (const char* value :
       {"", "tls://h:4222/S/C", "nats+tls:/h:4222/S/C", "nats://h:4222/S", "nats://h:4222/S/", "nats://h:4222//C", "nats://h:4222/S/C/D",
        "nats://h/S/C", "nats://:4222/S/C", "nats://h:0/S/C", "nats://h:65536/S/C", "nats://h:42x/S/C",
        "nats://h:4222,/S/C", "nats://h:4222/S.x/C", "nats://h:4222/S/C*", "nats://h:4222/S/a b"}) {
    // Caught by hand because the message must also name the option; a value wrongly taken is
    // recorded and the loop goes on.
    try {
      ParseNatsInOption(value);
      ADD_FAILURE() << "taken: " << value;
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("--nats-in"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace hv::test
