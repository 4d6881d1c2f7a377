#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adaptersim {

// What the program did to the line, as the output-queue shim logs it
// (tools/modem-shim, OUTQ_SHIM_WRITES): each write with the bytes it took,
// each flush, each look at the output queue, and when the program made the
// call (CLOCK_MONOTONIC nanoseconds). The far end of a pseudo-terminal cannot see this exactly:
// the kernel moves written bytes across a little later (on a busy machine
// now and then milliseconds later), and a flush drops those it has not moved
// yet.
class WriteLog {
 public:
  struct Record {
    std::int64_t atNs = 0;
    bool flush = false;
    bool look = false;
    std::vector<std::uint8_t> bytes;  // a write's
    std::uint8_t flags = 0;           // a flush's: kFlushRead, kFlushWrite
    std::uint32_t queued = 0;         // a look's: the characters not yet begun
  };

  explicit WriteLog(std::filesystem::path file);

  // Reads the records appended since the last look (a line not yet complete
  // waits for the next).
  void Refresh();
  // The oldest record not yet taken.
  std::optional<Record> Next();

  // One line of the log ("<ns> w 5AFF", "<ns> f 3", "<ns> q 7"); nothing
  // for a line that is none.
  static std::optional<Record> Parse(std::string_view line);

 private:
  std::filesystem::path file_;
  std::ifstream in_;
  std::string partial_;
  std::deque<Record> records_;
};

}  // namespace adaptersim
