// The pop-up limit: one clock reading per pop-up, one entry per user.
#include "daemon/popup_limit.h"

namespace hv {
namespace {

// The user that a target names: the part after the last backslash
// ("DOMAIN\user"), in lower case (user names are matched ignoring case).
std::string UserKey(std::string_view target) {
  if (const std::size_t separator = target.find_last_of('\\'); separator != std::string_view::npos)
    target.remove_prefix(separator + 1);
  std::string key(target);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

}  // namespace

PopupLimit::Decision PopupLimit::Admit(std::string_view target, Clock::time_point now) {
  if (interval_.count() <= 0) return {true, 0};
  auto [it, first] = users_.try_emplace(UserKey(target));
  User& user = it->second;
  if (!first && now - user.shown < interval_) {
    ++user.held_back;
    return {false, 0};
  }
  user.shown = now;
  const std::uint64_t held_back = user.held_back;
  user.held_back = 0;
  return {true, held_back};
}

std::string PopupLimit::WithHeldBack(const std::string& text, std::uint64_t held_back) {
  if (held_back == 0) return text;
  return text + " [" + std::to_string(held_back) + (held_back == 1 ? " pop-up" : " pop-ups") +
         " held back since the last one]";
}

}  // namespace hv
