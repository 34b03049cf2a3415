// Finding rsyslog's directives and RainerScript in a syslog.conf.
#include "daemon/unread_forms.h"

#include <string_view>

#include "util/Text.h"

namespace hv {

namespace {

// RainerScript's statements written "name(...)".
constexpr std::string_view kCallStatements[] = {
    "module",    "input",       "template",  "action",    "ruleset",          "global", "main_queue",
    "parser",    "lookup_table", "include",  "timezone",  "percentile_stats", "dyn_stats", "ratelimit",
};
// RainerScript's statements that begin with a keyword and a blank.
constexpr std::string_view kKeywordStatements[] = {"if", "else", "foreach", "set", "unset", "call"};

bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string_view FirstWord(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && IsWordByte(text[end])) ++end;
  return text.substr(0, end);
}

// "name(...)" when the text begins with one of the call statements.
std::string CallStatement(std::string_view text) {
  const std::string_view word = FirstWord(text);
  const std::string_view rest = TrimBlanks(text.substr(word.size()));
  if (rest.empty() || rest.front() != '(') return {};
  for (std::string_view name : kCallStatements)
    if (word == name) return std::string(name) + "(...)";
  return {};
}

// How a trimmed line that opens a RainerScript statement is named; empty
// when it opens none. A legacy rule whose action is "action(...)" counts.
std::string StatementName(std::string_view text) {
  if (text.front() == '{' || text.front() == '}') return "{ ... }";
  if (std::string call = CallStatement(text); !call.empty()) return call;
  const std::string_view word = FirstWord(text);
  const char after = word.size() < text.size() ? text[word.size()] : ' ';
  for (std::string_view keyword : kKeywordStatements)
    if (word == keyword && (after == ' ' || after == '\t' || after == '(' || after == '{'))
      return word == "if" ? "if ... then" : std::string(keyword);
  const std::size_t blank = text.find_first_of(" \t");
  if (blank != std::string_view::npos && CallStatement(TrimBlanks(text.substr(blank))) == "action(...)")
    return "action(...)";
  return {};
}

// Brackets and quotes open at the end of the lines read so far.
struct Nesting {
  int parentheses = 0;
  int braces = 0;
  char quote = 0;

  void Read(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quote != 0) {
        if (c == '\\') ++i;
        else if (c == quote) quote = 0;
        continue;
      }
      if (c == '#') return;  // a comment to the end of the line
      if (c == '"' || c == '\'') quote = c;
      if (c == '(') ++parentheses;
      if (c == ')') --parentheses;
      if (c == '{') ++braces;
      if (c == '}') --braces;
    }
  }
  bool Open() const { return parentheses > 0 || braces > 0 || quote != 0; }
};

bool EndsWithWord(std::string_view text, std::string_view word) {
  if (text.size() < word.size() || text.substr(text.size() - word.size()) != word) return false;
  return text.size() == word.size() || !IsWordByte(text[text.size() - word.size() - 1]);
}

// Whether the statement goes on in the next line: brackets or a quote
// still open, an "if ... then" or "else" whose action follows.
bool GoesOn(const Nesting& nesting, std::string_view line) {
  const std::string_view text = TrimBlanks(line);
  return nesting.Open() || EndsWithWord(text, "then") || EndsWithWord(text, "else");
}

// Lines that belong to the statement before them: "else ..." and rsyslog's
// "&" (another action for the same selector).
bool ContinuesStatement(std::string_view line) {
  const std::string_view text = TrimBlanks(line);
  return !text.empty() && (text.front() == '&' || (FirstWord(text) == "else"));
}

std::string Covered(std::size_t first, std::size_t last) {
  if (first == last) return "the line is skipped";
  return "lines " + std::to_string(first + 1) + " to " + std::to_string(last + 1) + " are skipped";
}

}  // namespace

std::vector<UnreadLine> FindUnreadForms(const std::vector<std::string>& lines) {
  std::vector<UnreadLine> result(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view text = TrimBlanks(lines[i]);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '$') {
      result[i].skipped = true;
      result[i].finding = "rsyslog's directive \"" + EscapeControls(text.substr(0, text.find_first_of(" \t"))) +
                          "\" is not read; " + Covered(i, i);
      continue;
    }
    const std::string name = StatementName(text);
    if (name.empty()) continue;
    const std::size_t first = i;
    Nesting nesting;
    for (;; ++i) {
      result[i].skipped = true;
      nesting.Read(lines[i]);
      if (GoesOn(nesting, lines[i]) && i + 1 < lines.size()) continue;
      if (i + 1 < lines.size() && ContinuesStatement(lines[i + 1])) continue;
      break;
    }
    result[first].finding = "rsyslog's RainerScript \"" + name + "\" is not read; " + Covered(first, i);
  }
  return result;
}

}  // namespace hv
