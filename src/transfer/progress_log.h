#pragma once

#include <cstdint>
#include <string>

#include "platform/line_log.h"

namespace transfer {

// For scripts and tests that watch a program without a screen: when
// QUILLMOTE_PROGRESS_LOG names a file, the progress window appends to it one
// line for every status it receives,
//   status code=<0-255> sent=<0|1> value=<n> text=<the status line after it>
// and one when it closes,
//   closed text=<the status line> error=<0|1>
class ProgressLog {
 public:
  void Status(std::uint32_t Code, std::int32_t Value, const std::string& Text) const;
  void Closed(const std::string& Text, bool Error) const;

 private:
  platform::LineLog log_{"QUILLMOTE_PROGRESS_LOG"};
};

}  // namespace transfer
