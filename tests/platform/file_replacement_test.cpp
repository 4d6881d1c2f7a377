#include "platform/file_replacement.h"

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

}  // namespace
