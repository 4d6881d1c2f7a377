#include "platform/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

std::vector<std::string> ReadAll(const std::string& content) {
  testsupport::TempDir dir;
  platform::TextLineReader reader(dir.Write("f.txt", content));
  std::vector<std::string> lines;
  std::string line;
  for (int guard = 0; guard < 100 && reader.ReadLine(line); ++guard) lines.push_back(line);
  return lines;
}

TEST(TextLineReader, LineEndsOfEveryKind) {
  using Lines = std::vector<std::string>;
  const std::pair<std::string, Lines> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\n", {"a", ""}},  // a trailing empty line is a line
      {"\n\r\r\n", {"", "", ""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
  };
  for (const auto& [content, expected] : cases) {
    EXPECT_EQ(ReadAll(content), expected) << content;
    const auto views = platform::SplitLines(content);
    EXPECT_EQ(Lines(views.begin(), views.end()), expected) << content;  // the same rule in memory
  }
}

TEST(TextLineReader, LinesAcrossTheReadBuffer) {
  // The CR of a CR LF is the last byte of the first 64 KB read, its LF the
  // first of the next: still one line end.
  const std::string first(64 * 1024 - 1, 'x');
  const auto lines = ReadAll(first + "\r\n" + std::string(70 * 1024, 'y') + "\nz");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1].size(), 70u * 1024);
  EXPECT_EQ(lines[2], "z");
}

TEST(TextLineReader, MissingFileReadsNothing) {
  platform::TextLineReader reader("/nonexistent/quill/file");
  std::string line;
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_FALSE(reader.ReadLine(line));
}

}  // namespace
