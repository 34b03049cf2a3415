// Reading an HTTP/1.1 request head (RFC 9112 section 3 and 5).
#include "daemon/http/http_request.h"

namespace hv {

namespace {

// Splits a request head into method, path, query and the Authorization and Cookie values.
// ParseRequestHead takes lines off the front with NextLine: the first must be a valid request
// line, and the others are searched for those two headers. The parsing works on views into the
// caller's text, while the results are copies that outlive it. CookieValue then picks one cookie
// out of a Cookie header's value.
std::string_view NextLine(std::string_view& rest) {
  const std::size_t end = rest.find("\r\n");
  const std::string_view line = rest.substr(0, end);
  // A last line without CR LF is returned whole and leaves the rest empty, which ends the caller's
  // loop.
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
  return line;
}

// Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61), so letters match in either case.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<HttpRequest> ParseRequestHead(std::string_view head) {
  std::string_view rest = head;
  const std::string_view request_line = NextLine(rest);
  const std::size_t first = request_line.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : request_line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view version = request_line.substr(second + 1);
  // In "GET /a?b=1 HTTP/1.1" the blanks are at 3 and 10, so the target is the 6 bytes from 4 on.
  const std::string_view target = request_line.substr(first + 1, second - first - 1);
  // A further blank in the target fails here too, because the version would then start with the
  // target's remainder.
  if (first == 0 || version.substr(0, 7) != "HTTP/1." || target.empty() || target.front() != '/') return std::nullopt;
  HttpRequest request;
  request.method.assign(request_line.substr(0, first));
  const std::size_t question = target.find('?');
  // Without a '?' the count is npos, which takes the whole target. Percent escapes stay as sent.
  request.path.assign(target.substr(0, question));
  if (question != std::string_view::npos) request.query.assign(target.substr(question + 1));
  while (!rest.empty()) {
    const std::string_view line = NextLine(rest);
    const std::size_t colon = line.find(':');
    // This also skips the blank line that ends the head.
    if (colon == std::string_view::npos) continue;
    // When a header is repeated, the last one wins.
    if (SameNameIgnoringCase(line.substr(0, colon), "Authorization"))
      request.authorization.assign(TrimBlanks(line.substr(colon + 1)));
    else if (SameNameIgnoringCase(line.substr(0, colon), "Cookie"))
      request.cookie.assign(TrimBlanks(line.substr(colon + 1)));
  }
  return request;
}

std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
  // RFC 6265 section 5.4: "name=value" pairs joined by "; ".
  while (!header.empty()) {
    const std::size_t semicolon = header.find(';');
    const std::string_view pair = TrimBlanks(header.substr(0, semicolon));
    header = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
    // Splitting at the first '=' keeps later ones in the value: "a=b=c" gives "b=c" for "a". Names
    // match by exact case, and the first match wins.
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace hv
