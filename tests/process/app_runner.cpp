#include "app_runner.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

AppSandbox::AppSandbox() {
  for (const char* folder : {"home", "config", "data", "runtime", "work"}) std::filesystem::create_directories(root_ / folder);
  std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  std::filesystem::create_directories(PortsFolder());
}

std::filesystem::path AppSandbox::ComputerIni() const { return root_ / "data" / "Korvel" / "QUILLMOTE.INI"; }

std::filesystem::path AppSandbox::PortsFolder() const { return root_ / "config" / "Korvel" / "ports"; }

void AppSandbox::WriteComputerIni(const std::string& content) const {
  std::filesystem::create_directories(ComputerIni().parent_path());
  std::ofstream(ComputerIni(), std::ios::binary | std::ios::trunc) << content;
}

void AppSandbox::LinkPort(int port, const std::filesystem::path& device) const {
  const auto link = PortsFolder() / ("COM" + std::to_string(port + 1));
  std::filesystem::remove(link);
  std::filesystem::create_symlink(device, link);
}

std::vector<std::string> AppSandbox::Messages() const {
  std::vector<std::string> lines;
  std::ifstream log(MessageLog());
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

std::map<std::string, std::string> AppSandbox::Environment() const {
  std::map<std::string, std::string> env = {
      {"HOME", (root_ / "home").string()},
      {"XDG_CONFIG_HOME", (root_ / "config").string()},
      {"XDG_DATA_HOME", (root_ / "data").string()},
      {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
      {"QT_QPA_PLATFORM", "offscreen"},
      {"QUILLMOTE_UNATTENDED", MessageLog().string()},
      {"FTSTANDIN_WRITTEN", StandinWritten().string()},
  };
  for (const char* inherited : {"PATH", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(inherited)) env.emplace(inherited, value);
  }
  for (const auto& [name, value] : extra_) env[name] = value;
  return env;
}

AppProcess::AppProcess(const AppSandbox& sandbox, const std::vector<std::string>& arguments) {
  const char* program = std::getenv("QUILL_PROGRAM");
  if (program == nullptr) return;
  std::vector<std::string> envText;
  for (const auto& [name, value] : sandbox.Environment()) envText.push_back(name + "=" + value);
  std::vector<std::string> argText = {program};
  argText.insert(argText.end(), arguments.begin(), arguments.end());
  const auto work = (sandbox.root() / "work").string();
  pid_ = fork();
  if (pid_ == 0) {
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (auto& a : argText) argv.push_back(a.data());
    for (auto& e : envText) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    if (chdir(work.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

AppProcess::~AppProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool AppProcess::Running() {
  if (pid_ <= 0 || exitCode_) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

std::optional<int> AppProcess::WaitForExit(std::chrono::milliseconds within) {
  if (!WaitFor([this] { return !Running(); }, within)) return std::nullopt;
  return exitCode_;
}

int AppProcess::Terminate(std::chrono::milliseconds within) {
  if (Running()) kill(pid_, SIGTERM);
  if (const auto code = WaitForExit(within)) return *code;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  exitCode_ = -1;
  return -1;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace testsupport
