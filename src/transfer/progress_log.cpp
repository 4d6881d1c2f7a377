/*
 * Formats the progress window's log lines; Status writes only while the log is enabled.
 */
#include "transfer/progress_log.h"

#include "transfer/status_codes.h"

namespace transfer {

void ProgressLog::Status(std::uint32_t Code, std::int32_t Value, const std::string& Text) const {
  if (!log_.Enabled()) return;
  // The code is split into its status byte and the StatusSentFlag bit, so a flagged code logs
  // sent=1.
  log_.Append("status code=" + std::to_string(StatusOfCode(Code)) + " sent=" +
              ((Code & StatusSentFlag) != 0 ? "1" : "0") + " value=" + std::to_string(Value) + " text=" + Text);
}

void ProgressLog::Closed(const std::string& Text, bool Error) const {
  log_.Append("closed text=" + Text + " error=" + (Error ? "1" : "0"));
}

}  // namespace transfer
