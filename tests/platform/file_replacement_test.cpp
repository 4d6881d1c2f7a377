#include "platform/file_replacement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/file_size_limit.h"
#include "support/same_bytes.h"
#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;

// A write that fails is not hidden by one that succeeds after it (the disk
// had room again): a new content with a piece missing is never committed.
TEST(FileReplacement, AWriteThatFailedIsNotForgottenByALaterOne) {
  const TempDir dir;
  const auto file = dir.Write("f.ini", "old");
  const std::string piece(128 * 1024, 'x');  // large: written as it comes
  {
    platform::FileReplacement replacement(file, platform::FileReplacement::Kind::Save);
    {
      const testsupport::FileSizeLimit limit(1024);
      replacement.Append(piece);
    }
    replacement.Append(piece);
    EXPECT_TRUE(replacement.Commit());
  }
  EXPECT_TRUE(testsupport::SameBytes(testsupport::ReadFileBytes(file), "old"));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);  // no half-written file is left beside it
}

// A new content is made from the file it replaces: the one the name had
// when the replacement started, even when another file takes the name
// before it is read; a file that did not exist is none.
TEST(FileReplacement, GivesTheFileItReplacesToReadFrom) {
  using platform::FileReplacement;
  const TempDir dir;
  const auto file = dir.Write("f.ini", "read");
  const FileReplacement replacement(file, FileReplacement::Kind::Tidy);
  std::filesystem::rename(dir.Write("other.ini", "newer"), file);
  std::string read(8, '\0');
  read.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::pread(replacement.OldFile(), read.data(), 8, 0))));
  EXPECT_EQ(read, "read");
  const FileReplacement created(dir / "new.ini", FileReplacement::Kind::Save);
  EXPECT_EQ(created.OldFile(), -1);
}

}  // namespace
