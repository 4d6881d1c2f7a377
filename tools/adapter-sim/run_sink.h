#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>

#include "run_report.h"

namespace adaptersim {

// Where finished runs go: the readable report, the machine-readable lines,
// the saved bytes; and the tally that decides the exit status.
class RunSink {
 public:
  // `readable` and `lines` may be null.
  RunSink(std::ostream* readable, std::ostream* lines, std::optional<std::filesystem::path> saveFolder);

  void Take(const RunReport& run);
  int Runs() const { return runs_; }
  // 0 when every run was a valid image and at least `wanted` runs came, else 1.
  int ExitStatus(std::optional<int> wanted) const;
  // The closing "done" line.
  void Close(std::optional<int> wanted) const;

 private:
  std::ostream* readable_;
  std::ostream* lines_;
  std::optional<std::filesystem::path> saveFolder_;
  int runs_ = 0;
  int validRuns_ = 0;
};

}  // namespace adaptersim
