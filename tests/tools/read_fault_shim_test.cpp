// The read-error shim's switches, preloaded into a tiny child that makes one
// call of the C library on a file: a stop at the faulting read that lets the
// read pass once continued, syncs that fail, and a write into the chosen file
// that kills the process before the file changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kBound = 20s;
constexpr int kKilled = 128 + SIGKILL;

const char* Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Runs the child with `arguments`, the shim preloaded and `switches`
// (KEY=VALUE) in its environment, its output into `output`.
std::unique_ptr<testsupport::ChildProcess> StartChild(const std::vector<std::string>& arguments,
                                                      const std::vector<std::string>& switches,
                                                      const fs::path& output) {
  auto environment = testsupport::EnvironmentWithout(
      {"LD_PRELOAD", "READ_FAULT_FILE", "READ_FAULT_AT", "READ_FAULT_STOP", "FSYNC_FAULT", "WRITE_FAULT_KILL"});
  environment.push_back(std::string("LD_PRELOAD=") + Variable("QUILL_READ_FAULT_SHIM"));
  environment.insert(environment.end(), switches.begin(), switches.end());
  return std::make_unique<testsupport::ChildProcess>(Variable("QUILL_FAULT_SHIM_CHILD"), arguments, environment,
                                                     output);
}

class ReadFaultShim : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(*Variable("QUILL_READ_FAULT_SHIM"), '\0');
    ASSERT_NE(*Variable("QUILL_FAULT_SHIM_CHILD"), '\0');
  }

  // The child's exit status after `arguments` under `switches`.
  std::optional<int> Run(const std::vector<std::string>& arguments, const std::vector<std::string>& switches) {
    auto child = StartChild(arguments, switches, output());
    EXPECT_TRUE(child->Started());
    return child->Wait(kBound);
  }

  fs::path output() const { return folder / "output"; }
  std::string Output() const { return testsupport::ReadFileBytes(output()); }

  testsupport::TempDir folder;
};

// Read in pieces of 4 bytes with reads failing from byte 5: without the stop
// the reader gets "01234" and then EIO; with it, the process stops before
// its read of bytes 4-7, reads what the file holds once it is continued, and
// does not stop or fail again (the whole file read afresh).
TEST_F(ReadFaultShim, AStopAtTheFaultingReadThenEveryReadPasses) {
  const auto file = folder.Write("chosen", "0123456789");
  const std::vector<std::string> fault = {"READ_FAULT_FILE=" + file.string(), "READ_FAULT_AT=5"};
  EXPECT_EQ(Run({"read", file.string()}, fault), EIO);
  EXPECT_EQ(Output(), "01234");

  auto switches = fault;
  switches.push_back("READ_FAULT_STOP=1");
  auto child = StartChild({"read", file.string()}, switches, output());
  ASSERT_TRUE(child->WaitUntilStopped(kBound)) << Output();
  {
    // Rewritten in place while the reader is stopped.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, "abcdefghij", 10, 0), 10);
    ::close(fd);
  }
  EXPECT_FALSE(child->Wait(0ms)) << "ended while stopped";
  ASSERT_TRUE(child->Signal(SIGCONT));
  EXPECT_EQ(child->Wait(kBound), 0) << Output();
  EXPECT_EQ(Output(), "0123efghij\nabcdefghij");
}

// Every sync fails under FSYNC_FAULT, of the chosen file, of another and of
// a new file without a name; without it each works.
TEST_F(ReadFaultShim, SyncsFailOnlyUnderTheSwitch) {
  const auto file = folder.Write("any", "text");
  for (const std::string call : {"fsync", "fdatasync"}) {
    for (const bool unnamed : {false, true}) {
      const std::vector<std::string> arguments = {unnamed ? call + "-unnamed" : call,
                                                  unnamed ? folder.path().string() : file.string()};
      EXPECT_EQ(Run(arguments, {}), 0) << arguments[0];
      EXPECT_EQ(Run(arguments, {"FSYNC_FAULT=1"}), EIO) << arguments[0];
      EXPECT_EQ(Run(arguments, {"FSYNC_FAULT=1", "READ_FAULT_FILE=" + (folder / "other").string()}), EIO)
          << arguments[0];
    }
  }
}

// Under FSYNC_STOP the first sync stops the process before it syncs; once
// continued, it syncs (and fails under FSYNC_FAULT) as without the stop.
TEST_F(ReadFaultShim, AStopAtTheFirstSync) {
  const auto file = folder.Write("any", "text");
  for (const bool failing : {false, true}) {
    std::vector<std::string> switches = {"FSYNC_STOP=1"};
    if (failing) switches.push_back("FSYNC_FAULT=1");
    auto child = StartChild({"fsync", file.string()}, switches, output());
    ASSERT_TRUE(child->WaitUntilStopped(kBound)) << Output();
    ASSERT_TRUE(child->Signal(SIGCONT));
    EXPECT_EQ(child->Wait(kBound), failing ? EIO : 0) << Output();
  }
}

// Each entry of writing kills the process under WRITE_FAULT_KILL before the
// chosen file changes; another file is written, and without the switch the
// chosen one is.
TEST_F(ReadFaultShim, AWriteIntoTheChosenFileKillsBeforeAByteIsWritten) {
  const std::string before = "old content";
  for (const std::string call : {"write", "pwrite", "pwrite64", "writev", "pwritev", "pwritev64", "pwritev2",
                                 "pwritev64v2", "copy_file_range"}) {
    const auto chosen = folder.Write("chosen", before);
    const auto other = folder.Write("other", before);
    const std::vector<std::string> kill = {"READ_FAULT_FILE=" + chosen.string(), "WRITE_FAULT_KILL=1"};
    EXPECT_EQ(Run({call, chosen.string()}, kill), kKilled) << call;
    EXPECT_EQ(testsupport::ReadFileBytes(chosen), before) << call;
    EXPECT_EQ(Run({call, other.string()}, kill), 0) << call;
    EXPECT_EQ(testsupport::ReadFileBytes(other), "new content") << call;
    EXPECT_EQ(Run({call, chosen.string()}, {"READ_FAULT_FILE=" + chosen.string()}), 0) << call;
    EXPECT_EQ(testsupport::ReadFileBytes(chosen), "new content") << call;
  }
}

}  // namespace
