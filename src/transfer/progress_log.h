#pragma once

#include <cstdint>
#include <string>

namespace transfer {

// For scripts and tests that watch a program without a screen: when
// QUILLMOTE_PROGRESS_LOG names a file, the progress window appends to it one
// line for every status it receives,
//   status code=<0-255> sent=<0|1> value=<n> text=<the status line after it>
// and one when it closes,
//   closed text=<the status line> error=<0|1>
class ProgressLog {
 public:
  ProgressLog();
  void Status(std::uint32_t Code, std::int32_t Value, const std::string& Text);
  void Closed(const std::string& Text, bool Error);

 private:
  void Append(const std::string& Line);

  std::string file_;
};

}  // namespace transfer
