// One pass for the values of many "contains" filters.
#include "daemon/contains_group.h"

#include <algorithm>
#include <bit>

namespace hv {

namespace {

// Finds which of up to 64 strings occur in a text, moving one window over it from left to right.
// The constructor fills two tables, indexed by byte, from the first window_ bytes of each value.
// Find looks up the window's last byte in both: one gives the values to compare in full, the other
// how far to move on. Fold lowers only the text's letters, so the values must come in lower case.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

ContainsGroup::ContainsGroup(std::vector<std::string> values, bool fold) : values_(std::move(values)), fold_(fold) {
  if (values_.size() > kMaxValues) values_.resize(kMaxValues);
  window_ = SIZE_MAX;
  for (const std::string& value : values_) window_ = std::min(window_, value.size());
  // A single empty value makes the window 0 and switches off the whole group: Find then returns 0.
  if (values_.empty() || window_ == 0) {
    window_ = 0;
    return;
  }
  // Shifts above 255 are cut to 255: a shorter move is always safe.
  shift_.fill(static_cast<std::uint8_t>(std::min<std::size_t>(window_, 255)));
  for (std::size_t v = 0; v < values_.size(); ++v) {
    const std::string& value = values_[v];
    // The window's last byte is left out, as its shift would be 0 and Find would never advance.
    // For "error" and "fail" the window is 4: 'e' and 'f' allow 3, 'a' 2, 'r' and 'i' 1, and other
    // bytes the full 4.
    for (std::size_t i = 0; i + 1 < window_; ++i) {
      const auto byte = static_cast<unsigned char>(value[i]);
      const auto shift = static_cast<std::uint8_t>(std::min<std::size_t>(window_ - 1 - i, 255));
      shift_[byte] = std::min(shift_[byte], shift);
    }
    ending_[static_cast<unsigned char>(value[window_ - 1])] |= std::uint64_t{1} << v;
  }
  if (fold_) {
    // The folded values hold no upper-case letter: a text's upper-case
    // letter moves and ends windows as its lower-case form.
    for (std::size_t c = 'A'; c <= 'Z'; ++c) {
      shift_[c] = shift_[c - 'A' + 'a'];
      ending_[c] = ending_[c - 'A' + 'a'];
    }
  }
}

std::uint64_t ContainsGroup::Find(std::string_view text) const {
  if (window_ == 0 || text.size() < window_) return 0;
  // Shifting a 64-bit word by 64 is undefined, so a full group gets its mask separately.
  const std::uint64_t all = values_.size() == kMaxValues ? ~std::uint64_t{0} : (std::uint64_t{1} << values_.size()) - 1;
  std::uint64_t found = 0;
  const char* const data = text.data();
  for (std::size_t at = 0; at + window_ <= text.size();) {
    const auto tail = static_cast<unsigned char>(data[at + window_ - 1]);
    for (std::uint64_t maybe = ending_[tail] & ~found; maybe != 0; maybe &= maybe - 1) {
      const auto v = static_cast<std::size_t>(std::countr_zero(maybe));
      const std::string& value = values_[v];
      // A value longer than the window may run past the end of the text.
      if (text.size() - at < value.size()) continue;
      std::size_t i = 0;
      if (fold_) {
        while (i < value.size() && Fold(data[at + i]) == value[i]) ++i;
      } else {
        while (i < value.size() && data[at + i] == value[i]) ++i;
      }
      if (i == value.size()) found |= std::uint64_t{1} << v;
    }
    if (found == all) break;
    at += shift_[tail];
  }
  return found;
}

}  // namespace hv
