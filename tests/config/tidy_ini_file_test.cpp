/*
 * Tests config::TidyIniFile, which rewrites an INI file with CRLF line ends, drops empty lines and
 * puts one empty line before each unindented section header. Each test writes a file into a
 * TempDir, runs the tidy on its path and reads the bytes back. The long-line cases also read a key
 * through platform::IniFile before and after, so the value a reader sees must not change. Other
 * tests cover a missing path, a symbolic link, a write that fails under a size limit, and peak
 * memory on a file of many megabytes.
 */
#include "config/tidy_ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ini_file.h"
#include "support/file_size_limit.h"
#include "support/peak_memory.h"
#include "support/same_bytes.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

TEST(TidyIniFile, OneEmptyLineBeforeEachSectionAndCrLfThroughout) {
  // A lone CR or lone LF ends a line, so "\r\n\n" at the start is two empty lines and both go; a
  // line of two blanks is not empty and stays. The NUL case uses the s suffix so that the literal
  // keeps its embedded NUL byte.
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"empty lines go, one comes before a header", "a=1\r\n\r\n\r\n[S]\r\nb=2\r\n[T]\r\n",
       "a=1\r\n\r\n[S]\r\nb=2\r\n\r\n[T]\r\n"},
      {"header on the first line", "[S]\r\nb=2\r\n", "[S]\r\nb=2\r\n"},
      {"empty lines at the start", "\r\n\n[S]\nb=2", "[S]\r\nb=2\r\n"},
      {"indented header gets none", "a=1\r\n [S]\r\n", "a=1\r\n [S]\r\n"},
      {"a line of two blanks stays", "a=1\r\n  \r\nb=2\r\n", "a=1\r\n  \r\nb=2\r\n"},
      {"lone CR and lone LF end lines", "a=1\rb=2\n[S]\rc=3", "a=1\r\nb=2\r\n\r\n[S]\r\nc=3\r\n"},
      {"NUL is an ordinary byte", "a=\0x\n[S]\n"s, "a=\0x\r\n\r\n[S]\r\n"s},
      {"empty lines only", "\r\n\r\n\n\r", ""},
      {"empty file", "", ""},
  };
  const TempDir dir;
  for (const auto& c : cases) {
    const auto file = dir.Write("t.ini", c.before);
    config::TidyIniFile(file.string());
    EXPECT_EQ(ReadFileBytes(file), c.after) << c.what;
  }
}

// A line longer than a reader holds is written as a reader gives it, and
// reads after the tidy as it read before.
TEST(TidyIniFile, ALongLineIsWrittenAsAReaderGivesIt) {
  // 2047 characters is the longest value that is kept. 2046 characters followed by the two-byte
  // character C5 BE put that character across the cut, so it is dropped whole and the value ends
  // at 2046.
  const std::string value2046(2046, 'v');
  const std::string value2047 = value2046 + "v";
  const std::string huge(5 * 1024 * 1024, 'v');
  const std::string longKey(1000, 'K');
  const struct {
    const char* what;
    std::string key;
    std::string line;
    std::string tidied;
  } cases[] = {
      {"a value of 2047 characters under a long key stays whole", longKey, longKey + " = " + value2047,
       longKey + " = " + value2047},
      {"a longer value is cut", "A", "A=" + huge, "A=" + value2047},
      {"a quoted one keeps its quotes", "A", "A = '" + huge + "'  ", "A = '" + value2047 + "'"},
      {"a character across the cut is left out whole", "A", "A=" + value2046 + "\xC5\xBE" + huge, "A=" + value2046},
      {"a run of continuation bytes across the cut", "A",
       "A=" + value2046.substr(0, 2000) + "\xC5" + std::string(5000, '\x80') + "x", "A=" + value2046.substr(0, 2000)},
      {"a value cut after a blank goes in quotes", "A", "A=" + value2046 + " " + huge, "A=\"" + value2046 + " \""},
      {"a line of no value is cut at the bound", "A", ";" + huge,
       ";" + huge.substr(0, platform::IniFile::kMaxLineLength - 1)},
  };
  const TempDir dir;
  for (const auto& c : cases) {
    const auto file = dir.Write("t.ini", "[S]\r\n" + c.line + "\r\n");
    const platform::IniFile ini(file.string());
    // The value is read before the tidy, so the later check compares a reader's view of the cut
    // line with its view of the uncut one; "dflt" comes back both times if the key is not found.
    const std::string before = ini.ReadString("S", c.key, "dflt");
    config::TidyIniFile(file.string());
    EXPECT_TRUE(testsupport::SameBytes(ReadFileBytes(file), "[S]\r\n" + c.tidied + "\r\n")) << c.what;
    EXPECT_EQ(ini.ReadString("S", c.key, "dflt"), before) << c.what;
  }
}

// A missing file, a folder with an INI name and an empty path are each passed in; nothing is
// created or removed.
TEST(TidyIniFile, MissingFileOrFolderIsLeftAlone) {
  const TempDir dir;
  fs::create_directory(dir / "folder.ini");
  config::TidyIniFile((dir / "missing.ini").string());
  config::TidyIniFile((dir / "folder.ini").string());
  config::TidyIniFile("");
  EXPECT_FALSE(fs::exists(dir / "missing.ini"));
  EXPECT_TRUE(fs::is_directory(dir / "folder.ini"));
}

// The tidy goes through the link: the target's content changes and keeps its permission bits, and
// the link stays a link.
TEST(TidyIniFile, KeepsPermissionsAndReplacesTheTargetOfALink) {
  const TempDir dir;
  const auto file = dir.Write("real.ini", "a=1\n\n[S]\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(file, dir / "link.ini");
  config::TidyIniFile((dir / "link.ini").string());
  EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
  EXPECT_EQ(ReadFileBytes(file), "a=1\r\n\r\n[S]\r\n");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(TidyIniFile, WriteThatFailsLeavesTheFileAsItWas) {
  const TempDir dir;
  const std::string messy = "a=1\n\n\n[S]\nb=2\n[T]\nc=3\n";
  const auto file = dir.Write("t.ini", messy);
  {
    // With writes bounded to 8 bytes the tidied text cannot be written; the block ends the limit
    // before the file is read back.
    const testsupport::FileSizeLimit limit(8);  // the tidy text is longer than 8 bytes
    config::TidyIniFile(file.string());
  }
  EXPECT_EQ(ReadFileBytes(file), messy);
  // A single entry means no temporary file was left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);  // no half-written file is left beside it
}

// `lines` lines of "a=1" ended by `end`.
std::string ShortLines(std::size_t lines, const std::string& end) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text += "a=1" + end;
  return text;
}

// Each line is written out as it is read, so the tidy of a file of
// millions of short lines takes no more memory than a few lines.
TEST(TidyIniFile, ManyMegabytesOfShortLinesAreTidiedHoldingOnlyAFewLines) {
  // Each "a=1\n" line is 4 bytes, so a block is 64 KiB and 128 blocks make 8 MiB; with CRLF each
  // line takes 5 bytes, giving 10 MiB. The allowed growth of 2 MiB is a fifth of that output.
  constexpr std::size_t kBlockLines = 16 * 1024;  // 64 KiB of lines
  constexpr std::size_t kBlocks = 128;            // 8 MiB, 10 MiB once tidied
  const TempDir dir;
  const auto file = dir / "huge.ini";
  {
    std::ofstream out(file, std::ios::binary);
    const std::string block = ShortLines(kBlockLines, "\n");
    for (std::size_t i = 0; i < kBlocks; ++i) out << block;
  }
  const std::string tidiedBlock = ShortLines(kBlockLines, "\r\n");
  // Peak memory is reset after the file and the expected block are built, so only the tidy's own
  // growth is measured.
  ASSERT_TRUE(testsupport::ResetOwnPeakMemory());
  const long before = testsupport::PeakMemoryKb(::getpid());
  config::TidyIniFile(file.string());
  EXPECT_LT(testsupport::PeakMemoryKb(::getpid()) - before, 2 * 1024);
  ASSERT_EQ(fs::file_size(file), kBlocks * tidiedBlock.size());
  std::ifstream in(file, std::ios::binary);
  std::string read(tidiedBlock.size(), '\0');
  // The file is compared block by block against tidiedBlock. The size check above already ensures
  // that every read gets a full block.
  for (std::size_t i = 0; i < kBlocks && in.read(read.data(), static_cast<std::streamsize>(read.size())); ++i) {
    ASSERT_TRUE(testsupport::SameBytes(read, tidiedBlock)) << "block " << i;
  }
}

}  // namespace
