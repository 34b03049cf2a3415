// Any text through the field splitter, with the delimiter and field number
// taken from the input's first bytes: nothing may crash, and no field is
// longer than the text it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const char delimiter = static_cast<char>(data[0]);
  const int index = static_cast<int>(static_cast<std::int8_t>(data[1]));
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  if (hv::GetField(index, delimiter, text).size() > text.size()) std::abort();
  if (hv::GetField(index, delimiter, text, [](unsigned char c) { return c >= 0x81 && c <= 0x9F; }).size() > text.size())
    std::abort();
  return 0;
}
