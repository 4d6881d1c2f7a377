#include "platform/text_lines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

std::vector<std::string> ReadAll(const std::string& content,
                                 std::size_t maxLineLength = std::numeric_limits<std::size_t>::max()) {
  testsupport::TempDir dir;
  platform::TextLineReader reader(dir.Write("f.txt", content), maxLineLength);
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

TEST(TextLineReader, ALongLineIsHeldOnlyToItsBoundAndItsRestPassedOver) {
  using Lines = std::vector<std::string>;
  const std::string huge(200 * 1024, 'h');  // longer than the read buffer
  const std::pair<std::string, Lines> cases[] = {
      {"abc\nabcd\nabcdefgh\nxy", {"abc", "abcd", "abcd", "xy"}},
      {"abcdefgh\r\nxy\r", {"abcd", "xy"}},  // the cut line's CR LF is one line end
      {"abcdefgh\r", {"abcd"}},              // a line end at the very end adds no line
      {"abcdefgh", {"abcd"}},                // nor does the end of the file
      {"abcdefgh\n\nz", {"abcd", "", "z"}},
      {"abcd\r\nefgh", {"abcd", "efgh"}},  // exactly the bound is whole
      {huge + "\r" + huge + "\r\n" + huge, {"hhhh", "hhhh", "hhhh"}},
  };
  for (const auto& [content, expected] : cases) EXPECT_EQ(ReadAll(content, 4), expected) << content.substr(0, 20);
}

TEST(TextLineReader, ACutLinesRestPassedOverAtOnceGivesItsLastByteThatIsNoBlank) {
  using Ends = std::vector<std::optional<char>>;
  const std::string huge(200 * 1024, 'h');  // longer than the read buffer
  const std::string blanks(70 * 1024, ' ');
  const std::pair<std::string, Ends> cases[] = {
      {"abcd\nabcdef\nabcdefg \t\v\f\nxy", {std::nullopt, 'f', 'g', std::nullopt}},
      {"abcd  \r\nab\r\nabcdefgh", {std::nullopt, std::nullopt, 'h'}},  // a rest of blanks has none
      {"abcd" + huge + "\"" + blanks + "\r\n" + huge + "\r", {'"', 'h'}},
  };
  testsupport::TempDir dir;
  for (const auto& [content, expected] : cases) {
    platform::TextLineReader reader(dir.Write("f.txt", content), 4);
    Ends ends;
    std::string line;
    for (int guard = 0; guard < 100 && reader.ReadLine(line); ++guard) ends.push_back(reader.PassOverRest());
    EXPECT_EQ(ends, expected) << content.substr(0, 20);
  }
}

TEST(TextLineReader, NonEmptyLinesPassOverEmptyOnes) {
  using Lines = std::vector<std::string>;
  const std::pair<std::string, Lines> cases[] = {
      {"", {}},
      {"\r\n\n\r", {}},
      {"\n\na\r\n\r\nb\r\r c\n", {"a", "b", " c"}},
      {std::string(200 * 1024, '\n') + "x" + std::string(70 * 1024, '\r') + "y", {"x", "y"}},
  };
  testsupport::TempDir dir;
  // Runs of line ends of every length up to two words, mixed, before a line.
  const std::string ends = "\r\n\n\r\r\n\n\n\r\r\r\n\n\r\n\r\n";
  for (std::size_t length = 0; length <= ends.size(); ++length) {
    platform::TextLineReader reader(dir.Write("f.txt", ends.substr(0, length) + "z\n" + ends.substr(length) + "y"));
    Lines lines;
    std::string line;
    for (int guard = 0; guard < 100 && reader.ReadNonEmptyLine(line); ++guard) lines.push_back(line);
    EXPECT_EQ(lines, (Lines{"z", "y"})) << length;
  }
  for (const auto& [content, expected] : cases) {
    platform::TextLineReader reader(dir.Write("f.txt", content));
    Lines lines;
    std::string line;
    for (int guard = 0; guard < 100 && reader.ReadNonEmptyLine(line); ++guard) lines.push_back(line);
    EXPECT_EQ(lines, expected) << content.substr(0, 20);
  }
}

TEST(TextLineReader, OnlyARegularFileOpens) {
  testsupport::TempDir dir;
  const auto fifo = dir / "pipe.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::filesystem::path& file : {fifo, dir.path(), std::filesystem::path("/dev/null")}) {
    platform::TextLineReader reader(file);  // opening a pipe with no writer would wait for one
    EXPECT_FALSE(reader.IsOpen()) << file;
  }
}

TEST(TextLineReader, MissingFileReadsNothing) {
  platform::TextLineReader reader("/nonexistent/quill/file");
  std::string line;
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_FALSE(reader.ReadLine(line));
}

}  // namespace
