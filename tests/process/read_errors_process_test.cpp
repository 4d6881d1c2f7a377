// The real executable reading files whose reads fail partway (a disk with a
// bad block, a share or a stick that went away), through the read-error
// shim: the load ends in "Stream read error." and the adapter simulator on
// COM1 sees nothing of the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app_runner.h"
#include "support/run_as_nobody.h"

namespace {

using namespace std::chrono_literals;
using testsupport::AppProcess;
using testsupport::AppSandbox;
using testsupport::WaitFor;

const std::string kReadError = "Quillmote|Stream read error.";

// The program's reads of `file` fail from byte `at` on (the shim joins what
// the sandbox preloads already).
void FailReadsOf(AppSandbox& sandbox, const std::filesystem::path& file, std::uintmax_t at) {
  const char* shim = std::getenv("QUILL_READ_FAULT_SHIM");
  ASSERT_NE(shim, nullptr);
  const auto env = sandbox.Environment();
  const auto preloaded = env.find("LD_PRELOAD");
  sandbox.Set("LD_PRELOAD", preloaded == env.end() ? shim : preloaded->second + ":" + shim);
  sandbox.Set("READ_FAULT_FILE", file.string());
  sandbox.Set("READ_FAULT_AT", std::to_string(at));
}

// Starts the program with `arguments` on a sandbox whose reads fail as the
// case sets up, with the adapter simulator on COM1 at 57600 baud: the read
// error is shown, and nothing reaches the line.
void ExpectTheReadErrorAndNoRun(AppSandbox& sandbox, testsupport::AdapterSim& sim,
                                const std::vector<std::string>& arguments, const std::string& what) {
  ASSERT_TRUE(sim.Ready()) << what << ": " << sim.Output();
  AppProcess app(sandbox, arguments);
  EXPECT_TRUE(WaitFor([&] { return !sandbox.Messages().empty(); }, 20s)) << what;
  ASSERT_TRUE(app.Running()) << what;
  ASSERT_TRUE(app.Signal(SIGTERM));
  EXPECT_EQ(app.WaitForExit(20s), 0) << what;
  EXPECT_EQ(sandbox.Messages(), std::vector<std::string>{kReadError}) << what;
  ASSERT_TRUE(sim.WriteLog().has_value()) << "QUILL_OUTQ_SHIM names the output-queue shim";
  EXPECT_EQ(testsupport::ReadFileBytes(*sim.WriteLog()).find(" w "), std::string::npos) << what << ": a line write";
  EXPECT_EQ(sim.Runs(), 0) << what << ": " << sim.Report();
}

// A HEX file that fails at its first byte, within a record and at its last
// byte: never an empty or shorter program.
TEST(ReadErrors, AHexFileThatCannotBeReadIsNotSent) {
  const auto hex = testsupport::HexData("m328p_table_rec255.hex");
  for (const std::uintmax_t at : {std::uintmax_t{0}, std::uintmax_t{4095}, std::filesystem::file_size(hex) - 1}) {
    AppSandbox sandbox;
    sandbox.WriteComputerIni("[ConnectHW]\r\nBaudRate=3\r\n");
    testsupport::AdapterSim sim(sandbox, {"--runs", "1"});
    FailReadsOf(sandbox, hex, at);
    ExpectTheReadErrorAndNoRun(sandbox, sim, {hex.string()}, "HEX at " + std::to_string(at));
  }
}

// The computer INI file fails within its [Network] section, after the
// keys of the serial link: settings read in part are not the user's, so the
// file is not sent, and the tidy at the end leaves the file as it is.
TEST(ReadErrors, SettingsThatCannotBeReadSendNothing) {
  AppSandbox sandbox;
  const std::string settings = "[ConnectHW]\r\nBaudRate=3\r\n\r\n[Network]\r\nTestTime=5000\r\n";
  sandbox.WriteComputerIni(settings);
  testsupport::AdapterSim sim(sandbox, {"--runs", "1"});
  FailReadsOf(sandbox, sandbox.ComputerIni(), 32);
  ExpectTheReadErrorAndNoRun(sandbox, sim, {testsupport::HexData("m8_blink.hex").string()}, "computer INI");
  EXPECT_EQ(testsupport::ReadFileBytes(sandbox.ComputerIni()), settings);
}

// Everything of the sandbox becomes `user`'s, as a home of that user's would be.
void GiveSandboxTo(const AppSandbox& sandbox, uid_t user) {
  namespace fs = std::filesystem;
  ASSERT_EQ(::chown(sandbox.root().path().c_str(), user, user), 0);
  for (const auto& entry : fs::recursive_directory_iterator(sandbox.root().path())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
  }
}

// A computer INI file that its user may not open (a shared folder with the
// wrong permission bits): the settings are unknown, so every send is
// refused, nothing reaches the adapter, and the file stays as it was. The
// program runs as an unprivileged user, whom permission bits hold.
TEST(ReadErrors, AComputerIniThatCannotBeOpenedRefusesEverySend) {
  if (!testsupport::CanRunAsNobody()) GTEST_SKIP() << "needs root and setpriv";
  namespace fs = std::filesystem;
  AppSandbox sandbox;
  const std::string settings = "[ConnectHW]\r\nBaudRate=3\r\nHwTimeOut=777\r\n";
  sandbox.WriteComputerIni(settings);
  testsupport::AdapterSim sim(sandbox, {"--runs", "1"});
  ASSERT_TRUE(sim.Ready()) << sim.Output();
  // The simulator's line is open to the program, so that settings taken
  // for defaults would reach it.
  constexpr auto kReadWrite = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
  fs::permissions(fs::read_symlink(sandbox.PortsFolder() / "COM1"), kReadWrite);
  ASSERT_NO_FATAL_FAILURE(GiveSandboxTo(sandbox, testsupport::kNobody));
  fs::permissions(sandbox.ComputerIni(), fs::perms::none);

  std::vector<std::string> env;
  for (const auto& [name, value] : sandbox.Environment()) env.push_back(name + "=" + value);
  const char* program = std::getenv("QUILL_PROGRAM");
  auto app = testsupport::StartAsNobody({program, testsupport::HexData("m8_blink.hex").string()}, env);
  EXPECT_TRUE(WaitFor([&] { return !sandbox.Messages().empty(); }, 20s));
  ASSERT_FALSE(app->Wait(0ms).has_value()) << "the program ended";
  EXPECT_EQ(app->Terminate(20s), 0);
  EXPECT_EQ(sandbox.Messages(), std::vector<std::string>{kReadError});
  ASSERT_TRUE(sim.WriteLog().has_value()) << "QUILL_OUTQ_SHIM names the output-queue shim";
  EXPECT_EQ(testsupport::ReadFileBytes(*sim.WriteLog()).find(" w "), std::string::npos) << "a line write";
  EXPECT_EQ(sim.Runs(), 0) << sim.Report();
  EXPECT_EQ(fs::status(sandbox.ComputerIni()).permissions(), fs::perms::none);
  EXPECT_EQ(testsupport::ReadFileBytes(sandbox.ComputerIni()), settings);
}

}  // namespace
