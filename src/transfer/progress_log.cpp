#include "transfer/progress_log.h"

#include <cstdlib>
#include <fstream>

#include "transfer/status_codes.h"

namespace transfer {

ProgressLog::ProgressLog() {
  if (const char* file = std::getenv("QUILLMOTE_PROGRESS_LOG"); file != nullptr) file_ = file;
}

void ProgressLog::Status(std::uint32_t Code, std::int32_t Value, const std::string& Text) {
  Append("status code=" + std::to_string(StatusOfCode(Code)) + " sent=" + ((Code & StatusSentFlag) != 0 ? "1" : "0") +
         " value=" + std::to_string(Value) + " text=" + Text);
}

void ProgressLog::Closed(const std::string& Text, bool Error) {
  Append("closed text=" + Text + " error=" + (Error ? "1" : "0"));
}

void ProgressLog::Append(const std::string& Line) {
  if (file_.empty()) return;
  std::ofstream(file_, std::ios::app) << Line << '\n';
}

}  // namespace transfer
