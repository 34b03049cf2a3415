// Random changes to a text for the fuzz tests of the readers.
#pragma once

#include <random>
#include <string>

namespace hv::test {

// A seed with a few random changes: replaced, inserted and removed bytes.
inline std::string Mutate(std::mt19937& rng, std::string text) {
  std::uniform_int_distribution<int> byte(0, 255);
  int changes = std::uniform_int_distribution<int>(1, 8)(rng);
  for (int i = 0; i < changes; ++i) {
    std::size_t at = text.empty() ? 0 : std::uniform_int_distribution<std::size_t>(0, text.size())(rng);
    switch (rng() % 4) {
      case 0:
        if (at < text.size()) text[at] = static_cast<char>(byte(rng));
        break;
      case 1:
        text.insert(at, 1, static_cast<char>(byte(rng)));
        break;
      case 2:
        if (at < text.size()) text.erase(at, 1);
        break;
      default:
        text.insert(at, std::string(rng() % 1200, static_cast<char>(byte(rng))));
        break;
    }
  }
  return text;
}

}  // namespace hv::test
