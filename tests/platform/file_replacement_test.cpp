#include "platform/file_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_size_limit.h"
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
    platform::FileReplacement replacement(file, platform::FileReplacement::Missing::Refuse,
                                          platform::FileReplacement::InPlace::Allowed);
    {
      const testsupport::FileSizeLimit limit(1024);
      replacement.Append(piece);
    }
    replacement.Append(piece);
    EXPECT_TRUE(replacement.Commit());
  }
  EXPECT_EQ(testsupport::ReadFileBytes(file), "old");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);  // no half-written file is left beside it
}

// What a replacement replaces is the file of the name when it starts: a
// file renamed over that name after a caller opened it to read is not the
// one the caller read, and a caller that read nothing (no file) expects
// none.
TEST(FileReplacement, TellsWhetherItReplacesTheFileACallerOpened) {
  using platform::FileReplacement;
  const TempDir dir;
  const auto file = dir.Write("f.ini", "read");
  const platform::FileDescriptor read(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  {
    const FileReplacement same(file, FileReplacement::Missing::Refuse, FileReplacement::InPlace::Refused);
    EXPECT_TRUE(same.Replaces(read.get()));
    EXPECT_FALSE(same.Replaces(-1));
  }
  std::filesystem::rename(dir.Write("other.ini", "newer"), file);
  const FileReplacement other(file, FileReplacement::Missing::Refuse, FileReplacement::InPlace::Refused);
  EXPECT_FALSE(other.Replaces(read.get()));
  const FileReplacement created(dir / "new.ini", FileReplacement::Missing::Create, FileReplacement::InPlace::Refused);
  EXPECT_TRUE(created.Replaces(-1));
  EXPECT_FALSE(created.Replaces(read.get()));
}

}  // namespace
