// Tests of the syslog message: reading the wire text with its fallbacks,
// writing it back, the property rules and the tag convention of the MSG part.
#include "syslog/IdSysLogMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resolver.h"
#include "support/fixed_clock.h"

namespace hv {
namespace {

// Differs from "self", the name the parsed messages are built with, so a host name taken from the
// peer can be told from one never set.
constexpr const char* kPeer = "10.1.2.3";

// The wire time stamp carries no year, so expected stamps take theirs from the clock, as the
// parser does.
int CurrentYear() { return NowLocal().year; }

// A message parsed from a datagram sent by kPeer.
struct Parsed {
  TIdSysLogMessage message{"self"};
  std::int64_t before = 0;
  std::int64_t after = 0;

  explicit Parsed(const std::string& datagram) {
    // The clock is read on both sides of the parse. A message stamped on arrival must lie between
    // the two readings, however slow the run is.
    before = LocalToUnixSeconds(NowLocal());
    message.ReadFromStream(datagram, datagram.size(), kPeer);
    after = LocalToUnixSeconds(NowLocal());
  }
  // Both ends count, because a parse usually starts and ends within the same second.
  bool StampedNow() const {
    const std::int64_t stamp = LocalToUnixSeconds(message.TimeStamp());
    return stamp >= before && stamp <= after;
  }
};

// Gives the message of the exception that f raises. Without one it returns a text that matches no
// expected message, so a missing exception fails the comparison. Exceptions not derived from
// Exception pass through.
template <typename F>
std::string ErrorText(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

// PRI is facility times 8 plus severity: 13 is 1 * 8 + 5, user level and notice. Parsing leaves
// the tag "su[42]:" inside the MSG text; only the part's own getters take it apart.
TEST(SysLogMessageParse, ReadsPriHeaderAndTaggedMsg) {
  Parsed p("<13>Jan  1 09:05:03 myhost su[42]: ok");
  const TIdSysLogMessage& m = p.message;
  EXPECT_EQ(m.Pri(), 13);
  EXPECT_EQ(m.Facility(), sfUserLevel);
  EXPECT_EQ(m.Severity(), slNotice);
  EXPECT_EQ(m.TimeStamp(), (DateTime{CurrentYear(), 1, 1, 9, 5, 3, 0}));
  EXPECT_EQ(m.Hostname(), "myhost");
  EXPECT_EQ(m.Msg().Text(), "su[42]: ok");
  EXPECT_EQ(m.RawMsg(), "su[42]: ok");
  EXPECT_EQ(m.RawMessage(), "<13>Jan  1 09:05:03 myhost su[42]: ok");
  EXPECT_EQ(m.Peer(), kPeer);
}

// The host name may end with the datagram instead of a blank. The MSG is then empty, and the time
// stamp is still taken from the text rather than from the clock.
TEST(SysLogMessageParse, HostNameAtTheEndLeavesAnEmptyMsg) {
  Parsed p("<34>Oct 11 22:14:15 mymachine");
  EXPECT_EQ(p.message.Pri(), 34);
  EXPECT_EQ(p.message.TimeStamp(), (DateTime{CurrentYear(), 10, 11, 22, 14, 15, 0}));
  EXPECT_EQ(p.message.Hostname(), "mymachine");
  EXPECT_EQ(p.message.Msg().Text(), "");
}

// Texts whose PRI or time stamp cannot be read: the PRI becomes 13, the time
// stamp now, the host name the peer, and the text from the PRI fallback's
// position on is the MSG.
TEST(SysLogMessageParse, UnreadableSectionsFallBackToDefaults) {
  struct Row {
    std::string input;
    int pri;
    std::string msg;
  };
  // A refused PRI, such as 192 when 191 is the highest, stays in the MSG with its brackets, and a
  // good time stamp behind it is not used. With a good PRI and a bad time stamp, the MSG starts
  // after the ">". The last row fails because the stamp lacks the blank that must follow it.
  const std::vector<Row> rows = {
      {"hello world", 13, "hello world"},
      {"<13>hello", 13, "hello"},
      {"<34>hello", 34, "hello"},
      {"", 13, ""},
      {"<192>Jan  1 00:00:00 h x", 13, "<192>Jan  1 00:00:00 h x"},
      {"<12345>Jan  1 00:00:00 h x", 13, "<12345>Jan  1 00:00:00 h x"},
      {"<1a>Jan  1 00:00:00 h x", 13, "<1a>Jan  1 00:00:00 h x"},
      {"<>Jan  1 00:00:00 h x", 13, "<>Jan  1 00:00:00 h x"},
      {"<300>Jan  1 00:00:00 h x", 13, "<300>Jan  1 00:00:00 h x"},
      {"<13", 13, "<13"},
      {"<", 13, "<"},
      {"<5>Apr 31 00:00:00 h x", 5, "Apr 31 00:00:00 h x"},
      {"<5>Jan 32 00:00:00 h x", 5, "Jan 32 00:00:00 h x"},
      {"<5>Jan  0 00:00:00 h x", 5, "Jan  0 00:00:00 h x"},
      {"<5>Jan  1 24:00:00 h x", 5, "Jan  1 24:00:00 h x"},
      {"<5>Jan  1 00:60:00 h x", 5, "Jan  1 00:60:00 h x"},
      {"<5>Jan  1 00:00:60 h x", 5, "Jan  1 00:00:60 h x"},
      {"<5>Jan  1 00:00:00xh x", 5, "Jan  1 00:00:00xh x"},
      {"<5>Jux  1 00:00:00 h x", 5, "Jux  1 00:00:00 h x"},
      {"<5>Jan  1 00:00:00", 5, "Jan  1 00:00:00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("input: " + row.input);
    Parsed p(row.input);
    EXPECT_EQ(p.message.Pri(), row.pri);
    EXPECT_TRUE(p.StampedNow());
    EXPECT_EQ(p.message.Hostname(), kPeer);
    EXPECT_EQ(p.message.Msg().Text(), row.msg);
    // In the fallback the raw MSG and the parsed one are the same text, so a cut at the wrong
    // position would show in both.
    EXPECT_EQ(p.message.RawMsg(), row.msg);
  }
}

TEST(SysLogMessageParse, PriAcceptsLeadingZerosAndTheWholeRange) {
  struct Row {
    std::string input;
    int pri;
    TIdSyslogFacility facility;
    TIdSyslogSeverity severity;
  };
  // Worked values: 191 is 23 * 8 + 7, the highest PRI; 66 is 8 * 8 + 2 and 78 is 9 * 8 + 6. The
  // last two pin facility codes 8 and 9 to UUCP and the clock daemon, a pair that is easily
  // swapped. "0013" shows that leading zeros do not count against the number.
  const std::vector<Row> rows = {
      {"<0013>Jan  1 00:00:00 h x", 13, sfUserLevel, slNotice},
      {"<0>Jan  1 00:00:00 h x", 0, sfKernel, slEmergency},
      {"<191>Jan  1 00:00:00 h x", 191, sfLocalUseSeven, slDebug},
      {"<66>Jan  1 00:00:00 h x", 66, sfUUCP, slCritical},
      {"<78>Jan  1 00:00:00 h x", 78, sfClockDaemonOne, slInformational},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("input: " + row.input);
    Parsed p(row.input);
    EXPECT_EQ(p.message.Pri(), row.pri);
    EXPECT_EQ(p.message.Facility(), row.facility);
    EXPECT_EQ(p.message.Severity(), row.severity);
    EXPECT_EQ(p.message.Hostname(), "h");
    EXPECT_EQ(p.message.Msg().Text(), "x");
  }
}

TEST(SysLogMessageParse, TheYearOfAStampComesFromTheClockAcrossLeapYearsAndNewYear) {
  struct Case {
    const char* datagram;
    DateTime now;
    DateTime stamp;  // zero: not read as a time stamp
  };
  // February 29 can be read in 2024, but in 2023 the day does not exist and the whole stamp is
  // refused. December 31 read on January 1 goes back a year, while November 30 read on the same
  // day keeps the current year, although that lies ahead.
  const Case cases[] = {
      {"<191>Feb 29 00:00:00 h x", {2024, 3, 1, 8, 0, 0, 0}, {2024, 2, 29, 0, 0, 0, 0}},
      {"<191>Feb 29 00:00:00 h x", {2023, 3, 1, 8, 0, 0, 0}, {}},
      {"<191>Feb 28 00:00:00 h x", {2023, 3, 1, 8, 0, 0, 0}, {2023, 2, 28, 0, 0, 0, 0}},
      // Sent before New Year, read after it: last year's December.
      {"<191>Dec 31 23:59:59 h x", {2025, 1, 1, 0, 0, 2, 0}, {2024, 12, 31, 23, 59, 59, 0}},
      {"<191>Dec 31 23:59:59 h x", {2024, 12, 31, 23, 59, 59, 0}, {2024, 12, 31, 23, 59, 59, 0}},
      {"<191>Jan  1 00:00:01 h x", {2025, 1, 1, 0, 0, 2, 0}, {2025, 1, 1, 0, 0, 1, 0}},
      {"<191>Nov 30 10:00:00 h x", {2025, 1, 1, 0, 0, 2, 0}, {2025, 11, 30, 10, 0, 0, 0}},
      // The same text read again a year later: no reading of it is kept past its second.
      {"<191>Nov 30 10:00:00 h x", {2026, 6, 1, 0, 0, 2, 0}, {2026, 11, 30, 10, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.datagram) + " read in " + std::to_string(c.now.year) + "-" +
                 std::to_string(c.now.month));
    // The clock must be fixed before the parse, which takes from it both the year and the arrival
    // time.
    test::FixedClock clock(c.now);
    TIdSysLogMessage m("self");
    m.ReadFromStream(c.datagram, std::string(c.datagram).size(), kPeer);
    EXPECT_EQ(m.Pri(), 191);
    if (c.stamp.IsZero()) {
      EXPECT_EQ(m.TimeStamp(), c.now);  // stamped on arrival
      EXPECT_EQ(m.Hostname(), kPeer);
      // Only "<191>", five characters, is dropped: the PRI was readable, so the MSG starts at the
      // refused time stamp.
      EXPECT_EQ(m.Msg().Text(), std::string(c.datagram).substr(5));
    } else {
      EXPECT_EQ(m.TimeStamp(), c.stamp);
      EXPECT_EQ(m.Hostname(), "h");
      EXPECT_EQ(m.Msg().Text(), "x");
    }
  }
}

TEST(SysLogMessageParse, TimeStampIgnoresCaseSeparatorsAndNonNumbers) {
  // Without a "<" the PRI defaults to 13 and the header is read from the first character. "ab",
  // "cd" and "ef" count as zero instead of making the stamp unreadable.
  Parsed lower("jan 01 ab:cd:ef h m");
  EXPECT_EQ(lower.message.Pri(), 13);
  EXPECT_EQ(lower.message.TimeStamp(), (DateTime{CurrentYear(), 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(lower.message.Hostname(), "h");
  EXPECT_EQ(lower.message.Msg().Text(), "m");

  // The fields are found by position: month 1-3, day 5-6, then hour, minute and second, with a
  // character between them whose value does not matter. The blank after the seconds does matter.
  // Only the first blank after the host name separates, so the double blank in the text survives.
  Parsed odd("<1>DEC-24/ 7. 8. 9 host text with  blanks");
  EXPECT_EQ(odd.message.TimeStamp(), (DateTime{CurrentYear(), 12, 24, 7, 8, 9, 0}));
  EXPECT_EQ(odd.message.Hostname(), "host");
  EXPECT_EQ(odd.message.Msg().Text(), "text with  blanks");
}

TEST(SysLogMessageParse, NonAsciiBytesBecomeQuestionMarksInTheHostNameOnly) {
  // The replacement touches the parsed host name alone; the MSG and the raw message must keep the
  // byte as received.
  Parsed p("<13>Jan  1 00:00:00 h\xe9st m\xe9ssage");
  EXPECT_EQ(p.message.Hostname(), "h?st");
  EXPECT_EQ(p.message.Msg().Text(), "m\xe9ssage");
  EXPECT_EQ(p.message.RawMessage(), "<13>Jan  1 00:00:00 h\xe9st m\xe9ssage");

  // A non-ASCII byte inside the time stamp lands on a separator position.
  Parsed stamp(
      "<13>Jan\xa0"
      " 1\xa0"
      "00:00:00 h m");
  // The literal above is split because "\xa0" directly followed by "00" would be read as one
  // longer hex escape.
  EXPECT_EQ(stamp.message.TimeStamp(), (DateTime{CurrentYear(), 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(stamp.message.Hostname(), "h");
}

// The second blank ends a host name of length zero. Skipping blanks here would wrongly make "text"
// the host name.
TEST(SysLogMessageParse, EmptyHostNameBetweenTwoBlanks) {
  Parsed p("<13>Jan  1 00:00:00  text");
  EXPECT_EQ(p.message.Hostname(), "");
  EXPECT_EQ(p.message.Msg().Text(), "text");
}

TEST(SysLogMessageParse, UsesOnlyTheFirst1024BytesOfADatagram) {
  std::string datagram = "<13>Jan  1 00:00:00 h ";
  datagram += std::string(3000 - datagram.size(), 'a');
  Parsed p(datagram);
  EXPECT_EQ(p.message.RawMessage(), datagram.substr(0, 1024));
  // The 22 bytes are "<13>" (4), the time stamp with its blank (16) and "h " (2), which leaves
  // 1002 bytes of text.
  EXPECT_EQ(p.message.Msg().Text().size(), 1024u - 22u);

  TIdSysLogMessage counted("self");
  // The count also limits the read: 30 of the 3000 bytes are used, well below the 1024 limit.
  counted.ReadFromStream(datagram, 30, kPeer);
  EXPECT_EQ(counted.RawMessage(), datagram.substr(0, 30));
}

TEST(SysLogMessageParse, ReparsingOverwritesFieldsButKeepsPidAvailable) {
  TIdSysLogMessage m("self");
  m.Msg().SetPIDAvailable(true);
  m.ReadFromStream("<34>Oct 11 22:14:15 one first", 29, "10.0.0.1");
  // This text has neither PRI nor time stamp, so the defaults must replace what the first parse
  // stored. The PID flag is a setting of the part and not read from the wire, so it stays.
  m.ReadFromStream("second", 6, "10.0.0.2");
  EXPECT_EQ(m.Pri(), 13);
  EXPECT_EQ(m.Facility(), sfUserLevel);
  EXPECT_EQ(m.Hostname(), "10.0.0.2");
  EXPECT_EQ(m.Msg().Text(), "second");
  EXPECT_TRUE(m.Msg().PIDAvailable());
}

TEST(SysLogMessageParse, DecodeTimestampRaisesWithTheRejectedText) {
  TIdSysLogMessage m("self");
  // The error quotes the text as given, including its trailing blank.
  EXPECT_EQ(ErrorText([&] { m.DecodeTimestamp("Foo  1 00:00:00 "); }),
            "Invalid syslog message: incorrect timestamp \"Foo  1 00:00:00 \"");
  // Fifteen characters are one too few. The sixteenth must be a blank, which is why the "x" below
  // is refused too.
  EXPECT_EQ(ErrorText([&] { m.DecodeTimestamp("Jan  1 00:00:00"); }),
            "Invalid syslog message: incorrect timestamp \"Jan  1 00:00:00\"");
  EXPECT_THROW(m.DecodeTimestamp("Jan  1 00:00:00x"), EInvalidSyslogMessage);
  EXPECT_EQ(m.DecodeTimestamp("Mar 15 23:59:59 "), (DateTime{CurrentYear(), 3, 15, 23, 59, 59, 0}));
}

TEST(SysLogMessageParse, PositionsAreOneBasedAndAdvance) {
  TIdSysLogMessage m("self");
  m.SetRawMessage("<13>Jan  1 00:00:00 host rest");
  // The position is passed by reference and moves past what was read: "<13>" takes 1 to 5, then
  // the 16 characters of the stamp and the 5 of "host " take it to 26. The three reads have to run
  // in this order.
  std::size_t p = 1;
  m.ReadPRI(p);
  EXPECT_EQ(p, 5u);
  m.ReadHeader(p);
  EXPECT_EQ(p, 26u);
  m.ReadMSG(p);
  EXPECT_EQ(m.RawMsg(), "rest");
}

TEST(SysLogMessageProperties, PriSetterKeepsFacilityAndSeverityInStep) {
  TIdSysLogMessage m("self");
  EXPECT_EQ(m.Pri(), 13);
  m.SetPri(0);
  EXPECT_EQ(m.Facility(), sfKernel);
  EXPECT_EQ(m.Severity(), slEmergency);
  // Each setter recomputes the PRI from its own value and the other part as it stands: 9 * 8 + 0
  // is 72, then 8 * 8 + 0 is 64, and severity 7 makes it 71.
  m.SetFacility(sfClockDaemonOne);
  EXPECT_EQ(m.Pri(), 72);
  m.SetFacility(sfUUCP);
  EXPECT_EQ(m.Pri(), 64);
  m.SetSeverity(slDebug);
  EXPECT_EQ(m.Pri(), 71);
  m.SetPri(191);
  EXPECT_EQ(m.Facility(), sfLocalUseSeven);
  EXPECT_EQ(m.Severity(), slDebug);
}

// The highest facility and severity give 23 * 8 + 7 = 191. The number must be checked before a
// field is written, or the facility and severity of 34 would be lost.
TEST(SysLogMessageProperties, PriOf192OrMoreIsRefusedAndNothingChanges) {
  TIdSysLogMessage m("self");
  m.SetPri(34);
  EXPECT_EQ(ErrorText([&] { m.SetPri(192); }), "Invalid syslog message: incorrect PRI number \"192\"");
  EXPECT_THROW(m.SetPri(1000), EInvalidSyslogMessage);
  EXPECT_EQ(m.Pri(), 34);
  EXPECT_EQ(m.Facility(), sfSecurityOne);
  EXPECT_EQ(m.Severity(), slCritical);
}

TEST(SysLogMessageProperties, HostNameWithABlankIsRefused) {
  TIdSysLogMessage m("self");
  // A blank would end the host name early on the wire. The refused name leaves the old one in
  // place, whereas an empty name is accepted.
  EXPECT_EQ(ErrorText([&] { m.SetHostname("my host"); }),
            "Invalid host name. A SYSLOG host name cannot contain any space (\"my host\")+");
  EXPECT_EQ(m.Hostname(), "self");
  m.SetHostname("");
  EXPECT_EQ(m.Hostname(), "");
}

TEST(SysLogMessageProperties, CodeConversionsSwapEightAndNine) {
  EXPECT_EQ(FacilityCode(sfClockDaemonOne), 9);
  EXPECT_EQ(FacilityCode(sfUUCP), 8);
  EXPECT_EQ(FacilityCode(sfLocalUseSeven), 23);
  EXPECT_EQ(FacilityOfCode(8), sfUUCP);
  EXPECT_EQ(FacilityOfCode(9), sfClockDaemonOne);
  // Codes above the range give the last value instead of raising: 24 becomes facility 23, and 8
  // becomes severity 7.
  EXPECT_EQ(FacilityOfCode(24), sfLocalUseSeven);
  EXPECT_EQ(SeverityOfCode(7), slDebug);
  EXPECT_EQ(SeverityOfCode(8), slDebug);
  // The two conversions must undo each other over 0 to 23; changing the swap in only one of them
  // fails here.
  for (int code = 0; code < 24; ++code) EXPECT_EQ(FacilityCode(FacilityOfCode(code)), code);
}

// A message built without a name asks for the local address. Its time stamp stays zero until it is
// set, parsed or encoded.
TEST(SysLogMessageProperties, DefaultHostNameIsTheLocalHostsAddress) {
  TIdSysLogMessage m;
  EXPECT_TRUE(IsDottedIPv4(m.Hostname())) << m.Hostname();
  EXPECT_EQ(m.Hostname(), LocalHostAddress());
  EXPECT_EQ(m.Pri(), 13);
  EXPECT_TRUE(m.TimeStamp().IsZero());
  EXPECT_EQ(m.Msg().Text(), "");
}

TEST(SysLogMessageAssign, CopiesPriHostTextAndTimeStampOnly) {
  TIdSysLogMessage source("src");
  source.ReadFromStream("<78>Jan  2 03:04:05 srchost cron[7]: job", 41, "10.9.9.9");
  source.Msg().SetPIDAvailable(true);

  TIdSysLogMessage target("dst");
  target.ReadFromStream("<13>Feb  3 04:05:06 dsthost old", 31, "10.0.0.1");
  // Raw message, raw MSG and peer describe the datagram the target itself received, so Assign
  // leaves them alone. The PID flag is not copied either, even though the copied text has a PID.
  target.Assign(source);
  EXPECT_EQ(target.Pri(), 78);
  EXPECT_EQ(target.Facility(), sfClockDaemonOne);
  EXPECT_EQ(target.Hostname(), "srchost");
  EXPECT_EQ(target.Msg().Text(), "cron[7]: job");
  EXPECT_EQ(target.TimeStamp(), source.TimeStamp());
  EXPECT_EQ(target.RawMessage(), "<13>Feb  3 04:05:06 dsthost old");
  EXPECT_EQ(target.RawMsg(), "old");
  EXPECT_EQ(target.Peer(), "10.0.0.1");
  EXPECT_FALSE(target.Msg().PIDAvailable());
}

TEST(SysLogMessageAssign, FailsAfterPriWhenTheSourceHostHasABlank) {
  // A parsed host name never has a blank, but the fallback takes the peer text as is.
  TIdSysLogMessage source("src");
  // There is no time stamp after the PRI, so the host name falls back to the peer text, blank
  // included.
  source.ReadFromStream("<5>x", 4, "bad peer");
  TIdSysLogMessage target("dst");
  target.Msg().SetText("keep");
  // Assign is not all or nothing. It sets the PRI first and then fails on the host name, so the
  // target ends with the new PRI, 5, and its old host name and text.
  EXPECT_THROW(target.Assign(source), EInvalidSyslogMessage);
  EXPECT_EQ(target.Pri(), 5);
  EXPECT_EQ(target.Hostname(), "dst");
  EXPECT_EQ(target.Msg().Text(), "keep");
}

// Assigning under another host name copies and refuses what Assign and then
// SetHostname would: a blank in either name fails at the same step.
TEST(SysLogMessageAssign, UnderAHostNameCopiesAndFailsAsAssignThenSetHostname) {
  const struct {
    const char* peer;  // the source's host name (the fallback takes the peer as is)
    const char* hostname;
    bool fails;
    const char* host_after;
    const char* text_after;
  } cases[] = {
      {"10.9.9.9", "named", false, "named", "x"},
      {"bad peer", "named", true, "dst", "keep"},       // fails after the PRI
      {"10.9.9.9", "bad name", true, "10.9.9.9", "x"},  // fails after text and stamp
  };
  for (const auto& c : cases) {
    TIdSysLogMessage source("src");
    source.ReadFromStream("<78>x", 5, c.peer);
    TIdSysLogMessage target("dst");
    target.Msg().SetText("keep");
    if (c.fails) {
      EXPECT_THROW(target.AssignWithHostname(source, c.hostname), EInvalidSyslogMessage) << c.peer;
    } else {
      target.AssignWithHostname(source, c.hostname);
    }
    EXPECT_EQ(target.Pri(), 78) << c.peer;
    EXPECT_EQ(target.Hostname(), c.host_after) << c.peer;
    EXPECT_EQ(target.Msg().Text(), c.text_after) << c.peer;
    // The stamp must have been copied exactly when the text was. Otherwise the target still has
    // its zero stamp, which differs from the source's arrival time.
    EXPECT_EQ(target.TimeStamp() == source.TimeStamp(), std::string(c.text_after) == "x") << c.peer;
  }
}

TEST(SysLogMessageEncode, WritesPriHeaderAndMsg) {
  const int year = CurrentYear();
  struct Row {
    DateTime stamp;
    std::string host;
    std::string text;
    std::string wire;
  };
  // Days below 10 are padded with a blank to keep the stamp's width. An empty host name still
  // leaves both blanks around it, and an empty text leaves the closing blank, so the fields can be
  // found again. The stamps use the current year because encoding would replace another one.
  const std::vector<Row> rows = {
      {{year, 3, 5, 7, 8, 9, 0}, "h", "x", "<13>Mar  5 07:08:09 h x"},
      {{year, 12, 31, 23, 59, 59, 0}, "host", "a b", "<13>Dec 31 23:59:59 host a b"},
      {{year, 1, 10, 0, 0, 0, 0}, "", "x", "<13>Jan 10 00:00:00  x"},
      {{year, 6, 1, 12, 0, 0, 0}, "h", "", "<13>Jun  1 12:00:00 h "},
  };
  for (const Row& row : rows) {
    TIdSysLogMessage m("self");
    m.SetTimeStamp(row.stamp);
    m.SetHostname(row.host);
    m.Msg().SetText(row.text);
    EXPECT_EQ(m.EncodeMessage(), row.wire);
  }
}

TEST(SysLogMessageEncode, TimeStampFromAnotherYearIsRenewedAndStaysRenewed) {
  TIdSysLogMessage old("h");
  // The year cannot be written on the wire, so a reader would take last year's stamp for this
  // year's. Encoding puts the current time in its place.
  old.SetTimeStamp(DateTime{CurrentYear() - 1, 3, 5, 7, 8, 9, 0});
  const std::int64_t before = LocalToUnixSeconds(NowLocal());
  const std::string header = old.EncodeHeader();
  const std::int64_t after = LocalToUnixSeconds(NowLocal());
  // Read from the message and not from the header: encoding changes the object itself.
  const std::int64_t stamp = LocalToUnixSeconds(old.TimeStamp());
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  // Month names are cut from one string at (month - 1) * 3; March starts at 6.
  EXPECT_EQ(header.substr(0, 3), std::string("JanFebMarAprMayJunJulAugSepOctNovDec")
                                     .substr(static_cast<std::size_t>(old.TimeStamp().month - 1) * 3, 3));

  // A stamp that was never set has no current year either, so it is renewed in the same way.
  TIdSysLogMessage never("h");
  never.EncodeMessage();
  EXPECT_EQ(never.TimeStamp().year, CurrentYear());
}

TEST(SysLogMessageEncode, CutsTheWireTextTo1024Bytes) {
  TIdSysLogMessage m("h");
  m.SetTimeStamp(DateTime{CurrentYear(), 3, 5, 7, 8, 9, 0});
  // The header "<13>Mar  5 07:08:09 h " takes 22 bytes, so 1002 of the 2000 letters fit into the
  // 1024.
  m.Msg().SetText(std::string(2000, 'z'));
  const std::string wire = m.EncodeMessage();
  EXPECT_EQ(wire.size(), 1024u);
  EXPECT_EQ(wire.substr(0, 24), "<13>Mar  5 07:08:09 h zz");
}

// 165 is 20 * 8 + 5. The round trip holds because the host name is plain ASCII without blanks, the
// stamp is of the current year and the text is short enough not to be cut.
TEST(SysLogMessageEncode, EncodedTextParsesBackToTheSameMessage) {
  TIdSysLogMessage m("myhost");
  m.SetPri(165);
  m.SetTimeStamp(DateTime{CurrentYear(), 8, 24, 5, 14, 15, 0});
  m.Msg().SetText("app[9]: 'su root' failed");
  const std::string wire = m.EncodeMessage();
  TIdSysLogMessage back("self");
  back.ReadFromStream(wire, wire.size(), kPeer);
  EXPECT_EQ(back.Pri(), 165);
  EXPECT_EQ(back.TimeStamp(), m.TimeStamp());
  EXPECT_EQ(back.Hostname(), "myhost");
  EXPECT_EQ(back.Msg().Text(), m.Msg().Text());
}

TEST(SysLogMsgPart, ReadsProcessPidAndContentOfATag) {
  struct Row {
    std::string text;
    std::string process;
    std::int32_t pid;
    std::string content;
  };
  // The first colon ends the tag, so "a[-7]x:y:z" has the content "y:z", and the "x" after the
  // bracket is ignored. A colon in first place makes no tag. A PID of -1 stands for none, as with
  // "a[]:x", and a missing "]" is tolerated. In "a]b[3]:c" the early "]" belongs to the name.
  const std::vector<Row> rows = {
      {"su[42]: ok", "su", 42, " ok"},
      {"su: ok", "su", -1, " ok"},
      {"no tag here", "", -1, "no tag here"},
      {":hello", "", -1, ":hello"},
      {"", "", -1, ""},
      {"a[12:x", "a", 12, "x"},
      {"a[]:x", "a", -1, "x"},
      {"a[-7]x:y:z", "a", -7, "y:z"},
      {"[5]:x", "", 5, "x"},
      {"a]b[3]:c", "a]b", 3, "c"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("text: " + row.text);
    TIdSysLogMsgPart part;
    part.SetText(row.text);
    EXPECT_EQ(part.Process(), row.process);
    EXPECT_EQ(part.PID(), row.pid);
    EXPECT_EQ(part.Content(), row.content);
  }
}

TEST(SysLogMsgPart, PidThatIsNotANumberRaisesAConversionError) {
  TIdSysLogMsgPart part;
  part.SetText("app[12x]: hi");
  EXPECT_EQ(ErrorText([&] { part.PID(); }), "'12x' is not a valid integer value");
  // The setters rebuild the tag from the parts already there, so they read the old PID and fail on
  // it too. They must fail before writing, as the unchanged text below shows.
  EXPECT_THROW(part.SetProcess("other"), EConvertError);
  EXPECT_THROW(part.SetContent("other"), EConvertError);
  EXPECT_THROW(part.SetPIDAvailable(true), EConvertError);
  EXPECT_EQ(part.Text(), "app[12x]: hi");
  // All digits, but beyond the range of a 32-bit PID.
  part.SetText("app[99999999999]: hi");
  EXPECT_THROW(part.PID(), EConvertError);
}

TEST(SysLogMsgPart, BuildsTheDaemonsMarkTagStepByStep) {
  TIdSysLogMsgPart part;
  // Must come first: without the flag SetPID would leave no trace. It writes a tag with the
  // placeholder -1 and an empty name, which the next calls fill in.
  part.SetPIDAvailable(true);
  EXPECT_EQ(part.Text(), "[-1]:");
  part.SetPID(1234);
  part.SetProcess("hvsyslogd");
  part.SetContent("-- MARK --");
  EXPECT_EQ(part.Text(), "hvsyslogd[1234]:-- MARK --");
  EXPECT_EQ(part.Process(), "hvsyslogd");
  EXPECT_EQ(part.PID(), 1234);
  EXPECT_EQ(part.Content(), "-- MARK --");
}

TEST(SysLogMsgPart, ContentWithoutPidGetsALeadingColonThatIsNoTag) {
  TIdSysLogMsgPart part;
  // The empty process name is written with its colon. Read back, a colon in first place is no tag,
  // so it becomes part of the content: setting and getting are not symmetric here.
  part.SetContent("hello");
  EXPECT_EQ(part.Text(), ":hello");
  EXPECT_EQ(part.Content(), ":hello");
}

TEST(SysLogMsgPart, PidWithoutPidAvailableLeavesNoTrace) {
  TIdSysLogMsgPart part;
  part.SetText("app: x");
  // The call is accepted silently: the tag is rebuilt without brackets and the number is lost.
  part.SetPID(77);
  EXPECT_EQ(part.Text(), "app: x");
}

TEST(SysLogMsgPart, ProcessIsCutAtTheFirstNonAlphanumericAndByLength) {
  TIdSysLogMsgPart part;
  part.SetProcess("my_app");
  EXPECT_EQ(part.Process(), "my");
  EXPECT_EQ(part.Text(), "my:");

  const std::string letters(40, 'q');
  part.SetProcess(letters);
  // 31 is the limit for a name without a PID.
  EXPECT_EQ(part.Process(), std::string(31, 'q'));

  TIdSysLogMsgPart with_pid;
  with_pid.SetPIDAvailable(true);
  // The PID has to be set before the name, which is cut when it is set. "[123456]" takes 8
  // characters of the 31, leaving 23.
  with_pid.SetPID(123456);
  with_pid.SetProcess(letters);
  EXPECT_EQ(with_pid.Process(), std::string(23, 'q'));
  EXPECT_EQ(with_pid.Text(), std::string(23, 'q') + "[123456]:");

  // An empty name does not remove the tag; its colon stays.
  part.SetProcess("");
  EXPECT_EQ(part.Text(), ":");
  part.SetProcess("\xe9t\xe9");
  EXPECT_EQ(part.Process(), "");
}

// The bytes on both sides of each run of letters and digits: the ones
// inside are kept, the ones beside end the name.
TEST(SysLogMsgPart, ProcessNameEndsAtTheFirstByteOutsideLettersAndDigits) {
  // The first and last character of each accepted range: digits, capitals and small letters.
  const std::string kept = "09AZaz";
  // The first six are the direct neighbours of those ranges, where an off-by-one comparison would
  // show. The zero byte is appended by itself because a literal converted to a string ends at it.
  const std::string ending = std::string("/:@[`{-_. \t") + '\0' + "\x7f\x80\xff";
  for (char c : kept) {
    // Shown as a number, since some of the bytes are unprintable. The cast through unsigned char
    // keeps 0xff at 255 where char is signed.
    SCOPED_TRACE(testing::Message() << "kept byte " << static_cast<int>(static_cast<unsigned char>(c)));
    TIdSysLogMsgPart part;
    part.SetProcess(std::string("p") + c + "q");
    EXPECT_EQ(part.Process(), std::string("p") + c + "q");
  }
  for (char c : ending) {
    SCOPED_TRACE(testing::Message() << "ending byte " << static_cast<int>(static_cast<unsigned char>(c)));
    TIdSysLogMsgPart part;
    part.SetProcess(std::string("p") + c + "q");
    EXPECT_EQ(part.Process(), "p");
    EXPECT_EQ(part.Text(), "p:");
  }
}

TEST(SysLogMsgPart, ClearingPidAvailableDropsTheBracketsAndABareColon) {
  TIdSysLogMsgPart part;
  part.SetPIDAvailable(true);
  part.SetPIDAvailable(false);
  EXPECT_EQ(part.Text(), "");

  // The flag is already off here, yet the call still strips the brackets: it works on the text and
  // not only on a change of the flag.
  part.SetText("[-1]:");
  part.SetPIDAvailable(false);
  EXPECT_EQ(part.Text(), "");

  part.SetText("app[5]: text");
  part.SetPIDAvailable(false);
  EXPECT_EQ(part.Text(), "app: text");
  // Clearing the flag dropped the 5 for good, so switching it on again brings the placeholder -1.
  part.SetPIDAvailable(true);
  EXPECT_EQ(part.Text(), "app[-1]: text");
}

TEST(SysLogMsgPart, AssignCopiesTheTextButNotPidAvailable) {
  TIdSysLogMsgPart source;
  source.SetPIDAvailable(true);
  source.SetText("a[1]:b");
  TIdSysLogMsgPart target;
  target.Assign(source);
  EXPECT_EQ(target.Text(), "a[1]:b");
  EXPECT_FALSE(target.PIDAvailable());
  // The room for the name follows the flag and not the text: the target holds "[1]" but has the
  // flag off, so it keeps 31. The source has it on and loses the 3 characters of "[1]", giving 28.
  EXPECT_EQ(target.MaxProcessLength(), 31);
  EXPECT_EQ(source.MaxProcessLength(), 28);
}

}  // namespace
}  // namespace hv
