// Tests of the shared helpers: field splitting with quotes and double-byte
// characters, creating and dating files, and the product texts.
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

// Feeds tables of index, delimiter, text and expected field to GetField through ExpectFields; the
// length limit and the lead-byte test have direct calls. The file tests work in a fresh temporary
// folder and read dates back through ModifiedSeconds, to compare them with LocalToUnixSeconds of a
// local DateTime. Where a date must stay as it is, the test first sets a known one, reads it back
// and compares with that.
struct FieldRow {
  int index;
  char delimiter;
  std::string text;
  std::string field;
};

// EXPECT_EQ does not leave the function, so one wrong row does not hide the rows after it; the
// printed call tells the rows apart.
void ExpectFields(const std::vector<FieldRow>& rows) {
  for (const FieldRow& row : rows) {
    EXPECT_EQ(GetField(row.index, row.delimiter, row.text), row.field)
        << "GetField(" << row.index << ", '" << row.delimiter << "', " << row.text << ")";
  }
}

// Quotes are taken off only when the field begins with one: "ab"cd gives ab and drops cd, while
// ab"c d"e keeps its quotes, which still stop the blank from splitting. A doubled quote inside a
// quoted field stands for one.
TEST(GetField, SplitsAndUnquotesLikeTheExamples) {
  ExpectFields({
      {0, ':', "auth:security", "auth"},
      {1, ':', "auth:security", "security"},
      {1, ':', "kern", ""},
      {1, ':', "a::b", ""},
      {2, ':', "a::b", "b"},
      {0, ' ', "\"C:\\log file.txt\" STDOUT", "C:\\log file.txt"},
      {1, ' ', "\"C:\\log file.txt\" STDOUT", "STDOUT"},
      {0, ' ', "ab\"c d\"e f", "ab\"c d\"e"},
      {0, ' ', "\"ab\"cd ef", "ab"},
      {0, ' ', "\"abc def", "abc def"},
      {0, ' ', "\"a\"\"b\" c", "a\"b"},
  });
}

// Fields count from 0, and an index below 0 or past the last field gives an empty text, not an
// error. Delimiters are not merged, so " a b " has an empty field 0.
TEST(GetField, EdgesOfIndexAndDelimiters) {
  ExpectFields({
      {0, ':', "", ""},
      {3, ':', "", ""},
      {-1, ':', "", ""},
      {-1, ':', "a:b", ""},
      {2, ':', "a:b", ""},
      {0, '.', "user", "user"},
      {1, '.', "user", ""},
      {0, ':', ":a", ""},
      {1, ':', ":a", "a"},
      {1, ':', "a:", ""},
      {0, ' ', " a b ", ""},
      {1, ' ', "a\t b", "b"},
      {0, ' ', "a\t b", "a\t"},
      {2, '.', "a.b.c.d", "c"},
  });
}

// In """a" the first quote opens the field, the next two give one quote and the last closes it,
// which leaves "a.
TEST(GetField, QuotesSpanFieldsAndStayInsideUnquotedFields) {
  ExpectFields({
      // An odd quote keeps every later delimiter inside quotes.
      {0, ' ', "a\"b c d", "a\"b c d"},
      {1, ' ', "a\"b c d", ""},
      {1, ' ', "x \"a b\" c", "a b"},
      {2, ' ', "x \"a b\" c", "c"},
      {1, ':', "x:\"1:2\":y", "1:2"},
      {0, ' ', "\"", ""},
      {0, ' ', "\"\"", ""},
      {1, ' ', "a \"\" b", ""},
      {2, ' ', "a \"\" b", "b"},
      {0, ' ', "\"a\"\"\"", "a\""},
      {0, ' ', "\"\"\"a\"", "\"a"},
      {0, ' ', "mid\"dle", "mid\"dle"},
  });
}

TEST(GetField, QuotedFieldWithoutClosingQuoteKeepsBytesTwoTo2048) {
  const std::string body(3000, 'x');
  // The opening quote is byte 1 of the field, so 2048 - 1 = 2047 bytes of the body remain.
  EXPECT_EQ(GetField(0, ' ', "\"" + body), std::string(2047, 'x'));
  // A closing quote beyond byte 2048 is cut away with the rest.
  EXPECT_EQ(GetField(0, ' ', "\"" + body + "\" tail"), std::string(2047, 'x'));
  // The closing quote is byte 2002, inside the limit, so nothing is cut.
  EXPECT_EQ(GetField(0, ' ', "\"" + std::string(2000, 'y') + "\" tail"), std::string(2000, 'y'));
}

// Shift-JIS lead bytes: 0x81-0x9F and 0xE0-0xFC.
bool ShiftJisLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

TEST(GetField, TrailByteEqualToTheDelimiterNeitherSplitsNorIsLost) {
  // "\x95\x5c" is one Shift-JIS character whose trail byte is a backslash,
  // "\x83\x7c" one whose trail byte is "|".
  const std::string text =
      "a\x95\x5c"
      "b\\c";
  // The first 0x5C belongs to the lead byte 0x95 before it, so the split falls on the second one,
  // in front of c.
  EXPECT_EQ(GetField(0, '\\', text, &ShiftJisLeadByte),
            "a\x95\x5c"
            "b");
  EXPECT_EQ(GetField(1, '\\', text, &ShiftJisLeadByte), "c");
  EXPECT_EQ(GetField(0, '|', "\x83\x7c|z", &ShiftJisLeadByte), "\x83\x7c");
  EXPECT_EQ(GetField(1, '|', "\x83\x7c|z", &ShiftJisLeadByte), "z");
  // A lead byte at the very end has no trail byte and stays a plain byte.
  EXPECT_EQ(GetField(0, ':', "ab\x95", &ShiftJisLeadByte), "ab\x95");
  // Without the lead-byte test (this system's code page) bytes split as they are.
  EXPECT_EQ(GetField(0, '\\', text), "a\x95");
  // Both 0x5C bytes split now, and b is what lies between them.
  EXPECT_EQ(GetField(1, '\\', text), "b");
}

// The epoch of the file clock is up to the library, so the time is converted to the system clock
// before it is counted in seconds from 1970.
std::int64_t ModifiedSeconds(const std::string& path) {
  const auto time = std::filesystem::last_write_time(path);
  const auto system = std::chrono::file_clock::to_sys(time);
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

TEST(TouchFile, CreatesAMissingFileEmpty) {
  test::TempDir dir;
  const std::string path = dir / "new.log";
  TouchFile(path);
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(TouchFile, DatesAnExistingFileNowAndKeepsItsContent) {
  test::TempDir dir;
  const std::string path = dir / "old.log";
  test::WriteFile(path, "kept\r\n");
  // An old date makes the later change visible, and its even second is stored exactly.
  SetFileDate(path, DateTime{2001, 2, 3, 4, 5, 6, 0});
  ASSERT_EQ(ModifiedSeconds(path), LocalToUnixSeconds(DateTime{2001, 2, 3, 4, 5, 6, 0}));

  // The clock is read on both sides of the call, so the bounds hold however long the call takes.
  const std::int64_t before = LocalToUnixSeconds(NowLocal());
  TouchFile(path);
  const std::int64_t after = LocalToUnixSeconds(NowLocal());
  EXPECT_EQ(test::ReadFile(path), "kept\r\n");
  EXPECT_GE(ModifiedSeconds(path), before - 1);  // FAT time keeps even seconds
  EXPECT_LE(ModifiedSeconds(path), after);
}

TEST(TouchFile, RaisesTheCreationErrorNamingTheFile) {
  test::TempDir dir;
  const std::string path = dir / "no-such-folder/x.log";
  try {
    TouchFile(path);
    // Reached only when TouchFile returns without an error; FAIL then leaves the test at once.
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "ファイル " + path + " を作成できません");
  }
  EXPECT_FALSE(FileExists(path));
}

TEST(SetFileDate, SetsTheLocalTimeInStepsOfTwoSeconds) {
  test::TempDir dir;
  const std::string path = dir / "f";
  test::WriteFile(path, "x");
  // Second 59.9 becomes 58: the time is rounded down, as the nearest step would already be the
  // next day.
  SetFileDate(path, DateTime{2024, 2, 29, 23, 59, 59, 900});
  EXPECT_EQ(ModifiedSeconds(path), LocalToUnixSeconds(DateTime{2024, 2, 29, 23, 59, 58, 0}));
  SetFileDate(path, DateTime{1980, 1, 1, 0, 0, 1, 0});
  EXPECT_EQ(ModifiedSeconds(path), LocalToUnixSeconds(DateTime{1980, 1, 1, 0, 0, 0, 0}));
}

TEST(SetFileDate, DatesOutsideTheFatRangeAndMissingFilesChangeNothing) {
  test::TempDir dir;
  const std::string path = dir / "f";
  test::WriteFile(path, "x");
  SetFileDate(path, DateTime{2010, 6, 7, 8, 9, 10, 0});
  const std::int64_t set = ModifiedSeconds(path);
  // Too early, too late, a day that does not exist and a default DateTime: each is ignored without
  // an error.
  for (const DateTime& t : {DateTime{1979, 12, 31, 23, 59, 58, 0}, DateTime{2100, 1, 1, 0, 0, 0, 0},
                            DateTime{2010, 2, 30, 0, 0, 0, 0}, DateTime{}}) {
    SetFileDate(path, t);
    EXPECT_EQ(ModifiedSeconds(path), set) << t.year << "-" << t.month << "-" << t.day;
  }
  // Unlike TouchFile, SetFileDate does not create a missing file.
  SetFileDate(dir / "missing", DateTime{2010, 6, 7, 8, 9, 10, 0});
  EXPECT_FALSE(FileExists(dir / "missing"));
}

TEST(SetFileDate, FileHeldOpenWithoutSharingKeepsItsDateSilently) {
  test::TempDir dir;
  const std::string path = dir / "held.log";
  test::WriteFile(path, "x");
  SetFileDate(path, DateTime{2010, 6, 7, 8, 9, 10, 0});
  const std::int64_t set = ModifiedSeconds(path);
  {
    // The open stream keeps others from dating the file until the block ends and its destructor
    // closes it.
    const auto holder = FileStream::OpenForAppend(path);
    SetFileDate(path, DateTime{2020, 1, 1, 0, 0, 0, 0});
    EXPECT_EQ(ModifiedSeconds(path), set);
    TouchFile(path);
    EXPECT_EQ(ModifiedSeconds(path), set);
  }
  // The same date that was ignored above is now taken, which shows that the open stream was the
  // cause.
  SetFileDate(path, DateTime{2020, 1, 1, 0, 0, 0, 0});
  EXPECT_EQ(ModifiedSeconds(path), LocalToUnixSeconds(DateTime{2020, 1, 1, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace hv
