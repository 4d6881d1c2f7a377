/*
 * Checks the two byte inputs: a file opened with FileInput::Open and a vector held by MemoryInput
 * are read in parts, Remaining counts down to zero, and a read at the end returns 0 instead of
 * failing. Open gives null for anything but an existing regular file.
 */
#include "platform/byte_input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <vector>

#include "support/temp_dir.h"

namespace {

// "abcde" read through a 3-byte buffer: 3 bytes ("abc"), then 2 ("de", so part[1] is 'e' while
// part[2] still holds 'c'), then 0.
TEST(FileInput, ReadsTheFileFrontToBackAndStopsAtItsEnd) {
  const testsupport::TempDir dir;
  const auto input = platform::FileInput::Open(dir.Write("five", "abcde"));
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->Remaining(), 5u);
  std::array<std::uint8_t, 3> part{};
  EXPECT_EQ(input->Read(part), 3u);
  EXPECT_EQ(part[0], 'a');
  EXPECT_EQ(input->Remaining(), 2u);
  EXPECT_EQ(input->Read(part), 2u);
  EXPECT_EQ(part[1], 'e');
  EXPECT_EQ(input->Read(part), 0u);
  EXPECT_EQ(input->Remaining(), 0u);
}

// mkfifo must succeed, or the pipe case would only repeat the absent-file case.
TEST(FileInput, OnlyRegularFilesOpen) {
  const testsupport::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(platform::FileInput::Open(dir / "pipe"), nullptr);
  EXPECT_EQ(platform::FileInput::Open(dir / "folder"), nullptr);
  EXPECT_EQ(platform::FileInput::Open(dir / "absent"), nullptr);
}

// {1, 2, 3} read in twos gives 2, then 1 (part[0] becomes 3), then 0.
TEST(MemoryInput, ReadsWhatItHoldsAndNoMore) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  platform::MemoryInput input(bytes);
  std::array<std::uint8_t, 2> part{};
  EXPECT_EQ(input.Read(part), 2u);
  EXPECT_EQ(input.Remaining(), 1u);
  EXPECT_EQ(input.Read(part), 1u);
  EXPECT_EQ(part[0], 3);
  EXPECT_EQ(input.Read(part), 0u);
}

}  // namespace
