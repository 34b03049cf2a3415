// Reading the sign-in file of the nats:// rules.
#include "daemon/jetstream/nats_auth.h"

#include <string_view>

#include "platform/errors.h"
#include "platform/read_file.h"
#include "platform/secret_file.h"

namespace hv {

namespace {

// Turns the sign-in file into fields of the settings, or raises an Exception whose text names the
// path. The text is read, the access rights are checked, then each line is trimmed and split into
// key and value. The combination is judged only after the last line, so the keys may come in any
// order. Fields are filled as lines are read, so after an Exception the settings may be partly
// changed.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

void ReadNatsAuth(const std::string& path, NatsSignIn& settings) {
  const std::string head = "hvsyslogd: --nats-auth \"" + path + "\": ";
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) throw Exception(head + "the file cannot be read");
  if (OthersMayAccess(path))
    throw Exception(head + "other users may read the file; make it readable by its owner alone (chmod 600)");
  std::string_view rest = bytes;
  std::size_t line_number = 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    // A last line without a newline gives npos: it was taken whole above, and an empty rest ends
    // the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t blank = line.find_first_of(" \t");
    const std::string_view key = line.substr(0, blank);
    // Only the first blank splits, so "password a b" gives the value "a b".
    const std::string value(blank == std::string_view::npos ? std::string_view() : Trim(line.substr(blank)));
    const std::string where = head + "line " + std::to_string(line_number) + ": ";
    if (value.empty()) throw Exception(where + "\"" + std::string(key) + "\" has no value");
    if (key == "user")
      settings.user = value;
    else if (key == "password")
      settings.password = value;
    else if (key == "token")
      settings.token = value;
    else if (key == "creds")
      settings.creds_file = value;
    else
      throw Exception(where + "unknown key (known: user, password, token, creds)");
  }
  if (settings.user.empty() && !settings.password.empty()) throw Exception(head + "password without a user");
  // Fields are counted, not lines: a key given twice keeps its later value and counts once, and a
  // field the caller had already set counts too.
  const int ways = (settings.user.empty() ? 0 : 1) + (settings.token.empty() ? 0 : 1) +
                   (settings.creds_file.empty() ? 0 : 1);
  if (ways == 0) throw Exception(head + "the file names no user, token or creds");
  if (ways > 1) throw Exception(head + "give one of user, token or creds");
  if (!settings.user.empty() && settings.password.empty()) throw Exception(head + "user without a password");
}

}  // namespace hv
