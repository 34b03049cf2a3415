// The values of many "contains" filters on one property, searched for in
// one pass over the message: with twenty such rules a search per rule was
// most of a message's cost. A pass by Horspool's rule over the shortest
// value's length (each window's last byte names the values that may start
// there; the skip is the smallest any of them allows) finds every value a
// search of its own would find.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

class ContainsGroup {
 public:
  // At most this many values: the found ones are bits of one word.
  static constexpr std::size_t kMaxValues = 64;

  // `values`: non-empty, lower-cased already when `fold` (ASCII letters of
  // the text are then compared folded).
  ContainsGroup(std::vector<std::string> values, bool fold);

  // Bit i is set when the text holds values[i].
  std::uint64_t Find(std::string_view text) const;

 private:
  std::vector<std::string> values_;
  bool fold_;
  std::size_t window_ = 0;  // the shortest value's length
  std::array<std::uint8_t, 256> shift_{};
  // Per byte: the values whose first window_ bytes end with it.
  std::array<std::uint64_t, 256> ending_{};
};

}  // namespace hv
