// The real executable reading files whose reads fail partway (a disk with a
// bad block, a share or a stick that went away), through the read-error
// shim: the load ends in "Stream read error." and the adapter simulator on
// COM1 sees nothing of the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app_runner.h"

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

}  // namespace
