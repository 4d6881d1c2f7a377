#include "app_runner.h"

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

namespace {

std::vector<std::string> LinesOf(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream log(file);
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> AppSandbox::Messages() const { return LinesOf(MessageLog()); }

std::string AppSandbox::Grid() const {
  const std::vector<std::string> lines = LinesOf(GridLog());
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
      {"FTSTANDIN_WRITTEN", StandinWritten().string()},
  };
  for (const char* inherited : {"PATH", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(inherited)) env.emplace(inherited, value);
  }
  for (const auto& [name, value] : extra_) env[name] = value;
  return env;
}

namespace {

std::string Program() {
  const char* program = std::getenv("QUILL_PROGRAM");
  return program != nullptr ? program : "";
}

std::vector<std::string> EnvironmentOf(const AppSandbox& sandbox) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : sandbox.Environment()) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace

AppProcess::AppProcess(const AppSandbox& sandbox, const std::vector<std::string>& arguments)
    : child_(Program(), arguments, EnvironmentOf(sandbox)) {}

int AppProcess::Terminate(std::chrono::milliseconds within) {
  const auto status = child_.Terminate(within);
  return status && *status < 128 ? *status : -1;
}

}  // namespace testsupport
