// A rule's property filter, in rsyslog's form
//   :PROPERTY, [!]OPERATION, "VALUE"  ACTION
// read once when the configuration is loaded and matched against the
// routed message without any heap work.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/contains_group.h"
#include "daemon/message_record.h"

namespace hv {

struct ParsedFilter;

class PropertyFilter {
 public:
  // rsyslog's names, matched without regard to case:
  //   msg          the text after the tag's colon, the blank after the colon
  //                included, as rsyslog's msg of an RFC 3164 message; the
  //                MSG of an RFC 5424 message; the whole text when it has
  //                no tag;
  //   hostname     the host name the message is logged under;
  //   fromhost-ip  the sender's address text (empty for the daemon's own);
  //   programname  the tag without PID and colon (APP-NAME of RFC 5424);
  //   syslogtag    the tag with its PID and colon as received ("sshd[77]:").
  enum class Property : std::uint8_t { kMsg, kHostname, kFromHostIp, kProgramName, kSyslogTag };
  enum class Operation : std::uint8_t { kContains, kIsEqual, kStartsWith, kEndsWith };

  // Reads a line that begins with ':'. VALUE is in double quotes, with \"
  // for a quote and \\ for a backslash; blanks after the commas are optional.
  static ParsedFilter Parse(std::string_view line);

  // The value of a property of the message, a view into the record.
  static std::string_view ValueOf(const MessageRecord& record, Property property);

  // The property's value is found once per record, whatever the number of
  // rules that read it.
  bool Matches(const MessageRecord& record) const {
    static_assert(static_cast<unsigned>(Property::kSyslogTag) < MessageRecord::kDerivedSlots);
    static_assert(2 * (static_cast<unsigned>(Property::kSyslogTag) + 1) <= MessageRecord::kGroupSlots);
    const auto property = static_cast<unsigned>(property_);
    auto value = [&record, this, property] {
      return record.Derived(property, [&record, this] { return ValueOf(record, property_); });
    };
    if (!group_) return MatchesValue(value());
    const std::uint64_t found = record.GroupFound(2 * property + (ignore_case_ ? 1 : 0),
                                                  [this, &value] { return group_->Find(value()); });
    return ((found >> group_bit_) & 1U) != (negated_ ? 1U : 0U);
  }

  // Joins the "contains" filters among `filters` that read the same
  // property alike (case-blind or not) into groups searched in one pass
  // per message; a filter alone on its property searches alone. Called
  // once the rules are read; filters never grouped work as well.
  static void GroupContains(const std::vector<PropertyFilter*>& filters);
  // The comparison alone, for a property value.
  bool MatchesValue(std::string_view value) const;

 private:
  Property property_ = Property::kMsg;
  Operation operation_ = Operation::kContains;
  bool negated_ = false;
  // The case-blind forms compare ASCII letters folded to lower case against
  // a value lower-cased once here.
  bool ignore_case_ = false;
  std::string value_;
  // "contains" searches by Horspool's rule: for each byte of the text (case
  // folded when ignore_case_), how far the value may move on when that byte
  // ends a window that did not match. Many rules read the same message, and
  // a search that stops at each occurrence of the value's first byte made
  // the rules most of a message's cost.
  std::array<std::uint8_t, 256> shift_{};
  // The group this filter's value was joined to, and its bit there.
  std::shared_ptr<const ContainsGroup> group_;
  std::uint8_t group_bit_ = 0;
  void MakeShiftTable();
  bool Contains(std::string_view text) const;
};

// What a filter line gives: the filter and the action text after it, or
// the reason the line cannot be read (the rule then never acts).
struct ParsedFilter {
  std::optional<PropertyFilter> filter;
  std::string action;
  std::string error;
};

}  // namespace hv
