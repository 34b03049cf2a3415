// The json line format.
#include "daemon/formats/json_format.h"

#include <array>

#include "daemon/formats/json_text.h"

namespace hv {

namespace {

// rsyslog's names of the facility and severity codes (its
// syslogfacility-text and syslogseverity-text), which log tools know.
constexpr std::array<const char*, 24> kFacilityNames = {
    "kern",   "user",   "mail",   "daemon", "auth",   "syslog", "lpr",    "news",
    "uucp",   "cron",   "authpriv", "ftp",  "ntp",    "audit",  "alert",  "clock",
    "local0", "local1", "local2", "local3", "local4", "local5", "local6", "local7",
};
// The index is the severity code itself, so the order is fixed: 0 is emerg, 6 is info, 7 is debug.
constexpr std::array<const char*, 8> kSeverityNames = {"emerg",  "alert", "crit", "err",
                                                       "warning", "notice", "info", "debug"};

// The PID as a number: digits only, at most nine of them; else none.
bool PidNumber(std::string_view text, long long& value) {
  // Nine digits stay far below the limit of `long long`, so the sum below needs no overflow check.
  // Leading zeros are dropped: "0077" gives 77.
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

void JsonFormat::AppendLine(std::string& out, const MessageRecord& record) {
  const LineParts parts = PartsOf(record);
  out.append("{\"received\":\"");
  clock_.AppendMilliseconds(out, record.ReceivedMilliseconds());
  out.append("\",\"time\":\"");
  // Both times go through the one clock_, so a second it already holds is not worked out again.
  AppendMessageTime(out, record, clock_);
  out.append("\",\"host\":");
  AppendJsonString(out, record.Hostname());
  out.append(",\"from\":");
  AppendJsonString(out, record.SenderAddress());
  const int facility = record.FacilityCode();
  const int severity = record.SeverityCode();
  out.append(",\"facility\":\"");
  // Codes from 24 on share the last name, local7, while facility_code still shows the number as it
  // came.
  out.append(kFacilityNames[facility < 24 ? facility : 23]);
  out.append("\",\"facility_code\":");
  AppendDecimal(out, facility);
  out.append(",\"severity\":\"");
  out.append(kSeverityNames[severity]);
  out.append("\",\"severity_code\":");
  AppendDecimal(out, severity);
  out.append(",\"app\":");
  AppendJsonString(out, parts.app);
  out.append(",\"pid\":");
  long long pid = 0;
  // A PID that is no plain number, such as "worker-1" or an empty one, becomes null, so a log tool
  // finds a number or null under this key and never a string.
  if (PidNumber(parts.pid, pid))
    AppendDecimal(out, pid);
  else
    out.append("null");
  out.append(",\"msgid\":");
  AppendJsonString(out, record.MsgId());
  out.append(",\"sd\":");
  AppendStructuredDataObject(out, record.StructuredData());
  out.append(",\"msg\":");
  AppendJsonString(out, parts.msg);
  out.push_back('}');
}

}  // namespace hv
