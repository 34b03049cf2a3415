// The lines held by path across receive batches: each hold gives every
// file its lines once, in the order the files were first held, whatever
// the holds before it held.
#include "daemon/held_file_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace hv {
namespace {

using Written = std::vector<std::pair<std::string, std::string>>;

void Hold(HeldFileLines& held, const std::string& path, const std::string& line) {
  const std::size_t start = held.Arena().size();
  held.Arena() += line + "\n";
  held.Add(path, 0, nullptr, start);
}

Written WriteOut(HeldFileLines& held) {
  Written written;
  held.WriteOut([&](const HeldFileLines::FileLines& file) {
    written.emplace_back(std::string(file.path), std::string(file.bytes));
    EXPECT_EQ(file.line_rules.size(), static_cast<std::size_t>(std::count(file.bytes.begin(), file.bytes.end(), '\n')));
  });
  EXPECT_TRUE(held.Empty());
  return written;
}

TEST(HeldFileLines, each_hold_writes_its_files_in_the_order_first_held) {
  HeldFileLines held;
  Hold(held, "a", "1");
  Hold(held, "b", "2");
  Hold(held, "a", "3");
  EXPECT_EQ(WriteOut(held), (Written{{"a", "1\n3\n"}, {"b", "2\n"}}));
  // The next hold knows the paths, in its own order, and nothing of the last.
  Hold(held, "c", "4");
  Hold(held, "b", "5");
  Hold(held, "b", "6");
  EXPECT_EQ(WriteOut(held), (Written{{"c", "4\n"}, {"b", "5\n6\n"}}));
  EXPECT_EQ(WriteOut(held), Written{});
  // Many paths, each hold a few of them: the known ones are forgotten in
  // between, and every hold is still whole.
  for (int round = 0; round < 20; ++round) {
    Written expected;
    for (int i = 0; i < 1000; ++i) {
      const std::string path = "p" + std::to_string(round * 1000 + i % 500);
      Hold(held, path, std::to_string(i));
      if (i < 500)
        expected.emplace_back(path, std::to_string(i) + "\n");
      else
        expected[static_cast<std::size_t>(i - 500)].second += std::to_string(i) + "\n";
    }
    ASSERT_EQ(WriteOut(held), expected) << round;
  }
}

// A write that holds a line anew (a report of a failed write goes through
// the rules) loses nothing: the new line waits for the next write-out.
TEST(HeldFileLines, a_line_held_while_writing_is_written_next) {
  HeldFileLines held;
  Hold(held, "a", "1");
  Hold(held, "b", "2");
  Written written;
  held.WriteOut([&](const HeldFileLines::FileLines& file) {
    written.emplace_back(std::string(file.path), std::string(file.bytes));
    if (file.path == "a") Hold(held, "a", "report");
  });
  EXPECT_EQ(written, (Written{{"a", "1\n"}, {"b", "2\n"}}));
  EXPECT_EQ(WriteOut(held), (Written{{"a", "report\n"}}));
  Hold(held, "b", "3");
  EXPECT_EQ(WriteOut(held), (Written{{"b", "3\n"}}));
}

}  // namespace
}  // namespace hv
