// Datagrams as today's senders write them (captured from the real programs),
// and what the reader makes of each: the host name it carries, the MSG text
// that the logged line shows, and the tag read from that text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syslog/IdSysLogMessage.h"

namespace hv {
namespace {

constexpr const char* kPeer = "192.0.2.7";

struct Captured {
  const char* sender;
  std::string datagram;
  int pri;
  std::string hostname;  // kPeer when the datagram names no host
  std::string text;      // the MSG text: what follows the host on the logged line
  std::string process;
  int pid;
};

const std::vector<Captured> kCaptured = {
    // util-linux logger -n HOST (RFC 5424 by default)
    {"logger",
     "<35>1 2026-12-17T04:47:04.935173+00:00 vm myapp - - [timeQuality tzKnown=\"1\" isSynced=\"0\"] default format",
     35, "vm", "myapp: [timeQuality tzKnown=\"1\" isSynced=\"0\"] default format", "myapp", -1},
    {"logger --id --msgid --sd-id",
     "<132>1 2026-12-17T04:47:05.037890+00:00 vm myapp 4242 ID47 [timeQuality tzKnown=\"1\" isSynced=\"0\"][zoo@123 "
     "tiger=\"hungry\"] with sd",
     132, "vm", "myapp[4242]: ID47 [timeQuality tzKnown=\"1\" isSynced=\"0\"][zoo@123 tiger=\"hungry\"] with sd",
     "myapp", 4242},
    {"logger --rfc5424=notq,notime,nohost", "<14>1 - - myapp - - - bare header", 14, kPeer, "myapp: bare header",
     "myapp", -1},
    {"logger --rfc3164", "<35>Dec 17 04:47:04 vm myapp[12678]: rfc3164 format", 35, "vm",
     "myapp[12678]: rfc3164 format", "myapp", 12678},
    {"logger -u (local socket)", "<14>Dec 17 04:47:36 mytag: unix socket form\n", 14, kPeer,
     "mytag: unix socket form\n", "mytag", -1},
    // Python logging.handlers.SysLogHandler: no header, a NUL at the end
    {"SysLogHandler", std::string("<27>python plain text\0", 22), 27, kPeer, std::string("python plain text\0", 18), "",
     -1},
    {"SysLogHandler with a tag format", std::string("<28>x[10838]: python tagged\0", 28), 28, kPeer,
     std::string("x[10838]: python tagged\0", 24), "x", 10838},
    {"SysLogHandler.ident", std::string("<28>pyapp: python ident\0", 24), 28, kPeer,
     std::string("pyapp: python ident\0", 20), "pyapp", -1},
    // glibc syslog(3): what it writes to the local socket, relayed as it is
    {"syslog(3) with LOG_PID", "<78>Dec 17 04:47:17 cron[13294]: job started", 78, kPeer, "cron[13294]: job started",
     "cron", 13294},
    {"syslog(3)", "<35>Dec 17 04:47:17 noPid: failed password", 35, kPeer, "noPid: failed password", "noPid", -1},
    // busybox syslogd -R HOST:PORT
    {"busybox syslogd -R", "<78>Dec 17 04:47:36 cron: busybox job\n", 78, kPeer, "cron: busybox job\n", "cron", -1},
    // rsyslog omfwd, both forwarding templates
    {"rsyslog RSYSLOG_TraditionalForwardFormat", "<35>Dec 17 04:47:34 vm sshd[77] rsyslog relayed", 35, "vm",
     "sshd[77] rsyslog relayed", "", -1},
    {"rsyslog RSYSLOG_SyslogProtocol23Format",
     "<35>1 2026-12-17T04:47:34.176746+00:00 vm sshd 77 - [timeQuality tzKnown=\"1\" isSynced=\"0\"] rsyslog relayed\n",
     35, "vm", "sshd[77]: [timeQuality tzKnown=\"1\" isSynced=\"0\"] rsyslog relayed\n", "sshd", 77},
    // RFC 5424 section 6.5, examples 1 to 4
    {"RFC 5424 example 1",
     "<34>1 2003-10-11T22:14:15.003Z mymachine.example.com su - ID47 - \xEF\xBB\xBF'su root' failed for lonvick on "
     "/dev/pts/8",
     34, "mymachine.example.com", "su: ID47 'su root' failed for lonvick on /dev/pts/8", "su", -1},
    {"RFC 5424 example 2",
     "<165>1 2003-08-24T05:14:15.000003-07:00 192.0.2.1 myproc 8710 - - %% It's time to make the do-nothing.", 165,
     "192.0.2.1", "myproc[8710]: %% It's time to make the do-nothing.", "myproc", 8710},
    {"RFC 5424 example 3",
     "<165>1 2003-10-11T22:14:15.003Z mymachine.example.com evntslog - ID47 [exampleSDID@32473 iut=\"3\" "
     "eventSource=\"Application\" eventID=\"1011\"] \xEF\xBB\xBF"
     "An application event log entry...",
     165, "mymachine.example.com",
     "evntslog: ID47 [exampleSDID@32473 iut=\"3\" eventSource=\"Application\" eventID=\"1011\"] An application event "
     "log entry...",
     "evntslog", -1},
    {"RFC 5424 example 4",
     "<165>1 2003-10-11T22:14:15.003Z mymachine.example.com evntslog - ID47 [exampleSDID@32473 iut=\"3\" "
     "eventSource=\"Application\" eventID=\"1011\"][examplePriority@32473 class=\"high\"]",
     165, "mymachine.example.com",
     "evntslog: ID47 [exampleSDID@32473 iut=\"3\" eventSource=\"Application\" eventID=\"1011\"][examplePriority@32473 "
     "class=\"high\"]",
     "evntslog", -1},
};

TEST(ReceivedDatagrams, each_sender_kind_gives_its_host_tag_and_text) {
  TIdSysLogMessage m("self");
  for (const Captured& c : kCaptured) {
    SCOPED_TRACE(c.sender);
    m.Reset("self");
    m.ReadFromStream(c.datagram, c.datagram.size(), kPeer);
    EXPECT_EQ(m.Pri(), c.pri);
    EXPECT_EQ(m.Hostname(), c.hostname);
    EXPECT_EQ(m.HostnameInMessage(), c.hostname != kPeer);
    EXPECT_EQ(m.Msg().Text(), c.text);
    EXPECT_EQ(m.Msg().Process(), c.process);
    EXPECT_EQ(m.Msg().PID(), c.pid);
    EXPECT_EQ(m.RawMessage(), c.datagram);
  }
}

// The time stamp with its offset is the same instant in local time, in whole
// seconds; "-" means the time of reception.
TEST(ReceivedDatagrams, rfc5424_time_stamps_become_local_time) {
  TIdSysLogMessage m("self");
  const std::string with_offset = "<165>1 2003-08-24T05:14:15.000003-07:00 h a - - - x";
  m.ReadFromStream(with_offset, with_offset.size(), kPeer);
  EXPECT_EQ(m.TimeStamp(), UnixSecondsToLocal(1061727255));

  const std::string utc = "<165>1 2003-10-11T22:14:15Z h a - - - x";
  m.ReadFromStream(utc, utc.size(), kPeer);
  EXPECT_EQ(m.TimeStamp(), UnixSecondsToLocal(1065910455));

  const std::int64_t before = LocalToUnixSeconds(NowLocal());
  const std::string nil = "<165>1 - h a - - - x";
  m.ReadFromStream(nil, nil.size(), kPeer);
  EXPECT_GE(LocalToUnixSeconds(m.TimeStamp()), before);
  EXPECT_LE(LocalToUnixSeconds(m.TimeStamp()), LocalToUnixSeconds(NowLocal()));
}

// RFC 5424 that is not well formed is read as RFC 3164 is: nothing is lost,
// and the "1" after the PRI is part of the text.
TEST(ReceivedDatagrams, malformed_rfc5424_is_read_as_rfc3164) {
  const std::vector<std::string> bodies = {
      "1 2026-13-01T00:00:00Z h app - - - month 13",
      "1 2026-02-29T00:00:00Z h app - - - no such day",
      "1 2026-01-01T00:00:00 h app - - - no offset",
      "1 2026-01-01T00:00:00.1234567Z h app - - - seven fraction digits",
      "1 - h app - - [unterminated x=\"y\" text",
      "1 - h app - - [a@1 x=\"unclosed] text",
      "1 - h app - - no structured data",
      "1 - h app - -",
      "1 -  h app - - - two blanks",
      "2 - h app - - - version 2",
      "1 - h \xC3\xA9 - - - host name not ASCII",
      "1 - h " + std::string(49, 'a') + " - - - app name too long",
  };
  TIdSysLogMessage m("self");
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    const std::string datagram = "<13>" + body;
    m.Reset("self");
    m.ReadFromStream(datagram, datagram.size(), kPeer);
    EXPECT_EQ(m.Pri(), 13);
    EXPECT_EQ(m.Hostname(), kPeer);
    EXPECT_FALSE(m.HostnameInMessage());
    EXPECT_EQ(m.Msg().Text(), body);
  }
  // Without a PRI there is no RFC 5424 either.
  const std::string no_pri = "1 - h app - - - x";
  m.ReadFromStream(no_pri, no_pri.size(), kPeer);
  EXPECT_EQ(m.Msg().Text(), no_pri);
}

TEST(ReceivedDatagrams, rfc5424_fields_keep_what_was_sent) {
  struct Row {
    std::string datagram;
    std::string text;
  };
  const std::vector<Row> rows = {
      // Escaped '"', ']' and '\' inside a value stay as sent.
      {"<13>1 - h app - - [a@1 k=\"q\\\"u\\]o\\\\\" n=\"\"] m", "app: [a@1 k=\"q\\\"u\\]o\\\\\" n=\"\"] m"},
      // A MSG of "-" is a text, unlike a MSGID or STRUCTURED-DATA of "-".
      {"<13>1 - h app - - - -", "app: -"},
      // No APP-NAME: the PROCID alone makes the tag; neither: no tag.
      {"<13>1 - h - 99 - - m", "[99]: m"},
      {"<13>1 - h - - - - plain: text", "plain: text"},
      // Nothing after STRUCTURED-DATA, or an empty MSG.
      {"<13>1 - h app - - -", "app:"},
      {"<13>1 - h app - - - ", "app:"},
      // Only the BOM at the start of MSG is dropped; other bytes stay.
      {"<13>1 - h app - - - \xEF\xBB\xBF\xC3\xA9t\xC3\xA9 \xEF\xBB\xBF", "app: \xC3\xA9t\xC3\xA9 \xEF\xBB\xBF"},
  };
  TIdSysLogMessage m("self");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.datagram);
    m.ReadFromStream(row.datagram, row.datagram.size(), kPeer);
    EXPECT_EQ(m.Hostname(), "h");
    EXPECT_EQ(m.Msg().Text(), row.text);
  }
}

// A PROCID that is no number stays in the tag: the PID reads as the tag
// convention says for such a text.
TEST(ReceivedDatagrams, rfc5424_text_procid_stays_in_the_tag) {
  TIdSysLogMessage m("self");
  const std::string datagram = "<13>1 - h app worker-7 - - m";
  m.ReadFromStream(datagram, datagram.size(), kPeer);
  EXPECT_EQ(m.Msg().Text(), "app[worker-7]: m");
  EXPECT_EQ(m.Msg().Process(), "app");
  EXPECT_THROW((void)m.Msg().PID(), EConvertError);
}

// A word after the time stamp that ends with ':' or holds '[' is a tag;
// anything else is still the host name.
TEST(ReceivedDatagrams, rfc3164_host_name_or_tag_after_the_time_stamp) {
  struct Row {
    std::string datagram;
    std::string hostname;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"<13>Jan  1 09:05:03 myhost su[42]: ok", "myhost", "su[42]: ok"},
      {"<13>Jan  1 09:05:03 su[42]: ok", kPeer, "su[42]: ok"},
      {"<13>Jan  1 09:05:03 su: ok", kPeer, "su: ok"},
      {"<13>Jan  1 09:05:03 su[42] ok", kPeer, "su[42] ok"},
      {"<13>Jan  1 09:05:03 su:", kPeer, "su:"},
      {"<13>Jan  1 09:05:03 fe80::1 x", "fe80::1", "x"},
      {"<13>Jan  1 09:05:03 host.example.org:x y", "host.example.org:x", "y"},
  };
  TIdSysLogMessage m("self");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.datagram);
    m.ReadFromStream(row.datagram, row.datagram.size(), kPeer);
    EXPECT_EQ(m.Hostname(), row.hostname);
    EXPECT_EQ(m.HostnameInMessage(), row.hostname != kPeer);
    EXPECT_EQ(m.Msg().Text(), row.text);
  }
}

// The 1024-byte cut never splits a UTF-8 character; text that is not UTF-8
// is cut at 1024 bytes as before.
TEST(ReceivedDatagrams, the_cut_ends_on_a_character_boundary) {
  const std::string head = "<13>" + std::string(1019, 'a');  // 1023 bytes
  struct Row {
    std::string datagram;
    std::size_t kept;
  };
  const std::vector<Row> rows = {
      {head + "\xC3\xA9" + "tail", 1023},                        // é across the cut
      {head.substr(1) + "\xE2\x82\xAC" + "tail", 1022},          // € from 1022 to 1024
      {head + "b\xC3\xA9", 1024},                                // the cut falls between characters
      {head + "\xC3\xFF" + "tail", 1024},                        // not UTF-8
      {"<13>\xFF" + std::string(1018, 'a') + "\xC3\xA9", 1024},  // not UTF-8 earlier on
  };
  TIdSysLogMessage m("self");
  for (const Row& row : rows) {
    m.ReadFromStream(row.datagram, row.datagram.size(), kPeer);
    EXPECT_EQ(m.RawMessage(), row.datagram.substr(0, row.kept));
  }

  m.Msg().SetText(std::string(1000, 'x') + "\xF0\x9F\x98\x80");
  m.SetHostname("h");
  // "<13>Mmm dd hh:mm:ss h " takes 22 bytes: the 4-byte character would end at 1026.
  EXPECT_EQ(m.EncodeMessage().size(), 1022u);
  m.Msg().SetText(std::string(998, 'x') + "\xF0\x9F\x98\x80");
  EXPECT_EQ(m.EncodeMessage().size(), 1024u);
}

}  // namespace
}  // namespace hv
