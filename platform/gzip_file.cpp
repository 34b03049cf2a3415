// The copy loop of GzipFile; the files are opened through zlib by the
// system's forms of ReadGz and OpenGz (UTF-8 paths reach Windows' wide call).
#include "platform/gzip_file.h"

#include <zlib.h>

#include <utility>
#include <vector>

#include "platform/gzip_open.h"

namespace hv {

std::string GzipFile(FileHandle from_handle, const std::string& from, const std::string& to) {
  // zlib reads a file without a gzip header as it is.
  const gzFile in = ReadGz(std::move(from_handle));
  if (in == nullptr) return "Cannot read \"" + from + "\" to compress it";
  const gzFile out = OpenGz(to, "wb");
  if (out == nullptr) {
    gzclose(in);
    return "Cannot create \"" + to + "\"";
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  std::string error;
  for (;;) {
    const int n = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0) {
      error = "Cannot read \"" + from + "\" to compress it";
      break;
    }
    if (n == 0) break;
    if (gzwrite(out, buffer.data(), static_cast<unsigned>(n)) != n) {
      error = "Cannot write \"" + to + "\"";
      break;
    }
  }
  gzclose(in);
  // The end of the gzip stream is written by the close: its failure counts.
  if (gzclose(out) != Z_OK && error.empty()) error = "Cannot write \"" + to + "\"";
  return error;
}

}  // namespace hv
