/*
 * Counts each finished run and the valid ones among them. When a folder is given, it saves the
 * run's header and payload bytes as run<N>.header and run<N>.payload. It then hands the run to
 * whichever of the two writers was given. ExitStatus and the closing "done" line use the counts.
 */
#include "run_sink.h"

#include <ostream>
#include <string>
#include <string_view>

#include "port_link.h"

namespace adaptersim {

namespace {

// Views the bytes as characters without copying; the view lasts only as long as the vector.
std::string_view Text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

RunSink::RunSink(std::ostream* readable, std::ostream* lines, std::optional<std::filesystem::path> saveFolder)
    : readable_(readable), lines_(lines), saveFolder_(std::move(saveFolder)) {}

void RunSink::Take(const RunReport& run) {
  ++runs_;
  if (run.Valid()) ++validRuns_;
  if (saveFolder_) {
    const auto name = "run" + std::to_string(run.number);
    WriteWhole(*saveFolder_ / (name + ".header"), Text(run.header.bytes));
    WriteWhole(*saveFolder_ / (name + ".payload"), Text(run.payload.bytes));
  }
  if (readable_) WriteReadable(*readable_, run);
  if (lines_) WriteLines(*lines_, run);
}

int RunSink::ExitStatus(std::optional<int> wanted) const {
  // With no `wanted` any count is enough, so zero runs give 0. With 3 wanted, 3 came and 2 valid,
  // the status is 1.
  const bool enough = !wanted || runs_ >= *wanted;
  return enough && validRuns_ == runs_ ? 0 : 1;
}

void RunSink::Close(std::optional<int> wanted) const {
  if (lines_) *lines_ << "done runs=" << runs_ << " valid=" << validRuns_ << " status=" << ExitStatus(wanted) << "\n";
  if (lines_) lines_->flush();
}

}  // namespace adaptersim
