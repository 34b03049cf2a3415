// Reading and matching property filters.
#include "daemon/property_filter.h"

#include <algorithm>
#include <array>

#include "syslog/tag.h"
#include "util/Text.h"

namespace hv {

namespace {

// Reads property filters from rule lines and tests message values against them. Parse checks the
// fields from left to right and gives either a finished filter with its action text or an error.
// It also prepares what matching relies on: the value, folded for case-blind operations, and the
// shift table of the "contains" search. ValueOf picks the part of a message that a property names,
// and MatchesValue compares a text with the value and applies the negation last. GroupContains can
// tie "contains" filters on the same property and case rule to one shared group.
constexpr const char* kNeverActs = "; the rule never acts";
constexpr const char* kForm = "a property filter reads :PROPERTY, [!]OPERATION, \"VALUE\" ACTION";

struct PropertyName {
  const char* name;
  PropertyFilter::Property property;
};
// The size of this table also sizes the array in GroupContains, which is indexed by the enum's
// value, so a new property needs its entry here too.
constexpr std::array<PropertyName, 5> kProperties = {{
    {"msg", PropertyFilter::Property::kMsg},
    {"hostname", PropertyFilter::Property::kHostname},
    {"fromhost-ip", PropertyFilter::Property::kFromHostIp},
    {"programname", PropertyFilter::Property::kProgramName},
    {"syslogtag", PropertyFilter::Property::kSyslogTag},
}};

struct OperationName {
  const char* name;
  PropertyFilter::Operation operation;
};
constexpr std::array<OperationName, 4> kOperations = {{
    {"contains", PropertyFilter::Operation::kContains},
    {"isequal", PropertyFilter::Operation::kIsEqual},
    {"startswith", PropertyFilter::Operation::kStartsWith},
    {"endswith", PropertyFilter::Operation::kEndsWith},
}};

// Folds A to Z only; other bytes, such as those of UTF-8 sequences, stay as they are.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits the text before the first ',' off `rest`; none when there is no ','.
std::optional<std::string_view> TakeField(std::string_view& rest) {
  // Parse calls this only twice, so later commas, such as those in the quoted value, are left
  // alone.
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view field = TrimBlanks(rest.substr(0, comma));
  rest.remove_prefix(comma + 1);
  return field;
}

std::string Quoted(std::string_view text) { return "\"" + EscapeControls(std::string(text)) + "\""; }

// Only `text` is folded here; `lower` must have been folded before.
bool EqualFolded(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) { return FoldAscii(a) == b; });
}

}  // namespace

// `line` must hold at least the leading ':', because substr(1) raises on an empty view. The filter
// is built in a local and handed over after the last check, so an error return never carries a
// half-read one.
ParsedFilter PropertyFilter::Parse(std::string_view line) {
  ParsedFilter parsed;
  std::string_view rest = line.substr(1);  // after the ':'
  const std::optional<std::string_view> property = TakeField(rest);
  const std::optional<std::string_view> operation = property ? TakeField(rest) : std::nullopt;
  if (!operation) {
    parsed.error = std::string(kForm) + kNeverActs;
    return parsed;
  }

  PropertyFilter filter;
  const auto known_property = std::find_if(kProperties.begin(), kProperties.end(),
                                           [&](const PropertyName& p) { return EqualsIgnoreCase(*property, p.name); });
  if (known_property == kProperties.end()) {
    parsed.error = "unknown property " + Quoted(*property) +
                   " (known: msg, hostname, fromhost-ip, programname, syslogtag)" + kNeverActs;
    return parsed;
  }
  filter.property_ = known_property->property;

  std::string_view op = *operation;
  if (!op.empty() && op.front() == '!') {
    filter.negated_ = true;
    // Blanks after the '!' are allowed: "! contains" reads like "!contains".
    op = TrimBlanks(op.substr(1));
  }
  // Tested before "_i" is cut off, so "regex_i" is reported as an unknown operation instead.
  if (op == "regex" || op == "ereregex") {
    parsed.error = "regular expressions are not supported (" + Quoted(op) + ")" + kNeverActs;
    return parsed;
  }
  constexpr std::string_view kCaseBlind = "_i";
  std::string_view base = op;
  // "contains_i" becomes "contains" with the case ignored. The strict comparison keeps a bare "_i"
  // whole, so that it is reported as unknown rather than as an empty name.
  if (base.size() > kCaseBlind.size() && base.substr(base.size() - kCaseBlind.size()) == kCaseBlind) {
    filter.ignore_case_ = true;
    base.remove_suffix(kCaseBlind.size());
  }
  // Operation names must match in case, unlike the property names above.
  const auto known_operation =
      std::find_if(kOperations.begin(), kOperations.end(), [&](const OperationName& o) { return base == o.name; });
  if (known_operation == kOperations.end()) {
    parsed.error = "unknown operation " + Quoted(op) +
                   " (known: contains, isequal, startswith, endswith, each also with _i for any case)" + kNeverActs;
    return parsed;
  }
  filter.operation_ = known_operation->operation;

  rest = TrimBlanks(rest);
  if (rest.empty() || rest.front() != '"') {
    parsed.error = "the filter's value must be in double quotes" + std::string(kNeverActs);
    return parsed;
  }
  // Starts behind the opening quote and ends on the closing one, where the action is cut off
  // later. The text "a\"b" gives the value a"b, while "C:\temp" keeps its backslash. A value that
  // ends in a backslash needs it doubled, or the closing quote is taken as part of the value.
  std::size_t i = 1;
  bool closed = false;
  for (; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"') {
      closed = true;
      break;
    }
    // \" and \\ stand for the character; any other backslash is itself.
    if (c == '\\' && i + 1 < rest.size() && (rest[i + 1] == '"' || rest[i + 1] == '\\')) ++i;
    filter.value_.push_back(rest[i]);
  }
  if (!closed) {
    parsed.error = "the filter's value has no closing double quote" + std::string(kNeverActs);
    return parsed;
  }
  // The value is folded once here, so matching folds only the message's text. This must come
  // before MakeShiftTable, which builds its entries from the folded value.
  if (filter.ignore_case_) std::transform(filter.value_.begin(), filter.value_.end(), filter.value_.begin(), FoldAscii);
  filter.MakeShiftTable();

  parsed.action = std::string(TrimControl(TrimBlanks(rest.substr(i + 1))));
  if (parsed.action.empty()) {
    parsed.error = "no action after the filter" + std::string(kNeverActs);
    return parsed;
  }
  parsed.filter = std::move(filter);
  return parsed;
}

// The result is a view, so the record must outlive its use.
std::string_view PropertyFilter::ValueOf(const MessageRecord& record, Property property) {
  switch (property) {
    case Property::kHostname:
      return record.Hostname();
    case Property::kFromHostIp:
      return record.SenderAddress();
    case Property::kMsg:
    case Property::kProgramName:
    case Property::kSyslogTag:
      break;
  }
  const std::string_view text = record.Text();
  const std::size_t tag_length = record.TagLength();
  if (property == Property::kMsg) {
    if (record.IsRfc5424()) return record.Rfc5424Msg();
    return text.substr(tag_length);
  }
  const std::string_view tag = text.substr(0, tag_length);
  // Answered before the RFC 5424 test, so this property is the tag part of the text for both
  // message forms.
  if (property == Property::kSyslogTag) return tag;
  if (record.IsRfc5424()) return record.AppName();
  if (tag.empty()) return {};
  // Cuts at the '[' of the PID or else drops the last byte, the colon: "sshd[12]:" gives "sshd",
  // and "cron:" gives "cron".
  return tag.substr(0, std::min(tag.find('['), tag.size() - 1));
}

void PropertyFilter::MakeShiftTable() {
  // Shifts above 255 are cut to 255: a shorter move is always safe.
  const std::size_t length = value_.size();
  // A byte that the value does not hold lets the search move by the value's whole length.
  shift_.fill(static_cast<std::uint8_t>(std::min<std::size_t>(length, 255)));
  // The last byte is left out, as its shift would be 0 and the search would stand still. Later
  // occurrences overwrite earlier ones with a smaller shift: "error" gives e 4, r 2 (from its
  // third byte), o 1, and 5 for other bytes.
  for (std::size_t i = 0; i + 1 < length; ++i) {
    const auto byte = static_cast<unsigned char>(value_[i]);
    shift_[byte] = static_cast<std::uint8_t>(std::min<std::size_t>(length - 1 - i, 255));
    // The folded value holds no upper-case letter: a text's upper-case
    // letter moves as its lower-case form.
    if (ignore_case_ && byte >= 'a' && byte <= 'z') shift_[byte - 'a' + 'A'] = shift_[byte];
  }
}

namespace {

// Horspool's search with the value's skip table; the value is folded when
// `kFold` is.
template <bool kFold>
bool HorspoolFind(std::string_view text, std::string_view value, const std::array<std::uint8_t, 256>& shift) {
  // The value must not be empty, since its last byte is read below, and `shift` must have been
  // made from the same value and case rule. Finding "error" in "an error" starts at 0, where the
  // tail 'r' fits but the rest does not, moves 2, then 1 for the tail 'o', and matches at 3.
  const std::size_t length = value.size();
  if (text.size() < length) return false;
  const char* const data = text.data();
  const char* const pattern = value.data();
  const char last = pattern[length - 1];
  const std::size_t end = text.size() - length;
  for (std::size_t at = 0; at <= end;) {
    const char tail = data[at + length - 1];
    if ((kFold ? FoldAscii(tail) : tail) == last) {
      std::size_t i = 0;
      while (i + 1 < length && (kFold ? FoldAscii(data[at + i]) : data[at + i]) == pattern[i]) ++i;
      // Also holds at once for a value of one byte, whose only comparison was the tail.
      if (i + 1 >= length) return true;
    }
    // The unfolded tail can be the index because a case-blind table has entries for both cases.
    at += shift[static_cast<unsigned char>(tail)];
  }
  return false;
}

}  // namespace

bool PropertyFilter::Contains(std::string_view text) const {
  // Every text contains the empty value; the search itself cannot take one.
  if (value_.empty()) return true;
  return ignore_case_ ? HorspoolFind<true>(text, value_, shift_) : HorspoolFind<false>(text, value_, shift_);
}

bool PropertyFilter::MatchesValue(std::string_view text) const {
  const std::string_view value = value_;
  bool found = false;
  if (!ignore_case_) {
    switch (operation_) {
      case Operation::kContains:
        found = Contains(text);
        break;
      case Operation::kIsEqual:
        found = text == value;
        break;
      case Operation::kStartsWith:
        // substr stops at the end of the text, so a shorter text gives a shorter piece and
        // compares unequal.
        found = text.substr(0, value.size()) == value;
        break;
      case Operation::kEndsWith:
        // The size test comes first, because the subtraction would wrap around for a text shorter
        // than the value.
        found = text.size() >= value.size() && text.substr(text.size() - value.size()) == value;
        break;
    }
  } else {
    switch (operation_) {
      case Operation::kContains:
        found = Contains(text);
        break;
      case Operation::kIsEqual:
        found = EqualFolded(text, value);
        break;
      case Operation::kStartsWith:
        found = EqualFolded(text.substr(0, value.size()), value);
        break;
      case Operation::kEndsWith:
        found = text.size() >= value.size() && EqualFolded(text.substr(text.size() - value.size()), value);
        break;
    }
  }
  // A negated filter matches whenever its test fails, so "!contains" with a non-empty value
  // accepts an empty text.
  return found != negated_;
}

void PropertyFilter::GroupContains(const std::vector<PropertyFilter*>& filters) {
  // Keyed as the message keeps the result: by property and case-blindness.
  std::array<std::vector<PropertyFilter*>, 2 * kProperties.size()> by_key;
  for (PropertyFilter* filter : filters) {
    // Leaves any former group first, so a filter that is not grouped this time keeps no stale one.
    filter->group_.reset();
    if (filter->operation_ != Operation::kContains || filter->value_.empty()) continue;
    // Even keys are case-sensitive and odd ones case-blind, which `key % 2` reads back below: a
    // property of value 2 uses keys 4 and 5.
    auto& members = by_key[2 * static_cast<std::size_t>(filter->property_) + (filter->ignore_case_ ? 1 : 0)];
    // Filters beyond the group's capacity stay ungrouped.
    if (members.size() < ContainsGroup::kMaxValues) members.push_back(filter);
  }
  for (std::size_t key = 0; key < by_key.size(); ++key) {
    const auto& members = by_key[key];
    if (members.size() < 2) continue;
    std::vector<std::string> values;
    values.reserve(members.size());
    for (const PropertyFilter* filter : members) values.push_back(filter->value_);
    auto group = std::make_shared<const ContainsGroup>(std::move(values), key % 2 == 1);
    for (std::size_t i = 0; i < members.size(); ++i) {
      members[i]->group_ = group;
      // The values were handed over in the order of `members`, so the bit number is the position
      // of the filter's value in the group.
      members[i]->group_bit_ = static_cast<std::uint8_t>(i);
    }
  }
}

}  // namespace hv
