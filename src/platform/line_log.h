#pragma once

#include <string>

namespace platform {

// A log for scripts and tests that watch a program without a screen: when
// the environment variable named at construction names a file, each line is
// appended to it; otherwise nothing is written.
class LineLog {
 public:
  explicit LineLog(const char* variable);
  bool Enabled() const { return !file_.empty(); }
  void Append(const std::string& line) const;

 private:
  std::string file_;
};

}  // namespace platform
