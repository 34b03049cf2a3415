// Framing of syslog over TCP: octet counting and LF/NUL trailers told apart
// per frame, whatever the pieces the bytes arrive in; long frames cut
// without losing the stream's sync; a partial frame at the end; which
// frame is open between pieces.
#include "syslog/TcpFrameReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv {
namespace {

struct Frames {
  std::vector<std::string> messages;
  std::vector<bool> cut;
};

// Feeds the stream in pieces of `piece` bytes (0: all at once).
Frames Split(const std::string& stream, std::size_t piece, std::size_t max = 16, bool finish = false) {
  Frames f;
  TcpFrameReader reader(
      [&](std::string_view m, bool cut) {
        f.messages.emplace_back(m);
        f.cut.push_back(cut);
      },
      max);
  if (piece == 0) piece = stream.size() ? stream.size() : 1;
  for (std::size_t i = 0; i < stream.size(); i += piece) reader.Feed(std::string_view(stream).substr(i, piece));
  if (finish) reader.Finish();
  return f;
}

TEST(TcpFrameReader, splits_every_framing_the_same_in_any_pieces) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"octet counting", "5 <13>a3 xyz", {"<13>a", "xyz"}},
      {"LF trailer", "<13>a\n<14>bc\n", {"<13>a", "<14>bc"}},
      {"NUL trailer", std::string("<13>a\0<14>b\0", 12), {"<13>a", "<14>b"}},
      {"CR LF and blank lines between frames", "<13>a\r\n\n\n<14>b\n", {"<13>a\r", "<14>b"}},
      {"framings mixed per frame", "3 abc<13>d\n2 ef", {"abc", "<13>d", "ef"}},
      {"counted frame holding LF and NUL", std::string("5 a\nb\0c", 7), {std::string("a\nb\0c", 5)}},
      {"LF after a counted frame", "3 abc\n3 def\n", {"abc", "def"}},
      {"digits without a space are a line", "12ab\n", {"12ab"}},
      {"a zero length is a line", "0 x\n", {"0 x"}},
      {"too many length digits are a line", "1234567890 x\n", {"1234567890 x"}},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {0, 1, 2, 3}) {
      EXPECT_EQ(Split(c.stream, piece).messages, c.messages) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(TcpFrameReader, cuts_long_frames_and_keeps_reading_the_next_ones) {
  const std::string long_text(40, 'x');
  for (std::size_t piece : {0, 1, 7}) {
    Frames lines = Split(long_text + "\n<13>next\n", piece);
    ASSERT_EQ(lines.messages.size(), 2u) << piece;
    EXPECT_EQ(lines.messages[0], std::string(16, 'x'));
    EXPECT_EQ(lines.cut, (std::vector<bool>{true, false}));
    EXPECT_EQ(lines.messages[1], "<13>next");

    Frames counted = Split("40 " + long_text + "2 ok", piece);
    ASSERT_EQ(counted.messages.size(), 2u) << piece;
    EXPECT_EQ(counted.messages[0], std::string(16, 'x'));
    EXPECT_EQ(counted.cut, (std::vector<bool>{true, false}));
    EXPECT_EQ(counted.messages[1], "ok");
  }
  Frames exact = Split(std::string(16, 'y') + "\n", 0);
  EXPECT_EQ(exact.cut, (std::vector<bool>{false}));
}

TEST(TcpFrameReader, gives_a_partial_frame_at_the_end_of_the_stream) {
  EXPECT_EQ(Split("<13>a\n<13>unfinished", 3, 16, true).messages,
            (std::vector<std::string>{"<13>a", "<13>unfinished"}));
  EXPECT_EQ(Split("10 short", 3, 16, true).messages, (std::vector<std::string>{"short"}));
  EXPECT_TRUE(Split("<13>a\n\n", 0, 16, true).messages.size() == 1) << "no empty message after a trailer";
}

// The listener closes a connection whose open frame stays the same too
// long: each piece that ends one frame and begins another must show a new one.
TEST(TcpFrameReader, names_the_open_frame_between_pieces) {
  TcpFrameReader reader([](std::string_view, bool) {});
  EXPECT_EQ(reader.OpenFrame(), 0u);
  struct Step {
    const char* piece;
    bool open;
  };
  const Step steps[] = {{"<13>a", true}, {"bc\n<13>d", true}, {"\n", false}, {"5 ab", true}, {"cde3 x", true},
                        {"yz", false},   {"12", true},         {"\n", false}};
  std::uint64_t before = 0;
  for (const Step& step : steps) {
    reader.Feed(step.piece);
    const std::uint64_t frame = reader.OpenFrame();
    EXPECT_EQ(frame != 0, step.open) << step.piece;
    if (step.open) EXPECT_NE(frame, before) << step.piece << " begins a frame";
    before = frame;
  }
  reader.Feed("<13>left open");
  EXPECT_NE(reader.OpenFrame(), 0u);
  reader.Finish();
  EXPECT_EQ(reader.OpenFrame(), 0u);
}

}  // namespace
}  // namespace hv
