// Tests of looking values up in a version block, built here byte by byte,
// and of files that hold none.
#include "platform/version_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

// Writes the low byte first and drops bits above 16: 0x0411 becomes 11 04.
void PutU16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

// A block with the translation 0411/03A4 and the given name/value pairs.
std::string MakeBlock(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Each entry is two 16-bit lengths, both counting the closing nul, followed by the name and the
  // value with their nuls.
  std::string body;
  for (const auto& [name, value] : entries) {
    PutU16(body, static_cast<unsigned>(name.size() + 1));
    PutU16(body, static_cast<unsigned>(value.size() + 1));
    body += name + '\0' + value + '\0';
  }
  std::string block = "HVVB";
  // The header takes 16 bytes: 4 of magic, 4 of size, 4 of translation, 2 of entry count and 2 of
  // zero. For ProductName and "X" the body is 4 + 12 + 2 = 18, so the size is 34, stored low half
  // first.
  const std::size_t size = 16 + body.size();
  PutU16(block, static_cast<unsigned>(size & 0xFFFF));
  PutU16(block, static_cast<unsigned>(size >> 16));
  PutU16(block, 0x0411);
  PutU16(block, 932);
  PutU16(block, static_cast<unsigned>(entries.size()));
  PutU16(block, 0);
  return block + body;
}

// Returns exactly the number of bytes reported, including a closing nul, so that the tests check
// the length as well as the text.
std::string Query(const std::string& block, const std::string& path) {
  const void* value = nullptr;
  std::uint32_t length = 0;
  if (!VerQueryValue(block.data(), path, &value, &length)) return "(none)";
  return std::string(static_cast<const char*>(value), length);
}

TEST(VersionBlock, FindsTheTranslationAndNamedTexts) {
  const std::string block = MakeBlock({{"ProductName", "Halvorn syslogd"}, {"ProductVersion", "0.39"}});
  EXPECT_EQ(Query(block, "\\VarFileInfo\\Translation"), std::string("\x11\x04\xA4\x03", 4));
  // 15 characters and the nul make 16. The next query shows that neither the hex digits nor the
  // name depend on case.
  EXPECT_EQ(Query(block, "\\StringFileInfo\\041103A4\\ProductName"), std::string("Halvorn syslogd\0", 16));
  EXPECT_EQ(Query(block, "\\StringFileInfo\\041103a4\\productversion"), std::string("0.39\0", 5));
}

TEST(VersionBlock, AnswersNothingForOtherPathsAndDamagedBlocks) {
  const std::string block = MakeBlock({{"ProductName", "X"}});
  // In turn: another translation, an unknown name, no name, a part too many, an unfinished path,
  // no leading backslash, and two paths that name nothing.
  for (const char* path : {"\\StringFileInfo\\040904E4\\ProductName", "\\StringFileInfo\\041103A4\\Other",
                           "\\StringFileInfo\\041103A4", "\\StringFileInfo\\041103A4\\ProductName\\x", "\\VarFileInfo",
                           "StringFileInfo\\041103A4\\ProductName", "\\", ""}) {
    EXPECT_EQ(Query(block, path), "(none)") << path;
  }
  std::string wrong_magic = block;
  wrong_magic[0] = 'X';
  EXPECT_EQ(Query(wrong_magic, "\\VarFileInfo\\Translation"), "(none)");

  // An entry that claims more bytes than the block holds is never read past.
  std::string overlong = block;
  // The first entry starts at offset 16 with its name length, so offset 18 is the low byte of its
  // value length: 127 bytes claimed where 2 exist.
  overlong[18] = '\x7F';
  EXPECT_EQ(Query(overlong, "\\StringFileInfo\\041103A4\\ProductName"), "(none)");
  std::string too_many = block;
  // Offset 12 is the low byte of the entry count. With 9 claimed and 1 present, the search for an
  // absent name must stop at the end of the block.
  too_many[12] = 9;
  EXPECT_EQ(Query(too_many, "\\StringFileInfo\\041103A4\\Missing"), "(none)");
}

TEST(VersionBlock, FilesWithoutABlockReportSizeZero) {
  test::TempDir dir;
  const std::string text = dir / "t.txt";
  // The file holds the bytes of a well-formed block, yet as plain text it must not count as having
  // one.
  test::WriteFile(text, MakeBlock({{"ProductName", "not in a section"}}));
  for (const std::string& file : {OwnProgramPath(), text, dir / "missing"}) {
    EXPECT_EQ(GetFileVersionInfoSize(file), 0u) << file;
    char buffer[64];
    EXPECT_FALSE(GetFileVersionInfo(file, sizeof buffer, buffer)) << file;
  }
}

}  // namespace
}  // namespace hv
