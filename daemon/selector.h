// The selector of a syslog.conf rule in sysklogd's forms: "facility.severity",
// facility lists with ",", several selectors with ";", "*", "none", "=" and
// "!". A plain severity selects that one severity, or, read as sysklogd and
// rsyslog read it (--severity-and-above), that one and every more urgent
// one. What a selector takes is worked out once, for every PRI value, with
// what can never match.
#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// What a plain severity ("mail.err") selects.
enum class PlainSeverity {
  kExact,          // that severity alone: this daemon's meaning
  kAndMoreUrgent,  // that severity and every more urgent one: sysklogd's and rsyslog's
};

struct CompiledSelector {
  std::bitset<256> selects;  // by PRI value
  // The selector holds a plain severity less urgent than emerg: what it
  // takes depends on PlainSeverity.
  bool plain_severity = false;
  // Why a part of the selector can never match, one text per reason.
  std::vector<std::string> findings;
};

// The rules of the selector forms, applied from left to right:
//   fac1,fac2.sev   adds sev of each facility ("*" for every one), or sev
//                   and every more urgent severity (PlainSeverity);
//   fac.=sev        the same: exactly this severity;
//   fac.*           every severity; fac.none removes every severity again;
//   fac.!sev        removes sev and every more urgent severity ("mail.!err"
//                   is mail below err), fac.!=sev removes sev alone; a
//                   facility that no earlier part named starts from all.
// Keywords are those of FacilityNames and SeverityNames, and "alert" beside
// "alart"; case matters.
CompiledSelector CompileSelector(std::string_view selector, PlainSeverity plain = PlainSeverity::kExact);

}  // namespace hv
