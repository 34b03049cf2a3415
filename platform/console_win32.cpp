// Console streams on Windows: whole writes to the standard handles, reading
// standard input, and the default beep. A console window gets the text as UTF-16 through
// WriteConsoleW, which shows UTF-8 right whatever the console's code page;
// a file or pipe gets the bytes themselves. Input typed at a console is read
// as UTF-16 by ReadConsoleW and handed on as UTF-8.
#include "platform/console.h"

#include <string>

#include "platform/errors.h"
#include "platform/file_handle.h"
#include "platform/system_error.h"
#include "platform/win32_text.h"

namespace hv {
namespace {

[[noreturn]] void RaiseWriteError(const char* stream_name, DWORD error) {
  throw EInOutError(SystemErrorText(std::string("Cannot write to ") + stream_name, static_cast<int>(error)),
                    static_cast<int>(error));
}

void WriteToConsole(HANDLE handle, std::string_view bytes, const char* stream_name) {
  const std::wstring wide = Utf8ToWide(bytes);
  // Large writes fail on some consoles: pieces of at most 8192 units, never
  // ending between the two halves of a surrogate pair.
  constexpr std::size_t kPiece = 8192;
  std::size_t done = 0;
  while (done < wide.size()) {
    std::size_t count = wide.size() - done < kPiece ? wide.size() - done : kPiece;
    if (count > 1 && done + count < wide.size() && wide[done + count - 1] >= 0xD800 && wide[done + count - 1] <= 0xDBFF)
      --count;
    DWORD written = 0;
    if (!::WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(count), &written, nullptr))
      RaiseWriteError(stream_name, ::GetLastError());
    if (written == 0) RaiseWriteError(stream_name, ERROR_WRITE_FAULT);
    done += written;
  }
}

void WriteAllTo(DWORD which, std::string_view bytes, const char* stream_name) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) RaiseWriteError(stream_name, ERROR_INVALID_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    WriteToConsole(handle, bytes, stream_name);
    return;
  }
  if (const int error = WriteAll(handle, bytes)) RaiseWriteError(stream_name, static_cast<DWORD>(error));
}

}  // namespace

void ConsoleWriteStdOut(std::string_view bytes) { WriteAllTo(STD_OUTPUT_HANDLE, bytes, "standard output"); }

void ConsoleWriteStdErr(std::string_view bytes) { WriteAllTo(STD_ERROR_HANDLE, bytes, "standard error"); }

bool ConsoleReadStdIn(std::string& chunk) {
  const HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (!::GetConsoleMode(handle, &mode)) {
    char buffer[4096];
    DWORD read = 0;
    // A pipe whose writer closed answers ERROR_BROKEN_PIPE: the end of input.
    if (!::ReadFile(handle, buffer, sizeof buffer, &read, nullptr) || read == 0) return false;
    chunk.assign(buffer, read);
    return true;
  }
  // A console gives what was typed in UTF-16, whatever its code page. A
  // surrogate pair cut between two reads waits for its second half.
  static wchar_t pending_high = 0;
  wchar_t buffer[4096];
  while (true) {
    std::wstring wide;
    if (pending_high != 0) wide += pending_high;
    pending_high = 0;
    DWORD read = 0;
    if (!::ReadConsoleW(handle, buffer, 4096, &read, nullptr) || read == 0) return false;
    // Ctrl+Z at the start of a line ends the input, as it does for files.
    if (buffer[0] == 0x1A) return false;
    wide.append(buffer, read);
    if (wide.back() >= 0xD800 && wide.back() <= 0xDBFF) {
      pending_high = wide.back();
      wide.pop_back();
    }
    if (wide.empty()) continue;
    chunk = WideToUtf8(wide);
    return true;
  }
}

void MessageBeep() { ::MessageBeep(0); }

}  // namespace hv
