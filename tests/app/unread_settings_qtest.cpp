// The settings dialog over an engine whose computer INI file failed to read
// at start and reads again now (a share that came back): until the next
// start nothing that was not read is written, not even by the shut-down's
// tidy, and no port is opened. The
// read-error shim, preloaded into this test, fails the reads of
// READ_FAULT_FILE from byte READ_FAULT_AT on; the ports are pseudo-terminals
// of a port sandbox, COM1 the one the defaults would open.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <functional>

#include "app/settings_dialog.h"
#include "config/ini_locations.h"
#include "platform/pseudo_terminal.h"
#include "support/home_sandbox.h"
#include "support/message_recorder.h"
#include "support/port_sandbox.h"
#include "transfer/comm_sender.h"
#include "ui_settings_dialog.h"

namespace {

using Press = std::function<void(app::TKX_Form1&)>;
using Texts = std::vector<std::string>;

const std::string kReadError = "Stream read error.";

// COM2 at 57600 baud, a pacing and a hold of the user's own: the defaults
// would be COM1 at 9600.
const std::string kSettings =
    "[ConnectHW]\r\nCOM=1\r\nBaudRate=3\r\nHwTimeOut=777\r\nSleepTime=33\r\nReplyTime=44\r\n"
    "[Network]\r\nTestTime=9000\r\n";

class UnreadSettings : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com1.IsValid() && com2.IsValid());
    ports.LinkPort(0, com1.DevicePath());
    ports.LinkPort(1, com2.DevicePath());
    config::CompIniFile = ports.root().Write("QUILLMOTE.INI", kSettings).string();
    // The engine reads its settings, and fails past the first section's header.
    ports.SetEnv("READ_FAULT_FILE", config::CompIniFile);
    ports.SetEnv("READ_FAULT_AT", "20");
    engine = std::make_unique<transfer::TCommSender>();
    ports.UnsetEnv("READ_FAULT_FILE");  // readable again from here on
    ASSERT_FALSE(engine->SettingsRead()) << "LD_PRELOAD must name the read-error shim";
    engine->SetCOMDriver(&com);
    engine->SetUSBDriver(&usb);
    engine->Activate();
  }
  void TearDown() override {
    engine.reset();
    com.Close();
    usb.Close();
    config::CompIniFile.clear();
  }

  testsupport::PortSandbox ports;
  testsupport::MessageRecorder messages;
  platform::PseudoTerminal com1;
  platform::PseudoTerminal com2;
  links::TCOMPortDriver com;
  links::TUSBPortDriver usb;
  std::unique_ptr<transfer::TCommSender> engine;
};

TEST_F(UnreadSettings, NeitherApplyNorAPortChoiceWritesTheFileOrOpensAPort) {
  const struct {
    const char* what;
    Press press;
    Texts shown;
  } presses[] = {
      {"Použít", [](app::TKX_Form1& dialog) { dialog.Controls().Button2->click(); }, {kReadError}},
      {"Použít after an edit",
       [](app::TKX_Form1& dialog) {
         dialog.Controls().Edit3->setText("7000");
         dialog.Controls().Button2->click();
       },
       {kReadError}},
      {"a port chosen in the list",
       [](app::TKX_Form1& dialog) { QTest::keyClick(dialog.Controls().ComboBox1, Qt::Key_Down); },
       {kReadError}},
      {"Zavřít after an edit, answered Ano",
       [](app::TKX_Form1& dialog) {
         dialog.Controls().CheckBox1->setChecked(true);
         dialog.Controls().Button1->click();
       },
       {"Použít provedené změny ?", kReadError}},
  };
  for (const auto& [what, press, shown] : presses) {
    messages.Clear();
    app::TKX_Form1 dialog(*engine);
    dialog.show();
    press(dialog);
    EXPECT_EQ(messages.Texts(), shown) << what;
    EXPECT_FALSE(com.IsOpen()) << what;
    EXPECT_FALSE(usb.IsOpen()) << what;
    EXPECT_EQ(testsupport::ReadFileBytes(config::CompIniFile), kSettings) << what;
  }
  // The engine refuses on its own as well, whoever asks.
  EXPECT_FALSE(engine->OpenLink());
  EXPECT_FALSE(engine->SaveSettings());
  engine->ApplySettings(true, true);
  EXPECT_FALSE(com.IsOpen());
  EXPECT_EQ(testsupport::ReadFileBytes(config::CompIniFile), kSettings);
  // The program ends normally: the shut-down, which tidies the INI files
  // after a start that read them, leaves this one as it is.
  const std::string file = config::CompIniFile;
  engine.reset();
  config::DoneIniLocationsUnit();
  EXPECT_EQ(testsupport::ReadFileBytes(file), kSettings);
}

// A main INI file whose [PATH] keys fail to read: the computer INI file
// found without them may not be the one the user set up, so the engine
// takes its settings for unread however well that file reads.
TEST(UnreadPaths, LeaveTheEnginesSettingsUnread) {
  testsupport::PortSandbox sandbox;
  testsupport::MessageRecorder messages;
  std::filesystem::create_directories(sandbox.root() / "bin");
  config::SetProgramFile((sandbox.root() / "bin" / "quillmote").string());
  const auto main = sandbox.root().Write("bin/QUILLMOTE_M.INI", "[PATH]\nCOMPINI=" + (sandbox.root() / "cfg").string());
  sandbox.SetEnv("READ_FAULT_FILE", main.string());
  sandbox.SetEnv("READ_FAULT_AT", "8");
  config::InitIniLocationsUnit();
  sandbox.UnsetEnv("READ_FAULT_FILE");
  sandbox.root().Write(std::filesystem::relative(config::CompIniFile, sandbox.root().path()).string(), kSettings);
  EXPECT_FALSE(transfer::TCommSender().SettingsRead());
  config::DoneIniLocationsUnit();
  config::SetProgramFile("");
}

// A start whose reads of one INI file fail: the main INI's [Network] keys
// while the engine starts, or the user INI's [PATH] keys at start-up. The
// user and computer INI files it goes on with may not hold the settings the
// user set up, so a normal end (the engine freed, then the INI files'
// shut-down) leaves both as they are, though they read well by then and
// their layout is one the tidy would change.
TEST(UnreadAtStart, LeavesTheUserAndComputerIniFilesUntidied) {
  const std::string messy = "a=1\n\n\n[S]\nb=2\n";
  enum class Failing { MainNetworkKeys, UserPathKeys };
  for (const Failing failing : {Failing::MainNetworkKeys, Failing::UserPathKeys}) {
    const char* what = failing == Failing::MainNetworkKeys ? "main INI [Network]" : "user INI [PATH]";
    testsupport::HomeSandbox sandbox;
    testsupport::MessageRecorder messages;
    std::filesystem::create_directories(sandbox.root() / "bin");
    config::SetProgramFile((sandbox.root() / "bin" / "quillmote").string());
    const auto main =
        sandbox.root().Write("bin/QUILLMOTE_M.INI", "[Network]\r\nUseGlobalSettings=1\r\nTestTime=7000\r\n");
    const auto user = sandbox.root().Write("config/Korvel/QUILLMOTE_C.INI", messy);
    const auto failingFile = failing == Failing::MainNetworkKeys ? main : user;
    sandbox.SetEnv("READ_FAULT_AT", "0");
    if (failing == Failing::UserPathKeys) sandbox.SetEnv("READ_FAULT_FILE", failingFile.string());
    config::InitIniLocationsUnit();
    sandbox.UnsetEnv("READ_FAULT_FILE");
    ASSERT_EQ(config::CustIniFile, user.string()) << what;
    const auto computer =
        sandbox.root().Write(std::filesystem::relative(config::CompIniFile, sandbox.root().path()).string(), messy);

    if (failing == Failing::MainNetworkKeys) sandbox.SetEnv("READ_FAULT_FILE", failingFile.string());
    auto engine = std::make_unique<transfer::TCommSender>();
    sandbox.UnsetEnv("READ_FAULT_FILE");
    EXPECT_FALSE(engine->SettingsRead()) << what;
    engine.reset();
    config::DoneIniLocationsUnit();
    EXPECT_EQ(testsupport::ReadFileBytes(user), messy) << what;
    EXPECT_EQ(testsupport::ReadFileBytes(computer), messy) << what;
    config::SetProgramFile("");
  }
}

}  // namespace
