// Mutated datagrams through the message reader: nothing may crash (the
// sanitizer build watches memory), and what every message promises holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/mutate.h"
#include "syslog/IdSysLogMessage.h"

namespace hv {
namespace {

const std::vector<std::string> kSeeds = {
    "<13>Jan  1 09:05:03 myhost su[42]: ok",
    "<34>Oct 11 22:14:15 mymachine",
    "<191>Feb 29 00:00:00 h x",
    "<0013>Jan  1 00:00:00 h x",
    "jan 01 ab:cd:ef h m",
    "<12345>",
    "<>",
    "",
    "<165>Aug 24 05:34:00 host app[-1]: text with \"quotes\" and \xff bytes",
    "<78>Dec 17 04:47:17 cron[13294]: job started",
    "<165>1 2003-08-24T05:14:15.000003-07:00 192.0.2.1 myproc 8710 - - %% It's time",
    "<165>1 2003-10-11T22:14:15.003Z mymachine evntslog - ID47 [ex@32473 iut=\"3\" k=\"a\\\"]\"][p@1 c=\"h\"] "
    "\xEF\xBB\xBFmsg",
    "<14>1 - - myapp - - - bare",
};

using test::Mutate;

TEST(MessageReaderFuzz, every_datagram_yields_a_consistent_message) {
  std::mt19937 rng(20261216);
  TIdSysLogMessage message("192.0.2.1");
  for (int i = 0; i < 20000; ++i) {
    std::string datagram = Mutate(rng, kSeeds[i % kSeeds.size()]);
    message.Reset("192.0.2.1");
    message.ReadFromStream(datagram, datagram.size(), "10.0.0.1");
    ASSERT_EQ(message.Pri(), FacilityCode(message.Facility()) * 8 + SeverityCode(message.Severity()));
    ASSERT_LE(message.RawMessage().size(), 1024u);
    // The cut moves back by at most three bytes, to a character's start.
    ASSERT_EQ(message.RawMessage(), datagram.substr(0, message.RawMessage().size()));
    ASSERT_GE(message.RawMessage().size(), std::min<std::size_t>(datagram.size(), 1021));
    for (char c : message.Hostname()) ASSERT_LT(static_cast<unsigned char>(c), 128u);
    ASSERT_FALSE(message.TimeStamp().IsZero());
    ASSERT_LE(message.EncodeMessage().size(), 1024u);
    try {
      (void)message.Msg().PID();
    } catch (const EConvertError&) {
      // A bracket text that is no number is the one error a reader of the
      // tag may meet.
    }
  }
}

}  // namespace
}  // namespace hv
