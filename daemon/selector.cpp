// Compiling a rule's selector into the PRI values it takes.
#include "daemon/selector.h"

#include <array>

#include "daemon/hvsyslog_rules.h"
#include "util/Text.h"

namespace hv {

namespace {

// mask holds one set of kSeverities bits for each of these facility positions.
constexpr int kFacilities = 24;
constexpr int kSeverities = 8;
using SeveritySet = std::bitset<kSeverities>;

// A table entry is "keyword" or "keyword:alias".
bool EntryHasKeyword(std::string_view entry, std::string_view keyword) {
  // Without this an entry with nothing on one side of its colon would match an empty word.
  if (keyword.empty()) return false;
  std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos) return entry == keyword;
  return entry.substr(0, colon) == keyword || entry.substr(colon + 1) == keyword;
}

// "alert" is the usual spelling of what the tables call "alart".
std::string_view Canonical(std::string_view keyword) { return keyword == "alert" ? "alart" : keyword; }

// Positions of FacilityNames that the word names ("cron" names two).
std::bitset<kFacilities> FacilityPositions(std::string_view word) {
  std::bitset<kFacilities> positions;
  if (word == "*") return positions.set();
  for (int i = 0; i < kFacilities; ++i)
    if (EntryHasKeyword(FacilityNames[i], Canonical(word))) positions.set(i);
  return positions;
}

// The first matching position, where 0 is the most urgent, or -1 for an unknown word.
int SeverityCode(std::string_view word) {
  for (int i = 0; i < kSeverities; ++i)
    if (EntryHasKeyword(SeverityNames[i], Canonical(word))) return i;
  return -1;
}

// Keeps empty parts: "a;;b" gives "a", "" and "b", and an empty text gives one empty part. The
// result therefore has an element 0, which CompileSelector relies on. The parts are views into
// `text`.
std::vector<std::string_view> Split(std::string_view text, char delimiter) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find(delimiter, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string Quoted(std::string_view text) { return "\"" + EscapeControls(text) + "\""; }

}  // namespace

// Each part changes the severity sets in `mask`, facility by facility, and the end spreads them
// over the PRI values. A part that cannot be read leaves a finding and is skipped, while the
// others still apply.
CompiledSelector CompileSelector(std::string_view selector, PlainSeverity plain) {
  CompiledSelector result;
  std::array<SeveritySet, kFacilities> mask{};
  std::bitset<kFacilities> named;  // facilities that an earlier part set

  for (std::string_view part : Split(selector, ';')) {
    part = TrimControl(part);
    const std::size_t dot = part.find('.');
    if (part.empty()) {
      result.findings.emplace_back("empty selector");
      continue;
    }
    if (dot == std::string_view::npos) {
      result.findings.push_back("selector " + Quoted(part) + " has no \".\" and severity");
      continue;
    }
    // Dots after the severity are ignored, as they always were.
    std::string_view severity = TrimControl(Split(part.substr(dot + 1), '.')[0]);
    bool negate = false;
    bool exact = false;
    // The "!" has to stand before the "=": "!=err" sets both flags, but "=!err" leaves the word
    // "!err", an unknown severity.
    if (!severity.empty() && severity.front() == '!') negate = true, severity.remove_prefix(1);
    if (!severity.empty() && severity.front() == '=') exact = true, severity.remove_prefix(1);

    SeveritySet severities;
    bool none = false;
    if (severity == "*") {
      severities.set();
    } else if (severity == "none") {
      none = true;
    } else if (int code = SeverityCode(severity); code >= 0) {
      // Code 0 is left out because both readings of PlainSeverity give the same set for it. For
      // code 3, "!sev" collects positions 0 to 3 and "!=sev" only 3.
      if (!exact && !negate && code > 0) result.plain_severity = true;
      // sysklogd's "!sev" removes the same set that its plain "sev" adds.
      if (!exact && (negate || plain == PlainSeverity::kAndMoreUrgent))
        for (int i = 0; i <= code; ++i) severities.set(i);  // sysklogd: this and every more urgent one
      else
        severities.set(code);
    } else {
      result.findings.push_back("unknown severity " + Quoted(severity));
      continue;
    }

    std::bitset<kFacilities> facilities;
    for (std::string_view word : Split(part.substr(0, dot), ',')) {
      word = TrimControl(word);
      std::bitset<kFacilities> positions = FacilityPositions(word);
      // Only this word is lost: the known facilities of the same list still get the severities.
      if (positions.none()) result.findings.push_back("unknown facility " + Quoted(word));
      facilities |= positions;
    }

    for (int f = 0; f < kFacilities; ++f) {
      if (!facilities[f]) continue;
      if (none) {
        mask[f].reset();
      } else if (negate) {
        // "mail.!err" alone starts from all eight severities and keeps those less urgent than err;
        // after "mail.=info" it starts from info only.
        if (!named[f]) mask[f].set();
        mask[f] &= ~severities;
      } else {
        mask[f] |= severities;
      }
      // Also set by "none", so in "mail.none;mail.!err" the second part does not start from all
      // and mail stays empty.
      named.set(f);
    }
  }

  // PRI 34 is facility 4 and severity 2. pri / 8 runs up to 31 while mask has 24 sets, so
  // FacilityIndex has to return a position below kFacilities.
  for (int pri = 0; pri < 256; ++pri) result.selects[pri] = mask[FacilityIndex(pri / 8)][SeverityIndex(pri % 8)];
  // Catches parts that are each valid but cancel out, such as "mail.err;mail.none". With an
  // earlier finding the reason is already told.
  if (result.findings.empty() && result.selects.none())
    result.findings.push_back("selector " + Quoted(TrimControl(selector)) + " matches no message");
  return result;
}

}  // namespace hv
