/*
 * Builds a sandboxed folder tree and environment for running the program under test, starts it
 * (optionally through prlimit with a lowered limit), and reads back the logs it writes. AppSandbox
 * holds the root and the extra and unset variables, and Environment folds them into the child's
 * environment. Set calls and LogLineWrites must therefore come before an AppProcess or AdapterSim
 * is built. The /proc helpers read a running process's open descriptors, its descriptor limit and
 * its CPU time. AdapterSim starts the adapter simulator on port 1 and waits for its ready file.
 */
#include "app_runner.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

AppSandbox::AppSandbox() {
  for (const char* folder : {"home", "config", "data", "runtime", "work"})
    std::filesystem::create_directories(root_ / folder);
  // Replaces the runtime folder's mode with owner-only access, whatever the umask left.
  std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  // LinkPort relies on this folder existing, since create_symlink makes no parent folders.
  std::filesystem::create_directories(PortsFolder());
}

// Both paths lie under the data and config folders that Environment hands over as XDG_DATA_HOME
// and XDG_CONFIG_HOME.
std::filesystem::path AppSandbox::ComputerIni() const { return root_ / "data" / "Korvel" / "QUILLMOTE.INI"; }

std::filesystem::path AppSandbox::PortsFolder() const { return root_ / "config" / "Korvel" / "ports"; }

void AppSandbox::WriteComputerIni(const std::string& content) const {
  std::filesystem::create_directories(ComputerIni().parent_path());
  // Truncates, so each call replaces the whole file.
  std::ofstream(ComputerIni(), std::ios::binary | std::ios::trunc) << content;
}

void AppSandbox::LinkPort(int port, const std::filesystem::path& device) const {
  // Ports are counted from zero and names from one: port 0 becomes COM1.
  const auto link = PortsFolder() / ("COM" + std::to_string(port + 1));
  // create_symlink fails on an existing link, so any earlier one is removed first.
  std::filesystem::remove(link);
  std::filesystem::create_symlink(device, link);
}

std::vector<std::string> LinesOf(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream log(file);
  // A missing file gives no lines; getline drops each '\n' but leaves a '\r' in the line.
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> AppSandbox::Messages() const { return LinesOf(MessageLog()); }

std::vector<std::string> AppSandbox::Progress() const { return LinesOf(ProgressLog()); }

std::string AppSandbox::Grid() const {
  const std::vector<std::string> lines = LinesOf(GridLog());
  // Only the last line counts; an empty or missing log gives an empty string.
  return lines.empty() ? std::string() : lines.back();
}

std::map<std::string, std::string> AppSandbox::Environment() const {
  std::map<std::string, std::string> env = {
      {"HOME", (root_ / "home").string()},
      {"XDG_CONFIG_HOME", (root_ / "config").string()},
      {"XDG_DATA_HOME", (root_ / "data").string()},
      {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
      {"QT_QPA_PLATFORM", "offscreen"},
      {"QUILLMOTE_UNATTENDED", MessageLog().string()},
      {"QUILLMOTE_GRID_LOG", GridLog().string()},
      {"QUILLMOTE_PROGRESS_LOG", ProgressLog().string()},
      {"FTSTANDIN_WRITTEN", StandinWritten().string()},
  };
  // Each of these is copied only when the test's own process has it set.
  for (const char* inherited : {"PATH", "TMPDIR", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(inherited)) env.emplace(inherited, value);
  }
  // Order decides precedence: extra_ overrides fixed and inherited entries, then unset_ removes a
  // name even if it was also set.
  for (const auto& [name, value] : extra_) env[name] = value;
  for (const auto& name : unset_) env.erase(name);
  return env;
}

std::optional<std::filesystem::path> AppSandbox::LogLineWrites() {
  const char* shim = std::getenv("QUILL_OUTQ_SHIM");
  // Without a non-empty QUILL_OUTQ_SHIM nothing is changed and no log path is returned.
  if (shim == nullptr || *shim == '\0') return std::nullopt;
  const std::filesystem::path log = root_ / "line-writes.log";
  // These go into the sandbox's extra variables, so they reach only processes started after this
  // call.
  Set("LD_PRELOAD", shim);
  Set("OUTQ_SHIM_WRITES", log.string());
  return log;
}

namespace {

std::string Program() {
  const char* program = std::getenv("QUILL_PROGRAM");
  // An unset QUILL_PROGRAM gives an empty path for the child to start.
  return program != nullptr ? program : "";
}

std::vector<std::string> EnvironmentOf(const AppSandbox& sandbox) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : sandbox.Environment()) entries.push_back(name + "=" + value);
  return entries;
}

// util-linux's prlimit, which sets limits on itself and execs the command.
constexpr const char* kPrlimit = "/usr/bin/prlimit";

// What the program's process starts: the program, or prlimit with `limits`.
std::string Starter(const std::vector<std::string>& limits) { return limits.empty() ? Program() : kPrlimit; }

std::vector<std::string> StarterArguments(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& limits) {
  if (limits.empty()) return arguments;
  // Example: limits {"--nofile=20:"} and arguments {"a"} give {"--nofile=20:", "--", program,
  // "a"}; the "--" ends prlimit's own options.
  std::vector<std::string> all = limits;
  all.push_back("--");
  all.push_back(Program());
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

// prlimit's option for `resource` (one it does not know for a resource the
// tests do not lower, so that the start fails).
std::string LimitOption(int resource) {
  switch (resource) {
    case RLIMIT_NOFILE:
      return "--nofile";
    case RLIMIT_FSIZE:
      return "--fsize";
    default:
      return "--unknown-resource-" + std::to_string(resource);
  }
}

}  // namespace

AppProcess::AppProcess(const AppSandbox& sandbox, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& limits)
    : child_(Starter(limits), StarterArguments(arguments, limits), EnvironmentOf(sandbox)) {}

int AppProcess::Terminate(std::chrono::milliseconds within) {
  const auto status = child_.Terminate(within);
  // A missing status, or one of 128 or more, is reported as -1, so only statuses below 128 pass
  // through.
  return status && *status < 128 ? *status : -1;
}

Bytes ReadBytes(const std::filesystem::path& file) {
  const std::string text = ReadFileBytes(file);
  return Bytes(text.begin(), text.end());
}

bool Contains(const Bytes& all, const Bytes& part) {
  // An empty part matches at the start, so it counts as contained.
  return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
}

std::filesystem::path HexData(const std::string& name) { return TestDataDir() / "hex" / name; }

void UseStandinAdapter(AppSandbox& sandbox, int baudRate) {
  // The whole computer INI is replaced with just this section, using CR LF line ends.
  sandbox.WriteComputerIni("[ConnectHW]\r\nUSB=1\r\nBaudRate=" + std::to_string(baudRate) + "\r\n");
  sandbox.Set("FTSTANDIN_DEVICES", "TRIVOK01|USB <-> Serial");
  sandbox.Set("FTSTANDIN_LINE_TIME", "1");
}

bool InstanceListening(const AppSandbox& sandbox) {
  // Only the socket file's existence is checked, so a file left by an ended instance also counts.
  return std::filesystem::exists(sandbox.root() / "runtime" / "TSendForm1");
}

std::unique_ptr<AppProcess> StartWithLimit(const AppSandbox& sandbox, const std::vector<std::string>& arguments,
                                           int resource, rlim_t limit) {
  // "N:" lowers the soft limit only.
  const std::string option = LimitOption(resource) + "=" + std::to_string(limit) + ":";
  // For RLIMIT_NOFILE and 20 the option is "--nofile=20:".
  return std::make_unique<AppProcess>(sandbox, arguments, std::vector<std::string>{option});
}

int OpenDescriptors(pid_t pid) {
  // The error_code overloads stop quietly when the process or its fd folder is gone, returning the
  // count so far.
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && entry != end; entry.increment(error)) {
    ++count;
  }
  return count;
}

int DescriptorLimit(pid_t pid) {
  constexpr std::string_view kTitle = "Max open files";
  for (const auto& line : LinesOf("/proc/" + std::to_string(pid) + "/limits")) {
    // rfind at 0 tests for the prefix; stoi skips the spaces and reads the first number after the
    // title, the soft limit. With no such line the result is 0.
    if (line.rfind(kTitle, 0) == 0) return std::stoi(line.substr(kTitle.size()));
  }
  return 0;
}

double CpuSeconds(pid_t pid) {
  // Fields 14 and 15 of the stat line, after the command in parentheses.
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  // The last ')' is sought because the command name may itself hold parentheses.
  const auto end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  // Skipping ") " leaves the state as the first word, so counting starts at field 3.
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  long ticks = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) ticks += std::stol(field);
  }
  // User plus system time in clock ticks, divided by ticks per second: 250 ticks at 100 per second
  // give 2.5 seconds.
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

AdapterSim::AdapterSim(AppSandbox& sandbox, const std::vector<std::string>& options)
    : report_(sandbox.root() / "sim.report"), output_(sandbox.root() / "sim.out"), writeLog_(sandbox.LogLineWrites()) {
  const char* simulator = std::getenv("QUILL_ADAPTER_SIM");
  const auto ready = sandbox.root() / "sim.ready";
  std::vector<std::string> arguments = {"--port",         "1",
                                        "--ports-folder", sandbox.PortsFolder().string(),
                                        "--report",       report_.string(),
                                        "--ready",        ready.string(),
                                        "--time-limit",   "120"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  if (writeLog_) arguments.insert(arguments.end(), {"--write-log", writeLog_->string()});
  // With QUILL_ADAPTER_SIM unset, the child is given an empty path to start.
  child_.emplace(simulator != nullptr ? simulator : "", arguments, EnvironmentWithout({}), output_);
  // ready_ stays false if the ready file does not appear within ten seconds.
  ready_ = WaitForFile(ready, std::chrono::seconds(10), &*child_);
}

int AdapterSim::Count(const std::string& prefix) const {
  const std::string report = Report();
  int count = 0;
  // Searching again from at + 1 counts overlapping matches: the prefix "aa" in "aaa" counts 2.
  for (std::size_t at = report.find(prefix); at != std::string::npos; at = report.find(prefix, at + 1)) ++count;
  return count;
}

}  // namespace testsupport
