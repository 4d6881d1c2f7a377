// A save that fails at its last step, or whose process is killed halfway,
// leaves a settings file that reads as before (or, written in place, one
// that is never padded with zeros).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ini_files_of_users.h"
#include "support/child_process.h"
#include "support/same_bytes.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace {

using namespace inifiles;
using testsupport::ReadFileBytes;

constexpr const char* kOld = "[S]\nA=1\n";

// The probe's exit status after `arguments`, with the fault shim preloaded
// and `switches` (NAME=VALUE) set.
std::optional<int> RunProbeWithFaults(const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& switches, const fs::path& output) {
  std::vector<std::string> variables = {std::string("LD_PRELOAD=") + READ_FAULT_SHIM};
  variables.insert(variables.end(), switches.begin(), switches.end());
  return StartProbe(arguments, variables, output)->Wait(testsupport::kHangBound);
}

// A save whose content cannot be made durable (fsync fails) is a failed
// save, whichever way it writes; renaming, it leaves the file as it was and
// nothing beside it.
TEST(IniFileCrash, ASaveThatCannotSyncFails) {
  for (const bool secondName : {false, true}) {
    SCOPED_TRACE(secondName ? "in place" : "renamed over");
    const testsupport::TempDir dir;
    const auto file = dir.Write("QUILLMOTE.INI", kOld);
    if (secondName) fs::create_hard_link(file, dir / "second.ini");
    const testsupport::TempDir outputDir;
    const auto output = outputDir / "probe.out";
    EXPECT_EQ(RunProbeWithFaults({"write", file.string()}, {"FSYNC_FAULT=1"}, output), 1) << ReadFileBytes(output);
    if (secondName) continue;
    EXPECT_EQ(ReadFileBytes(file), kOld);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"QUILLMOTE.INI"});
  }
}

// A save in place killed after it took room and before it wrote a byte: the
// file keeps its old content and size, with no tail of zeros, though the new
// content was longer.
TEST(IniFileCrash, ASaveInPlaceKilledBeforeItsCopyLeavesNoZeros) {
  const testsupport::TempDir dir;
  const auto file = dir.Write("QUILLMOTE.INI", kOld);
  fs::create_hard_link(file, dir / "second.ini");
  const testsupport::TempDir outputDir;
  const auto status = RunProbeWithFaults(
      {"write", file.string(), "100000"},
      {"READ_FAULT_FILE=" + file.string(), "READ_FAULT_AT=1000000000", "WRITE_FAULT_KILL=1"}, outputDir / "probe.out");
  EXPECT_EQ(status, 128 + SIGKILL);
  EXPECT_TRUE(testsupport::SameBytes(ReadFileBytes(file), kOld));
}

}  // namespace
