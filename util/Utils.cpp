// Field splitting, file dates, product texts and the standard-error line.
#include "util/Utils.h"

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "util/VerRes.h"

namespace hv {
namespace {

constexpr std::size_t kMaxQuotedLength = 2048;

// A field that begins with a double quote loses its quotes: the text up to
// the next single quote character, with doubled quotes made single.
std::string Unquote(std::string_view field) {
  if (field.size() > kMaxQuotedLength) field = field.substr(0, kMaxQuotedLength);
  std::string result;
  result.reserve(field.size());
  for (std::size_t i = 1; i < field.size(); ++i) {
    if (field[i] == '"') {
      if (i + 1 < field.size() && field[i + 1] == '"') {
        result += '"';
        ++i;
        continue;
      }
      break;
    }
    result += field[i];
  }
  return result;
}

}  // namespace

std::string GetField(int index, char delimiter, std::string_view text) {
  return GetField(index, delimiter, text, &IsLeadByte);
}

std::string GetField(int index, char delimiter, std::string_view text, LeadByteTest is_lead_byte) {
  std::string result;
  bool quoted = false;
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_lead_byte != nullptr && is_lead_byte(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
      // Both bytes of a double-byte character belong to the field as they are.
      if (count == index) result.append(text.data() + i, 2);
      ++i;
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (!quoted && c == delimiter) {
      if (count == index) break;
      ++count;
      continue;
    }
    if (count == index) result += c;
  }
  if (!result.empty() && result.front() == '"') return Unquote(result);
  return result;
}

void SetFileDate(const std::string& file_name, const DateTime& date_time) {
  if (!FileExists(file_name)) return;
  // The date passes through the FAT form: only its years are representable,
  // and seconds are kept in steps of two.
  const DateTime& t = date_time;
  if (t.year < 1980 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
      t.second < 0 || t.second > 59) {
    return;
  }
  DateTime fat = t;
  fat.second = t.second / 2 * 2;
  fat.msec = 0;
  SetLastWriteTime(file_name, LocalToUnixSeconds(fat));
}

void TouchFile(const std::string& file_name) {
  if (FileExists(file_name)) {
    SetFileDate(file_name, NowLocal());
    return;
  }
  if (!CreateNewFile(file_name)) {
    throw EFCreateError("ファイル " + file_name + " を作成できません");
  }
}

std::string FileProductVersion(const std::string& file_name) {
  const TVerRes version(file_name);
  return version.GetProductVersion();
}

std::string FileProductName(const std::string& file_name) {
  const TVerRes version(file_name);
  return version.GetProductName();
}

void WriteStdErr(std::string_view line) {
  std::string bytes;
  bytes.reserve(line.size() + 2);
  bytes.append(line.data(), line.size());
  bytes += "\r\n";
  ConsoleWriteStdErr(bytes);
}

}  // namespace hv
