// Tests of the product texts read from a program file: a probe program built
// with a version block, a program without one, a text file and no file.
#include "util/VerRes.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/process.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "util/Utils.h"

namespace hv {
namespace {

// Reads version blocks through TVerRes and through the FileProductName and FileProductVersion
// helpers, which must agree. The probe is read from outside and also run as a child that reads its
// own file. Files without a block must give empty texts and raise nothing.
const std::string kProbe = HV_VERSION_PROBE_PATH;
// The probe's product name, read through the wide calls and given as UTF-8.
const std::string kProbeName = "Probe Prüfung";

TEST(VerRes, ReadsTheProbesBlockAndTranslation) {
  TVerRes version(kProbe);
  EXPECT_TRUE(version.HasBlock());
  EXPECT_GT(version.Size(), 16);
  EXPECT_EQ(version.Language(), 0x0409);
  EXPECT_EQ(version.CodePage(), 1252);
  // Language and code page as four hex digits each: 0x0409, then 1252 = 0x04E4.
  EXPECT_EQ(version.Translation(), "040904E4");
  EXPECT_EQ(version.GetProductName(), kProbeName);
  EXPECT_EQ(version.GetProductVersion(), "7.25b");
  EXPECT_EQ(version.QueryValue("FileVersion"), "7.2.5.1");
  // A name the block does not hold gives an empty text, not an error.
  EXPECT_EQ(version.QueryValue("CompanyName"), "");
  EXPECT_EQ(version.QueryValue(std::string(231, 'N')), "");
  EXPECT_EQ(FileProductName(kProbe), kProbeName);
  EXPECT_EQ(FileProductVersion(kProbe), "7.25b");
}

TEST(VerRes, BothProgramsCarryTheirProductTextsUnderTheJapaneseTranslation) {
  const struct {
    const char* file;
    const char* name;
    const char* version;
  } programs[] = {{HV_SYSLOGD_PATH, "Halvorn syslogd", HV_SYSLOGD_VERSION},
                  {HV_LOGGER_PATH, "Halvorn Logger", HV_LOGGER_VERSION}};
  for (const auto& program : programs) {
    SCOPED_TRACE(program.file);
    TVerRes version(program.file);
    // 0x0411 is Japanese and 0x03A4 is code page 932.
    EXPECT_EQ(version.Translation(), "041103A4");
    EXPECT_EQ(version.GetProductName(), program.name);
    EXPECT_EQ(version.GetProductVersion(), program.version);
  }
}

TEST(VerRes, ProgramFindsTheBlockInItsOwnFile) {
  // Without arguments the probe prints its product name and version, one per line.
  const test::RunResult run = test::Run(kProbe, {});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kProbeName + "\n7.25b\n");
}

TEST(VerRes, FilesWithoutABlockGiveEmptyTexts) {
  test::TempDir dir;
  const std::string text_file = dir / "plain.txt";
  test::WriteFile(text_file, "no version here\n");
  const std::string elf_prefix = dir / "cut";
  // Only the first 7 of the 16 identification bytes of an ELF file, so it starts like a program
  // but ends too early. The literal is split because E is a hex digit and would be read as part of
  // the \x escape.
  test::WriteFile(elf_prefix,
                  "\x7f"
                  "ELF\x02\x01\x01");
  for (const std::string& file :
       {OwnProgramPath(), text_file, elf_prefix, dir / "missing.exe", dir.Path().string(), std::string()}) {
    SCOPED_TRACE(file);
    TVerRes version(file);
    EXPECT_FALSE(version.HasBlock());
    EXPECT_EQ(version.GetProductName(), "");
    EXPECT_EQ(version.GetProductVersion(), "");
    EXPECT_EQ(FileProductName(file), "");
    EXPECT_EQ(FileProductVersion(file), "");
  }
}

}  // namespace
}  // namespace hv
