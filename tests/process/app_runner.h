#pragma once

// Runs the real quillmote executable as a process in a sandbox of its own:
// HOME, the XDG folders and the runtime folder (so single-instance hand-overs
// stay between the test's own processes), offscreen windows, message boxes
// written to a log (unattended mode), and the D2XX stand-in.

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"
#include "support/unix_socket.h"
#include "support/wait_for.h"

namespace testsupport {

class AppSandbox {
 public:
  AppSandbox();

  const TempDir& root() const { return root_; }
  std::filesystem::path ComputerIni() const;
  std::filesystem::path PortsFolder() const;
  std::filesystem::path MessageLog() const { return root_ / "messages.log"; }
  std::filesystem::path StandinWritten() const { return root_ / "standin-written.bin"; }
  std::filesystem::path GridLog() const { return root_ / "grid.log"; }
  std::filesystem::path ProgressLog() const { return root_ / "progress.log"; }

  // Writes the computer INI file (the transfer settings).
  void WriteComputerIni(const std::string& content) const;
  // Makes COM<port+1> lead to `device` (for ports that must not open, a
  // name that does not exist).
  void LinkPort(int port, const std::filesystem::path& device) const;
  std::vector<std::string> Messages() const;
  // The main window's status grid as it stands last: "row 0|row 1|row 2|red"
  // (or "|normal"); empty before the window has filled it.
  std::string Grid() const;
  // The progress window's log: one line per status it received and one per
  // closing ("status code=.. sent=.. value=.. text=..", "closed text=.. error=..").
  std::vector<std::string> Progress() const;
  std::map<std::string, std::string> Environment() const;
  // Extra variables for the processes (the stand-in's script, for one).
  void Set(const std::string& name, const std::string& value) { extra_[name] = value; }
  // A variable the processes must not have, though the sandbox sets it.
  void Unset(const std::string& name) { unset_.insert(name); }
  // Has the program log its serial writes and flushes with their times
  // (the output-queue shim's write log, QUILL_OUTQ_SHIM): an adapter
  // simulator given the log judges the line by when the program wrote, not
  // by when a busy machine moved the bytes across. The log, or nothing
  // when the shim is not at hand.
  std::optional<std::filesystem::path> LogLineWrites();

 private:
  TempDir root_;
  std::map<std::string, std::string> extra_;
  std::set<std::string> unset_;
};

// The adapter simulator standing on COM1 of a sandbox, reporting each run;
// the sandbox's program logs its line writes for it to judge, where the
// output-queue shim is at hand.
class AdapterSim {
 public:
  AdapterSim(AppSandbox& sandbox, const std::vector<std::string>& options);

  bool Ready() const { return ready_; }
  std::string Report() const { return ReadFileBytes(report_); }
  std::string Output() const { return ReadFileBytes(output_); }
  const std::optional<std::filesystem::path>& WriteLog() const { return writeLog_; }
  // Runs reported so far, and those of them that carried a valid image.
  int Runs() const { return Count("result "); }
  int ValidRuns() const { return Count("result valid=1"); }
  bool WaitForRuns(int runs, std::chrono::milliseconds within = std::chrono::seconds(30)) const {
    return WaitFor([&] { return Runs() >= runs; }, within);
  }
  std::optional<int> Wait(std::chrono::milliseconds within) { return child_->Wait(within); }

 private:
  int Count(const std::string& prefix) const;

  std::filesystem::path report_;
  std::filesystem::path output_;
  std::optional<std::filesystem::path> writeLog_;
  std::optional<ChildProcess> child_;
  bool ready_ = false;
};

// One process of the program in the sandbox; ended by its pid if still
// running when the object goes.
class AppProcess {
 public:
  // `limits` are prlimit(1) options ("--nofile=40:") that the program alone
  // starts with: it runs through prlimit, which sets them and then becomes
  // the program (same pid).
  AppProcess(const AppSandbox& sandbox, const std::vector<std::string>& arguments,
             const std::vector<std::string>& limits = {});

  bool Running() { return child_.Started() && !child_.Wait(std::chrono::milliseconds(0)).has_value(); }
  pid_t Pid() const { return child_.Pid(); }
  // Sends `signal` while the program runs (see ChildProcess::Signal).
  bool Signal(int signal) { return child_.Signal(signal); }
  // SIGTERM, then the exit code (-1 when it had to be killed).
  int Terminate(std::chrono::milliseconds within = std::chrono::seconds(10));
  // The exit code once it ends by itself within the time, else empty.
  std::optional<int> WaitForExit(std::chrono::milliseconds within) { return child_.Wait(within); }

 private:
  ChildProcess child_;
};

using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const std::filesystem::path& file);
bool Contains(const Bytes& all, const Bytes& part);
// A HEX fixture of tests/data/hex.
std::filesystem::path HexData(const std::string& name);
// The lines of a text file, none when it cannot be read.
std::vector<std::string> LinesOf(const std::filesystem::path& file);
// The stand-in adapter on the USB link at the `baudRate` setting (3: 57600
// baud), with line timing.
void UseStandinAdapter(AppSandbox& sandbox, int baudRate = 3);
// The running instance of the sandbox listens for hand-overs.
bool InstanceListening(const AppSandbox& sandbox);

// The program started with the soft limit of `resource` (RLIMIT_NOFILE for
// its open descriptors, RLIMIT_FSIZE for the largest file it may write)
// lowered to `limit`, for it alone: the test's process keeps its own.
std::unique_ptr<AppProcess> StartWithLimit(const AppSandbox& sandbox, const std::vector<std::string>& arguments,
                                           int resource, rlim_t limit);

// The descriptors the process holds, and the most it may hold.
int OpenDescriptors(pid_t pid);
int DescriptorLimit(pid_t pid);
// The processor time the process has used so far, in seconds.
double CpuSeconds(pid_t pid);

}  // namespace testsupport
