// The HTTP view's model without a socket: the history ring's two bounds,
// the per-host minute counts of the chart, the event JSON, the query and
// cookie readers.
#include <gtest/gtest.h>

#include "daemon/http/host_rates.h"
#include "daemon/http/http_request.h"
#include "daemon/http/message_history.h"
#include "daemon/http/view_filter.h"
#include "daemon/message_record.h"

namespace hv {
namespace {

ViewMessage Message(std::uint64_t id, std::string text, std::string host = "h") {
  ViewMessage m;
  m.id = id;
  m.host = std::move(host);
  m.text = std::move(text);
  return m;
}

TEST(MessageHistory, keeps_the_newest_within_count_and_bytes) {
  MessageHistory by_count(3, 1 << 20);
  for (std::uint64_t i = 1; i <= 5; ++i) by_count.Add(Message(i, "x"));
  const auto kept = by_count.Latest({}, 10);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.front()->id, 3u);
  EXPECT_EQ(kept.back()->id, 5u);

  const std::size_t one = Message(0, std::string(1000, 'x')).Bytes();
  MessageHistory by_bytes(100, 2 * one);
  for (std::uint64_t i = 1; i <= 5; ++i) by_bytes.Add(Message(i, std::string(1000, 'x')));
  EXPECT_EQ(by_bytes.Size(), 2u);
  EXPECT_LE(by_bytes.Bytes(), 2 * one);

  MessageHistory off(0, 1 << 20);
  off.Add(Message(1, "x"));
  EXPECT_EQ(off.Size(), 0u);
}

// A ring that the byte bound shrank and that grows again keeps its
// messages in order, and no slot keeps the storage of a long message.
TEST(MessageHistory, keeps_the_order_and_gives_back_storage_across_both_bounds) {
  const std::size_t small = Message(0, "x").Bytes();
  const std::size_t big = Message(0, std::string(5000, 'x')).Bytes();
  MessageHistory history(8, big + 2 * small);
  for (std::uint64_t id = 1; id <= 20; ++id) {
    history.Add(Message(id, id == 3 || id == 12 ? std::string(5000, 'x') : "x"));
    const auto kept = history.Latest({}, 100);
    ASSERT_EQ(kept.size(), history.Size());
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(kept[i]->id, id - kept.size() + 1 + i) << "after " << id;
      bytes += kept[i]->Bytes();
    }
    EXPECT_EQ(history.Bytes(), bytes) << "after " << id;
  }
  // Twenty messages later the long ones and their storage are gone.
  EXPECT_EQ(history.Bytes(), history.Size() * small);
}

TEST(MessageHistory, a_full_ring_fills_the_oldest_slot_with_every_field_anew) {
  // The routed messages: one from a sender with a long text, then the
  // daemon's own (no sender) and a short one, into a ring of two.
  const std::string datagrams[] = {"<38>Dec 17 15:37:54 web1 sshd[77]: " + std::string(300, 'a'),
                                   "<13>Dec 17 15:37:55 web2 cron: short", "<165>Dec 17 15:37:56 web3 app: last"};
  MessageHistory history(2, 1 << 20);
  for (std::size_t i = 0; i < 3; ++i) {
    TIdSysLogMessage message(std::string{});
    message.ReadFromStream(datagrams[i], datagrams[i].size(), "192.0.2." + std::to_string(i + 1));
    const bool own = i == 2;
    const MessageRecord record(message, own ? nullptr : &message, own ? nullptr : &datagrams[i],
                               1797000000000 + static_cast<std::int64_t>(i));
    const ViewMessage& added = history.Add(record, i + 1);
    EXPECT_EQ(added.id, i + 1);
  }
  const auto kept = history.Latest({}, 10);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0]->host, "web2");
  EXPECT_EQ(kept[0]->sender, "192.0.2.2");
  EXPECT_EQ(kept[0]->program, "cron");
  EXPECT_EQ(kept[0]->text, "cron: short");
  EXPECT_EQ(kept[0]->severity, 5);
  // In the slot of the first: nothing of its sender, tag or long text left.
  EXPECT_EQ(kept[1]->id, 3u);
  EXPECT_EQ(kept[1]->host, "web3");
  EXPECT_EQ(kept[1]->sender, "");
  EXPECT_EQ(kept[1]->program, "app");
  EXPECT_EQ(kept[1]->text, "app: last");
  EXPECT_EQ(kept[1]->received_ms, 1797000000002);
  EXPECT_EQ(kept[1]->facility, 20);
  EXPECT_EQ(history.Bytes(), kept[0]->Bytes() + kept[1]->Bytes());
}

TEST(ViewMessageJson, writes_every_field_with_its_escapes) {
  ViewMessage m = Message(7, "a\tb \"q\"", "h\\1");
  m.received_ms = 1797000000123;
  m.facility = 23;
  m.severity = 0;
  m.program = "p";
  std::string out = "data: ";
  AppendViewMessageJson(out, m);
  EXPECT_EQ(out,
            "data: {\"id\":7,\"time_ms\":1797000000123,\"host\":\"h\\\\1\",\"sender\":\"\",\"facility\":23,"
            "\"severity\":0,\"program\":\"p\",\"text\":\"a\\u0009b \\\"q\\\"\"}");
}

TEST(MessageHistory, limit_takes_the_newest_that_match_oldest_first) {
  MessageHistory history(100, 1 << 20);
  for (std::uint64_t i = 1; i <= 6; ++i) history.Add(Message(i, "m", i % 2 ? "odd" : "even"));
  ViewFilter filter;
  filter.host = "odd";
  const auto found = history.Latest(filter, 2);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->id, 3u);
  EXPECT_EQ(found[1]->id, 5u);
}

TEST(HostRates, counts_per_minute_and_forgets_minutes_past_the_hour) {
  HostRates rates;
  rates.Count("a", 1000);
  rates.Count("a", 1000);
  rates.Count("a", 1059);
  auto rows = rates.Busiest(1059, 10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].counts[0], 2u);   // minute 1000, the oldest of the hour
  EXPECT_EQ(rows[0].counts[59], 1u);  // minute 1059, now
  EXPECT_EQ(rows[0].total, 3u);
  rows = rates.Busiest(1060, 10);  // minute 1000 has left the hour
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].total, 1u);
  EXPECT_EQ(rows[0].counts[58], 1u);
  rates.Count("a", 1200);  // long after: the old minutes do not come back
  rows = rates.Busiest(1200, 10);
  EXPECT_EQ(rows[0].total, 1u);
  EXPECT_TRUE(rates.Busiest(1300, 10).empty());
}

TEST(HostRates, a_new_host_when_full_replaces_the_quietest) {
  HostRates rates(2);
  for (int i = 0; i < 5; ++i) rates.Count("busy", 10);
  rates.Count("quiet", 10);
  rates.Count("new", 10);
  EXPECT_EQ(rates.HostCount(), 2u);
  const auto rows = rates.Busiest(10, 10);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].host, "busy");
  EXPECT_EQ(rows[1].host, "new");
  EXPECT_EQ(rates.Busiest(10, 1).size(), 1u);
}

TEST(ViewFilter, reads_the_query_and_refuses_numbers_out_of_range) {
  ViewFilter filter;
  ASSERT_TRUE(ParseViewFilter("host=web%2D1&text=disk+full&severity=4&facility=16&limit=5&x=y", filter));
  EXPECT_EQ(filter.host, "web-1");
  EXPECT_EQ(filter.text, "disk full");
  EXPECT_EQ(filter.severity, 4);
  EXPECT_EQ(filter.facility, 16);
  EXPECT_EQ(filter.limit, 5u);
  for (const char* query : {"severity=8", "facility=24", "limit=0", "limit=-1", "severity=4x", "facility=%31"}) {
    ViewFilter bad;
    EXPECT_EQ(ParseViewFilter(query, bad), std::string(query) == "facility=%31") << query;
  }
  EXPECT_EQ(DecodeQueryValue("%zz%4"), "%zz%4");  // a broken escape stays as sent
}

TEST(ViewFilter, severity_takes_that_one_and_every_more_urgent) {
  ViewFilter filter;
  filter.severity = 4;
  ViewMessage m = Message(1, "x");
  for (std::uint8_t s = 0; s < 8; ++s) {
    m.severity = s;
    EXPECT_EQ(filter.Matches(m), s <= 4) << int(s);
  }
}

TEST(HttpRequestHead, reads_the_token_cookie_among_others) {
  const auto request = ParseRequestHead("GET / HTTP/1.1\r\nCookie: a=1;  hvsyslogd_token=t=k ; b=2\r\n\r\n");
  ASSERT_TRUE(request);
  EXPECT_EQ(CookieValue(request->cookie, kTokenCookie), std::optional<std::string>("t=k"));
  EXPECT_EQ(CookieValue("xhvsyslogd_token=1", kTokenCookie), std::nullopt);
}

}  // namespace
}  // namespace hv
