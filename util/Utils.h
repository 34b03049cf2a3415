// Helpers of both programs: field splitting, file dates, the banner's
// product name and version, and one line to standard error.
#pragma once

#include <string>
#include <string_view>

#include "platform/datetime.h"

namespace hv {

// The maker line under the product name and version of both programs' banners.
inline constexpr char kMakerLine[] = "Halvorn Project  https://halvorn.example/";

// Decides whether a byte starts a double-byte character.
using LeadByteTest = bool (*)(unsigned char byte);

// Field `index` (from 0) of `text` split at `delimiter`. A double quote flips
// quoting, and a delimiter inside quotes does not split; a field that begins
// with a quote is unquoted ("" inside becomes "). Fields are not trimmed; an
// index out of range gives the empty text. A byte of a double-byte character
// (system code page) is never a delimiter.
std::string GetField(int index, char delimiter, std::string_view text);
// The same with the lead-byte test given by the caller.
std::string GetField(int index, char delimiter, std::string_view text, LeadByteTest is_lead_byte);

// Sets the last-write time of an existing file to a local date-time (FAT
// precision: 2 seconds, years 1980 to 2099). Every failure is silent,
// including a file that another holder keeps locked.
void SetFileDate(const std::string& file_name, const DateTime& date_time);

// Dates an existing file now, or creates it empty. Raises EFCreateError
// ("ファイル %s を作成できません") when it cannot be created; the folder must exist.
void TouchFile(const std::string& file_name);

// ProductVersion and ProductName of a program file's version information;
// empty when the file is missing or has none.
std::string FileProductVersion(const std::string& file_name);
std::string FileProductName(const std::string& file_name);

// Writes the line and CR LF to standard error in one unbuffered write; raises
// EInOutError when the write fails.
void WriteStdErr(std::string_view line);

}  // namespace hv
