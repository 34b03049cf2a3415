// The messenger on Linux: a message is written, with a line naming its sender,
// to every terminal where the target user is logged in (as utmp lists them),
// or to every logged-in terminal when the target is this computer's name.
#include "platform/messenger.h"

#include <fcntl.h>
#include <paths.h>
#include <unistd.h>
#include <utmpx.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"
#include "util/Text.h"

namespace hv {
namespace {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string_view NulTerminated(const char16_t* text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

template <std::size_t N>
std::string_view FixedField(const char (&field)[N]) {
  return std::string_view(field, std::find(field, field + N, '\0') - field);
}

// The terminal device paths of the login sessions in a utmp file that belong
// to the user, or to anyone when every_user is set; each path once. False
// when the file exists but cannot be read (no file: nobody is logged in).
bool SessionTerminals(const std::string& utmp_path, std::string_view user, bool every_user,
                      std::vector<std::string>& terminals) {
  const FileHandle file(open(utmp_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) return errno == ENOENT;
  utmpx record;
  for (;;) {
    std::size_t filled = 0;
    while (filled < sizeof record) {
      ssize_t n = read(file.Get(), reinterpret_cast<char*>(&record) + filled, sizeof record - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      filled += static_cast<std::size_t>(n);
    }
    if (record.ut_type != USER_PROCESS) continue;
    const std::string_view name = FixedField(record.ut_user);
    const std::string_view line = FixedField(record.ut_line);
    if (name.empty() || line.empty() || (!every_user && name != user)) continue;
    // The line names a device below /dev; nothing may lead out of it.
    if (line.find("..") != std::string_view::npos) continue;
    std::string path = line.starts_with("/dev/") ? std::string(line) : "/dev/" + std::string(line);
    if (std::find(terminals.begin(), terminals.end(), path) == terminals.end()) terminals.push_back(path);
  }
}

// Writes the whole text to a terminal without ever waiting on it: a terminal
// that is full, gone or not a terminal at all is given up. True when all of
// the text was written.
bool WriteToTerminal(const std::string& path, std::string_view text) {
  const FileHandle tty(open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!tty.Valid() || !isatty(tty.Get())) return false;
  return WriteAll(tty.Get(), text) == 0;
}

class TerminalMessenger final : public MessengerService {
 public:
  explicit TerminalMessenger(std::string utmp_path)
      : utmp_path_(utmp_path.empty() ? std::string(_PATH_UTMP) : std::move(utmp_path)) {}

  std::string ComputerName() override {
    char name[512] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
  }

  int MessageBufferSend(const char16_t* target, const char16_t* from, const char16_t* buffer,
                        std::uint32_t byte_length) override {
    const std::string target_name = Utf16ToUtf8(NulTerminated(target));
    const std::string sender_name = Utf16ToUtf8(NulTerminated(from));
    const std::string text =
        buffer == nullptr ? std::string() : Utf16ToUtf8(std::u16string_view(buffer, byte_length / 2));

    const bool every_user = !target_name.empty() && EqualsIgnoreCase(target_name, ComputerName());
    std::vector<std::string> terminals;
    // "DOMAIN\user" names the user: a terminal's record holds the bare name.
    const std::string user = target_name.substr(target_name.find_last_of('\\') + 1);
    if (!SessionTerminals(utmp_path_, user, every_user, terminals)) return kNerrServiceNotStarted;
    if (terminals.empty()) return kNerrNameNotFound;

    const std::string message = "\r\nMessage from " + EscapeControls(sender_name) + " to " +
                                EscapeControls(target_name) + ":\r\n" + EscapeControls(text) + "\r\n";
    bool delivered = false;
    for (const std::string& terminal : terminals)
      if (WriteToTerminal(terminal, message)) delivered = true;
    return delivered ? 0 : kNerrNameNotFound;
  }

 private:
  std::string utmp_path_;
};

}  // namespace

MessengerService& DefaultMessengerService() {
  static TerminalMessenger service{std::string()};
  return service;
}

std::unique_ptr<MessengerService> MakeMessengerService(const std::string& session_table) {
  return std::make_unique<TerminalMessenger>(session_table);
}

}  // namespace hv
