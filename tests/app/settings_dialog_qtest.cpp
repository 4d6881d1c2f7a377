// The settings dialog in-process (offscreen) over a real engine: its serial
// link in a port sandbox (pseudo-terminals), its computer INI file in the
// sandbox, and a recording session stand-in for the network modes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <fstream>
#include <functional>

#include "app/settings_dialog.h"
#include "config/ini_locations.h"
#include "config/local_address.h"
#include "platform/ini_file.h"
#include "platform/pseudo_terminal.h"
#include "platform/system_info.h"
#include "support/fake_session.h"
#include "support/message_recorder.h"
#include "support/port_sandbox.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "transfer/comm_sender.h"
#include "ui_settings_dialog.h"

namespace {

using app::TKX_Form1;
using app::TSettingsSnapshot;
using transfer::TSendType;
using Edit = std::function<void(Ui::TKX_Form1&)>;
using Change = std::function<void(TSettingsSnapshot&)>;       // of the stored settings
using Check = std::function<bool(const TSettingsSnapshot&)>;  // of what the engine holds

// Edit that leaves every control as the dialog opened it, so a case measures only what the stored
// settings turn into when "Použít" writes them back.
const Edit kNoEdit = [](Ui::TKX_Form1&) {};

// Where the engine finds its INI files: set before the engine reads them.
struct IniPlaces {
  // Both paths point into the sandbox folder, so the engine made afterwards reads and writes no
  // INI file outside the test; the main file is never created there.
  explicit IniPlaces(const std::filesystem::path& folder) {
    config::CompIniFile = (folder / "QUILLMOTE.INI").string();
    config::MainIniFile = (folder / "QUILLMOTE_M.INI").string();  // absent
  }
  // The paths are process-wide strings; clearing them keeps a later test from reading this test's
  // sandbox after it is gone.
  ~IniPlaces() {
    config::CompIniFile.clear();
    config::MainIniFile.clear();
  }
};

// Each test gets fresh pseudo-terminals for COM1 and COM2, a COM3 link to a missing device, INI
// paths inside the sandbox, and an engine whose network sessions are recording fakes.
class SettingsDialogTest : public testing::Test {
 protected:
  // `ini` is built from `ports`, which works only because `ports` is declared first and members
  // are constructed in declaration order; the constructor body then runs with com1 and com2
  // already open.
  SettingsDialogTest() : ini(ports.root().path()) {
    ports.LinkPort(0, com1.DevicePath());
    ports.LinkPort(1, com2.DevicePath());
    // COM3 leads to a path that does not exist, so choosing it in the port list makes the driver
    // fail to open.
    ports.LinkPort(2, ports.root() / "no-such-device");
    // The engine is made last, once the INI paths and port links exist, because it reads its
    // settings while it is constructed.
    MakeEngine();
  }
  // The engine reads its settings as it is made.
  void MakeEngine() {
    // The old engine goes first, and with it the session it owns, so the stale `session` pointer
    // is cleared before a new factory can set it.
    engine.reset();
    session = nullptr;
    engine = std::make_unique<transfer::TCommSender>();
    engine->SetCOMDriver(&com);
    engine->SetUSBDriver(&usb);
    // The engine owns each session it makes; the fixture keeps only a raw pointer to the latest
    // one so tests can read its calls and set what it reports.
    engine->SetSessionFactory([this] {
      auto made = std::make_unique<testsupport::FakeSession>();
      session = made.get();
      return made;
    });
  }
  // The search hook is process-wide and one test sets it, so it is cleared here; the engine is
  // dropped before the drivers it points to are closed.
  ~SettingsDialogTest() override {
    app::SetServerSearch({});
    engine.reset();
    com.Close();
    usb.Close();
  }

  // The computer INI file, the only one the dialog writes.
  std::filesystem::path IniFile() const { return config::CompIniFile; }

  // Puts stored settings into the engine and its thread.
  void Store(const TSettingsSnapshot& stored) {
    // SpeedSPI and RunAfterSend live in the thread's settings, the rest in the engine's, so each
    // set is read, changed and written back separately.
    auto thread = engine->Thread().Settings();
    thread.SpeedSPI = stored.SpeedSPI;
    thread.RunAfterSend = stored.RunAfterSend;
    engine->Thread().SetSettings(thread);
    auto settings = engine->Settings();
    settings.NetSettings = stored.NetSettings;
    settings.SendType = stored.SendType;
    settings.COM = stored.COM;
    settings.USB = stored.USB;
    settings.BaudRate = stored.BaudRate;
    engine->SetSettings(settings);
  }
  // What the engine and its thread hold.
  TSettingsSnapshot Held() const {
    // Gathers the same fields Store sets, so a snapshot stored and then held can be compared with
    // ==; the mode is read through SendType() rather than the settings copy.
    TSettingsSnapshot held;
    const auto thread = engine->Thread().Settings();
    const auto settings = engine->Settings();
    held.SpeedSPI = thread.SpeedSPI;
    held.RunAfterSend = thread.RunAfterSend;
    held.NetSettings = settings.NetSettings;
    held.SendType = engine->SendType();
    held.COM = settings.COM;
    held.USB = settings.USB;
    held.BaudRate = settings.BaudRate;
    return held;
  }
  // The dialog is shown so that visibility and enabling checks see a live window; the caller owns
  // it and destroys it by dropping the pointer.
  std::unique_ptr<TKX_Form1> Open() {
    auto dialog = std::make_unique<TKX_Form1>(*engine);
    dialog->show();
    return dialog;
  }
  // Opens the dialog on `stored`, edits, presses "Použít": what the engine holds then.
  TSettingsSnapshot AppliedWith(const TSettingsSnapshot& stored, const Edit& edit) {
    // The dialog reads the engine when it is made, so the settings must be stored before it opens.
    Store(stored);
    auto dialog = Open();
    edit(dialog->Controls());
    // Button2 is "Použít"; the dialog is destroyed as this function returns, after Held() has been
    // read.
    dialog->Controls().Button2->click();
    return Held();
  }
  // The local defaults with some fields changed.
  TSettingsSnapshot Defaults() const { return defaults; }

  testsupport::PortSandbox ports;
  IniPlaces ini;
  testsupport::MessageRecorder messages;
  platform::PseudoTerminal com1;
  platform::PseudoTerminal com2;
  links::TCOMPortDriver com;
  links::TUSBPortDriver usb;
  std::unique_ptr<transfer::TCommSender> engine;
  testsupport::FakeSession* session = nullptr;
  // The base for every case, so each case changes only the fields it names and all the others
  // compare equal.
  TSettingsSnapshot defaults = [] {
    TSettingsSnapshot snapshot;
    snapshot.NetSettings = {5555, 1000, 5000, 1000, 5000, 1000, ""};
    return snapshot;
  }();
};

TEST_F(SettingsDialogTest, LayoutPagesAndTheLists) {
  auto dialog = Open();
  auto& ui = dialog->Controls();
  EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Nastavení přenosu dat"));
  // The dialog's size is fixed at 521 by 331.
  EXPECT_EQ(dialog->size(), QSize(521, 331));
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());  // no resizing
  ASSERT_EQ(ui.PageControl1->count(), 2);
  EXPECT_EQ(ui.PageControl1->tabText(0), QString::fromUtf8("Připojení HW"));
  EXPECT_EQ(ui.PageControl1->tabText(1), QString::fromUtf8("Síťová nastavení"));
  EXPECT_EQ(ui.PageControl1->currentIndex(), 0);
  // One entry per port number, COM1 at index 0 through COM256 at index 255, so a stored COM index
  // equals the list index.
  ASSERT_EQ(ui.ComboBox1->count(), 256);
  EXPECT_EQ(ui.ComboBox1->itemText(0), QString("COM1"));
  EXPECT_EQ(ui.ComboBox1->itemText(255), QString("COM256"));
  ASSERT_EQ(ui.ComboBox2->count(), 4);
  EXPECT_EQ(ui.ComboBox2->itemText(3), QString("57600"));
  for (QSlider* slider : {ui.TrackBar1, ui.TrackBar2}) {
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 7);
    EXPECT_EQ(slider->tickPosition(), QSlider::TicksBelow);
  }
  EXPECT_EQ(ui.Button3->text(), QString("Vyhledat server..."));
  for (int row = 0; row < app::kStatusRows; ++row) {
    for (int column = 0; column < 2; ++column) {
      const QLabel& label = dialog->StatusLabel(column, row);
      EXPECT_EQ(label.parentWidget(), ui.GroupBox2);
      // Labels step 100 px across and 16 px down from (8, 18): row 2 of column 1 sits at (108,
      // 50).
      EXPECT_EQ(label.geometry().topLeft(), QPoint(column * 100 + 8, row * 16 + 18));
      EXPECT_EQ(label.width(), 125);
    }
  }
  // The one-second timer refreshes the status table and the port label while the dialog is open.
  EXPECT_EQ(dialog->Timer().interval(), 1000);
  EXPECT_TRUE(dialog->Timer().isActive());
}

// ---- what the controls show of the stored settings ----

TEST_F(SettingsDialogTest, StoredSpeedsRunAndModeAsShown) {
  // SpeedSPI holds the ISP speed in bits 0 to 3 and the write speed in bits 4 to 7; a nibble with
  // its top bit set is a hand-set speed shown as 15 minus the nibble, and without that bit the
  // speed is left to the adapter, with the slider shown at 6 for ISP or 2 for write.
  struct Case {
    std::int32_t speed;
    bool automatic;
    int isp;
    bool byDefault;
    int write;
  } cases[] = {
      {0, true, 6, true, 2},     {255, false, 0, false, 0}, {136, false, 7, false, 7}, {0x09, false, 6, true, 2},
      {0x5B, false, 4, true, 2}, {0xA0, true, 6, false, 5}, {0x107, true, 6, true, 2},
  };
  // For example 0xA0: the low nibble 0 has no bit 3, so Automaticky is ticked and the ISP slider
  // shows 6; the high nibble 0xA has bit 7, so the write slider shows 15 - 10 = 5.
  for (const auto& c : cases) {
    TSettingsSnapshot stored = Defaults();
    stored.SpeedSPI = c.speed;
    Store(stored);
    auto dialog = Open();
    auto& ui = dialog->Controls();
    EXPECT_EQ(ui.CheckBox2->isChecked(), c.automatic) << c.speed;
    EXPECT_EQ(ui.TrackBar1->value(), c.isp) << c.speed;
    EXPECT_EQ(ui.CheckBox3->isChecked(), c.byDefault) << c.speed;
    EXPECT_EQ(ui.TrackBar2->value(), c.write) << c.speed;
  }
  // Stored values 6 and 7 show like 2 and 3, and 1 shows like 0.
  const std::pair<std::int32_t, int> runs[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {6, 1}, {7, 2}};
  for (const auto& [run, button] : runs) {
    TSettingsSnapshot stored = Defaults();
    stored.RunAfterSend = run;
    Store(stored);
    auto dialog = Open();
    auto& ui = dialog->Controls();
    EXPECT_EQ(ui.RadioButton1->isChecked(), button == 0) << run;
    EXPECT_EQ(ui.RadioButton2->isChecked(), button == 1) << run;
    EXPECT_EQ(ui.RadioButton3->isChecked(), button == 2) << run;
  }
  // Mode, baud entry and port index are each shown only when they fall within their control's
  // range; otherwise nothing is selected (-1).
  struct Shown {
    TSendType mode;
    std::uint8_t baud;
    std::int32_t comIndex;
    int modeItem;
    int baudEntry;
    int portEntry;
  } shown[] = {
      {TSendType::stLocal, 0, 0, 0, 0, 0},
      {TSendType::stNetClient, 3, 255, 1, 3, 255},
      {TSendType::stNetServer, 2, 1, 2, 2, 1},
      {static_cast<TSendType>(7), 4, 256, -1, -1, -1},
  };
  // The last row stores values just past each range: mode 7, baud 4 and COM index 256.
  for (const auto& c : shown) {
    TSettingsSnapshot stored = Defaults();
    stored.SendType = c.mode;
    stored.BaudRate = c.baud;
    stored.COM = c.comIndex;
    Store(stored);
    auto dialog = Open();
    auto& ui = dialog->Controls();
    const int item = ui.RadioGroup2Item0->isChecked()   ? 0
                     : ui.RadioGroup2Item1->isChecked() ? 1
                     : ui.RadioGroup2Item2->isChecked() ? 2
                                                        : -1;
    EXPECT_EQ(item, c.modeItem) << static_cast<int>(c.mode);
    EXPECT_EQ(ui.ComboBox2->currentIndex(), c.baudEntry) << int(c.baud);
    EXPECT_EQ(ui.ComboBox1->currentIndex(), c.portEntry) << c.comIndex;
  }
}

// ---- every control's encoding into the settings, through "Použít" ----

TEST_F(SettingsDialogTest, SpeedControlsEncodeSpeedSPI) {
  // The encoding is the reverse of the display: a hand-set slider value v becomes the nibble 15 -
  // v, which has its top bit set, and a ticked box stores a zero nibble.
  struct Case {
    const char* what;
    std::int32_t stored;
    Edit edit;
    std::int32_t expected;
  } cases[] = {
      {"all sliders at the left, both boxes unticked", 0,
       [](Ui::TKX_Form1& ui) {
         // The stored 0 opens with both boxes ticked, so a click unticks each one.
         ui.CheckBox2->click();
         ui.CheckBox3->click();
         ui.TrackBar1->setValue(0);
         ui.TrackBar2->setValue(0);
       },
       255},
      {"all sliders at the right, both boxes unticked", 0,
       [](Ui::TKX_Form1& ui) {
         // Slider 7 on both sides gives 15 - 7 = 8 in each nibble, 0x88, which is 136.
         ui.CheckBox2->click();
         ui.CheckBox3->click();
         ui.TrackBar1->setValue(7);
         ui.TrackBar2->setValue(7);
       },
       136},
      {"Automaticky unticked with the slider left at 6", 0, [](Ui::TKX_Form1& ui) { ui.CheckBox2->click(); }, 9},
      {"Automaticky ticked: the ISP slider does not count", 255,
       [](Ui::TKX_Form1& ui) {
         // A stored 255 opens with Automaticky unticked, so this click ticks it; the low nibble
         // becomes 0 whatever the slider says.
         ui.CheckBox2->click();
         ui.TrackBar1->setValue(3);
       },
       0xF0},
      {"Default ticked: the write slider does not count", 255,
       [](Ui::TKX_Form1& ui) {
         // The default box, unticked at 255, is ticked here, so the high nibble becomes 0 and only
         // the low 0x0F remains.
         ui.CheckBox3->click();
         ui.TrackBar2->setValue(5);
       },
       0x0F},
      {"both boxes ticked", 136,
       [](Ui::TKX_Form1& ui) {
         ui.CheckBox2->click();
         ui.CheckBox3->click();
       },
       0},
      {"unused stored bits are dropped", 0x100 | 0x07 | 0x30, kNoEdit, 0},
      {"a write speed by hand", 0,
       [](Ui::TKX_Form1& ui) {
         // Slider 4 gives 15 - 4 = 11 in the high nibble: 0xB0.
         ui.CheckBox3->click();
         ui.TrackBar2->setValue(4);
       },
       0x80 | 0x30},
  };
  // Each case starts from the defaults with only SpeedSPI changed, so other fields cannot affect
  // the result.
  for (const auto& c : cases) {
    TSettingsSnapshot stored = Defaults();
    stored.SpeedSPI = c.stored;
    EXPECT_EQ(AppliedWith(stored, c.edit).SpeedSPI, c.expected) << c.what;
  }
  // A speed left to the adapter shows its slider at 6 (ISP) or 2 (write) next time.
  TSettingsSnapshot stored = Defaults();
  // Stored 255 means both speeds are set by hand at slider 0; ticking both boxes and applying
  // stores 0.
  stored.SpeedSPI = 255;
  AppliedWith(stored, [](Ui::TKX_Form1& ui) {
    ui.CheckBox2->click();
    ui.CheckBox3->click();
  });
  auto dialog = Open();
  // After 0 has been stored, the next dialog shows the sliders at their adapter positions, not
  // where the user last left them.
  EXPECT_EQ(dialog->Controls().TrackBar1->value(), 6);
  EXPECT_EQ(dialog->Controls().TrackBar2->value(), 2);
}

// Each case stores a variant of the defaults, optionally edits one control, presses "Použít" and
// checks the one field the control encodes.
TEST_F(SettingsDialogTest, RunBaudUsbModeHostNameAndHoldTimeEncodings) {
  struct Case {
    const char* what;
    Change stored;
    Edit edit;
    Check holds;
  } cases[] = {
      {"spustit podle HW nastavení stores 0", [](auto& s) { s.RunAfterSend = 3; },
       [](auto& ui) { ui.RadioButton1->click(); }, [](const auto& s) { return s.RunAfterSend == 0; }},
      {"nespouštět nikdy stores 2", [](auto&) {}, [](auto& ui) { ui.RadioButton2->click(); },
       [](const auto& s) { return s.RunAfterSend == 2; }},
      {"spustit vždy stores 3", [](auto&) {}, [](auto& ui) { ui.RadioButton3->click(); },
       [](const auto& s) { return s.RunAfterSend == 3; }},
      {"a stored 1 is written back as 0", [](auto& s) { s.RunAfterSend = 1; }, kNoEdit,
       [](const auto& s) { return s.RunAfterSend == 0; }},
      {"speed entry 2 stores 2", [](auto&) {}, [](auto& ui) { ui.ComboBox2->setCurrentIndex(2); },
       [](const auto& s) { return s.BaudRate == 2; }},
      {"speed 3 stays 3", [](auto& s) { s.BaudRate = 3; }, kNoEdit, [](const auto& s) { return s.BaudRate == 3; }},
      {"a stored speed outside the table stores 9600", [](auto& s) { s.BaudRate = 7; }, kNoEdit,
       [](const auto& s) { return s.BaudRate == 0; }},
      {"USB 0 stays 0", [](auto&) {}, kNoEdit, [](const auto& s) { return s.USB == 0; }},
      {"USB 1 stays 1", [](auto& s) { s.USB = 1; }, kNoEdit, [](const auto& s) { return s.USB == 1; }},
      {"USB 2 is written back as 1", [](auto& s) { s.USB = 2; }, kNoEdit, [](const auto& s) { return s.USB == 1; }},
      {"USB -1 is written back as 1", [](auto& s) { s.USB = -1; }, kNoEdit, [](const auto& s) { return s.USB == 1; }},
      {"USB ticked stores 1", [](auto&) {}, [](auto& ui) { ui.CheckBox1->click(); },
       [](const auto& s) { return s.USB == 1; }},
      {"USB unticked stores 0", [](auto& s) { s.USB = 1; }, [](auto& ui) { ui.CheckBox1->click(); },
       [](const auto& s) { return s.USB == 0; }},
      {"mode 0 chosen", [](auto& s) { s.SendType = TSendType::stNetClient; },
       [](auto& ui) { ui.RadioGroup2Item0->click(); }, [](const auto& s) { return s.SendType == TSendType::stLocal; }},
      {"mode 1 chosen", [](auto&) {}, [](auto& ui) { ui.RadioGroup2Item1->click(); },
       [](const auto& s) { return s.SendType == TSendType::stNetClient; }},
      {"mode 2 chosen", [](auto&) {}, [](auto& ui) { ui.RadioGroup2Item2->click(); },
       [](const auto& s) { return s.SendType == TSendType::stNetServer; }},
      {"a mode outside 0 to 2 stays", [](auto& s) { s.SendType = static_cast<TSendType>(7); }, kNoEdit,
       [](const auto& s) { return static_cast<int>(s.SendType) == 7; }},
      {"the server name as typed", [](auto& s) { s.SendType = TSendType::stNetClient; },
       [](auto& ui) { ui.Edit1->setText("dílna-pc"); },
       [](const auto& s) { return s.NetSettings.HostName == "dílna-pc"; }},
      {"a server name of 300 characters is cut to 255", [](auto& s) { s.SendType = TSendType::stNetClient; },
       [](auto& ui) { ui.Edit1->setText(QString(300, 'a')); },
       [](const auto& s) { return s.NetSettings.HostName == std::string(255, 'a'); }},
      {"a two-byte character across byte 255 is left out whole", [](auto& s) { s.SendType = TSendType::stNetClient; },
       [](auto& ui) { ui.Edit1->setText(QString(254, 'b') + QString::fromUtf8("čx")); },
       [](const auto& s) { return s.NetSettings.HostName == std::string(254, 'b'); }},
      {"a two-byte character ending at byte 255 stays", [](auto& s) { s.SendType = TSendType::stNetClient; },
       [](auto& ui) { ui.Edit1->setText(QString(253, 'b') + QString::fromUtf8("čx")); },
       [](const auto& s) { return s.NetSettings.HostName == std::string(253, 'b') + "č"; }},
      {"a hold time", [](auto&) {}, [](auto& ui) { ui.Edit3->setText("7000"); },
       [](const auto& s) { return s.NetSettings.TestTime == 7000; }},
      {"a hold time in hexadecimal", [](auto&) {}, [](auto& ui) { ui.Edit3->setText("0x10"); },
       [](const auto& s) { return s.NetSettings.TestTime == 16; }},
      {"a hold time that is not a number is ignored", [](auto& s) { s.NetSettings.TestTime = 4200; },
       [](auto& ui) { ui.Edit3->setText("pět sekund"); }, [](const auto& s) { return s.NetSettings.TestTime == 4200; }},
      {"an empty hold time is ignored", [](auto& s) { s.NetSettings.TestTime = 4200; },
       [](auto& ui) { ui.Edit3->clear(); }, [](const auto& s) { return s.NetSettings.TestTime == 4200; }},
  };
  // `stored` is changed before it is applied, so the COM check below compares against the port the
  // case actually stored.
  for (const auto& c : cases) {
    TSettingsSnapshot stored = Defaults();
    c.stored(stored);
    const TSettingsSnapshot held = AppliedWith(stored, c.edit);
    EXPECT_TRUE(c.holds(held)) << c.what;
    EXPECT_EQ(held.COM, stored.COM) << c.what;  // never read back
  }
}

// ---- "Použít" ----

TEST_F(SettingsDialogTest, UseWithNothingChangedAppliesAndRewritesTheElevenKeys) {
  {
    // The file uses "0x", "$" and spaces around "=" and lists only some keys; the reads below show
    // how the engine takes each form.
    std::ofstream file(IniFile());
    file << "[ConnectHW]\nSpeedSPI=0x88\nBufferLen=12\nCOM = 0\n[Network]\nPortTCPIP=6000\nSendType=$1\n";
  }
  // A new engine is needed because the INI file is read only during construction.
  MakeEngine();
  // Activating in client mode makes a session without connecting it, so `session` is set but
  // nothing has connected yet.
  engine->Activate();  // a client: the session is made, not connected
  ASSERT_NE(session, nullptr);
  const auto before = Held();
  // Confirms that "SendType=$1" was read as 1.
  ASSERT_EQ(before.SendType, TSendType::stNetClient);

  auto dialog = Open();
  // Even with nothing changed, "Použít" closes and reconnects the session and reopens the link, as
  // the checks below show.
  dialog->Controls().Button2->click();
  EXPECT_TRUE(dialog->isVisible());  // "Použít" keeps the dialog open
  // Nothing in the engine changes, and no question is shown.
  EXPECT_EQ(Held(), before);
  EXPECT_TRUE(messages.Boxes().empty());
  // The session was closed and connected again as a client, the link reopened.
  EXPECT_EQ(session->Closes(), 1);
  ASSERT_EQ(session->Connects().size(), 1u);
  EXPECT_FALSE(session->Connects()[0].AsServer);
  EXPECT_TRUE(com.IsOpen());

  // Values are written back in decimal: SpeedSPI read as 0x88 comes back as "136".
  const platform::IniFile written(IniFile().string());
  const std::pair<const char*, const char*> keys[] = {
      {"ConnectHW", "HwTimeOut"},    {"ConnectHW", "SleepTime"}, {"ConnectHW", "ReplyTime"}, {"ConnectHW", "SpeedSPI"},
      {"ConnectHW", "RunAfterSend"}, {"ConnectHW", "COM"},       {"ConnectHW", "USB"},       {"ConnectHW", "BaudRate"},
      {"Network", "TestTime"},       {"Network", "HostName"},    {"Network", "SendType"},
  };
  // Expected values are listed in the same order as `keys`.
  const std::string expected[] = {"300", "20", "50", "136", "0", "0", "0", "0", "5000", "", "1"};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(written.ReadString(keys[i].first, keys[i].second, "<missing>"), expected[i]) << keys[i].second;
  }
  // Keys that the program never writes keep what the user wrote.
  EXPECT_EQ(written.ReadString("ConnectHW", "BufferLen", ""), "12");
  EXPECT_EQ(written.ReadString("Network", "PortTCPIP", ""), "6000");
}

// A server name in the INI file that is not UTF-8 (written by a Windows
// station in its own code page) is shown as best it can be; left as it is,
// it is handed back as the same bytes: no question on closing, and
// "Použít" writes it unchanged.
TEST_F(SettingsDialogTest, AServerNameThatIsNotUtf8StaysAsStoredWhenLeftAlone) {
  // Bytes that are not valid UTF-8; the dialog must hand them back unchanged if the field is not
  // edited.
  const std::string stored = "d\xEDlna-\x9A";  // "dílna-š" in Windows-1250
  TSettingsSnapshot settings = Defaults();
  settings.SendType = TSendType::stNetClient;
  settings.NetSettings.HostName = stored;
  Store(settings);
  auto dialog = Open();
  // Button1 is "Zavřít": since nothing shown differs from what was stored, the dialog closes
  // without asking.
  dialog->Controls().Button1->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(messages.Boxes().empty());

  // A second dialog checks that applying an untouched field writes back the same bytes, both in
  // the engine and in the INI file.
  auto second = Open();
  second->Controls().Button2->click();
  EXPECT_EQ(Held().NetSettings.HostName, stored);
  EXPECT_EQ(platform::IniFile(IniFile().string()).ReadString("Network", "HostName", ""), stored);
  // A name typed over it is taken as typed.
  second->Controls().Edit1->setText("dilna");
  second->Controls().Button2->click();
  EXPECT_EQ(Held().NetSettings.HostName, "dilna");
}

// ---- closing ----

TEST_F(SettingsDialogTest, AnUnchangedCloseAsksOnlyInTheFourCasesAndAnoStoresWhatTheDialogShows) {
  // Read once because a server's name is compared with this computer's address in one case below.
  const std::string localIP = config::GetLocalIPText();
  struct Case {
    const char* what;
    Change stored;
    bool asks;
    // Applied to what the engine holds after the question is answered Ano; used only by cases that
    // ask.
    Check afterAno;
  } cases[] = {
      {"stored as the dialog writes them", [](auto&) {}, false, nullptr},
      {"a client with its server",
       [](auto& s) {
         // A client shows its stored server name unchanged, so closing finds no difference and
         // does not ask.
         s.SendType = TSendType::stNetClient;
         s.NetSettings.HostName = "dilna";
       },
       false, nullptr},
      {"a stored RunAfterSend of 1", [](auto& s) { s.RunAfterSend = 1; }, true,
       [](const auto& s) { return s.RunAfterSend == 0; }},
      {"SpeedSPI bits 8 to 31", [](auto& s) { s.SpeedSPI = 0x188; }, true,
       [](const auto& s) { return s.SpeedSPI == 0x88; }},
      {"SpeedSPI bits 0 to 2 without bit 3", [](auto& s) { s.SpeedSPI = 0x05; }, true,
       [](const auto& s) { return s.SpeedSPI == 0; }},
      {"SpeedSPI bits 4 to 6 without bit 7", [](auto& s) { s.SpeedSPI = 0x30; }, true,
       [](const auto& s) { return s.SpeedSPI == 0; }},
      {"a stored USB of 2", [](auto& s) { s.USB = 2; }, true, [](const auto& s) { return s.USB == 1; }},
      {"a server whose stored name is not this computer's address",
       [](auto& s) {
         // In server mode the dialog shows this computer's address in place of the stored name,
         // which makes a difference, and answering Ano stores that address.
         s.SendType = TSendType::stNetServer;
         s.NetSettings.HostName = "dilna";
       },
       true, [&](const auto& s) { return s.NetSettings.HostName == localIP; }},
      {"a stored speed outside the table (mended: it must be stored within it)", [](auto& s) { s.BaudRate = 7; }, true,
       [](const auto& s) { return s.BaudRate == 0; }},
  };
  // In each case the dialog is closed without any edits, so any question can come only from stored
  // values that the dialog shows differently.
  for (const auto& c : cases) {
    TSettingsSnapshot stored = Defaults();
    c.stored(stored);
    Store(stored);
    // Boxes from earlier cases are cleared so the count below covers only this close.
    messages.Clear();
    auto dialog = Open();
    dialog->Controls().Button1->click();
    EXPECT_FALSE(dialog->isVisible()) << c.what;
    // No question: the engine must still hold exactly what was stored, so nothing was applied.
    if (!c.asks) {
      EXPECT_TRUE(messages.Boxes().empty()) << c.what;
      EXPECT_EQ(Held(), stored) << c.what;
      continue;
    }
    ASSERT_EQ(messages.Boxes().size(), 1u) << c.what;
    EXPECT_EQ(messages.Boxes()[0].caption, "Potvrzení");
    EXPECT_EQ(messages.Boxes()[0].text, "Použít provedené změny ?");
    EXPECT_EQ(messages.Boxes()[0].buttons, platform::MessageButtons::YesNo);
    EXPECT_TRUE(c.afterAno(Held())) << c.what;  // the recorder answered Ano
  }
}

// Both answers must leave the engine and the INI file as they were; only the dialog's own state
// differs.
TEST_F(SettingsDialogTest, NeAndAQuestionClosedWithoutAnAnswerApplyNothing) {
  struct Case {
    const char* what;
    platform::MessageAnswer answer;
    bool staysOpen;
  } cases[] = {
      {"Ne closes the dialog", platform::MessageAnswer::No, false},
      {"no answer keeps the dialog with its edits", platform::MessageAnswer::None, true},
  };
  for (const auto& c : cases) {
    // No INI file exists at the start, so its absence at the end shows nothing was written.
    const TSettingsSnapshot stored = Defaults();
    Store(stored);
    messages.Clear();
    auto dialog = Open();
    // An edit that makes "Zavřít" ask.
    dialog->Controls().Edit3->setText("9000");
    // The queued answer is the one the recorder gives to the next question.
    messages.QueueAnswer(c.answer);
    dialog->Controls().Button1->click();
    EXPECT_EQ(dialog->isVisible(), c.staysOpen) << c.what;
    if (c.staysOpen) {
      // The edit is still shown: an unanswered question leaves the dialog open and keeps what the
      // user typed.
      EXPECT_EQ(dialog->Controls().Edit3->text(), QString("9000"));
      // The edits now stand in the snapshot: a second "Zavřít" finds no
      // difference and closes without asking and without applying.
      EXPECT_EQ(dialog->Snapshot().NetSettings.TestTime, 9000);
      dialog->Controls().Button1->click();
      EXPECT_FALSE(dialog->isVisible());
    }
    // One question per case: the second "Zavřít" in the stay-open case does not ask again.
    EXPECT_EQ(messages.Boxes().size(), 1u) << c.what;
    EXPECT_EQ(Held(), stored) << c.what;
    EXPECT_FALSE(std::filesystem::exists(IniFile())) << c.what;
  }
}

// Esc goes through the same question as "Zavřít", while the window's close box discards edits
// without asking.
TEST_F(SettingsDialogTest, EscAsksLikeZavritAndTheCloseBoxClosesAtOnce) {
  auto dialog = Open();
  dialog->Controls().Edit3->setText("9000");
  messages.QueueAnswer(platform::MessageAnswer::Yes);
  // The queued Yes applies the 9000 typed above.
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(Held().NetSettings.TestTime, 9000);

  messages.Clear();
  auto second = Open();
  second->Controls().Edit3->setText("1234");
  // close() behaves like the close box: no question, and the 1234 is dropped.
  second->close();
  EXPECT_FALSE(second->isVisible());
  EXPECT_TRUE(messages.Boxes().empty());
  EXPECT_EQ(Held().NetSettings.TestTime, 9000);
}

// ---- enabling ----

TEST_F(SettingsDialogTest, ControlsAreEnabledForTheChosenMode) {
  // Expected enabling: the server name and search button only in client mode, the hold time only
  // in server mode, the port list in local or server mode only while USB is unticked, and nothing
  // mode-specific for a mode with no item.
  struct Case {
    int mode;  // -1: a stored mode without an item
    bool usb;
    bool serverName;  // Edit1 and Button3
    bool holdTime;    // Edit3
    bool portList;    // ComboBox1
  } cases[] = {
      {0, false, false, false, true},   {0, true, false, false, false},  {1, false, true, false, false},
      {1, true, true, false, false},    {2, false, false, true, true},   {2, true, false, true, false},
      {-1, false, false, false, false}, {-1, true, false, false, false},
  };
  for (const auto& c : cases) {
    TSettingsSnapshot stored = Defaults();
    // Known modes start stored as local and are then chosen by clicking, so enabling is tested as
    // the click sets it; 9 is a mode with no item.
    stored.SendType = static_cast<TSendType>(c.mode < 0 ? 9 : 0);
    stored.USB = c.usb ? 1 : 0;
    Store(stored);
    auto dialog = Open();
    auto& ui = dialog->Controls();
    // Only the mode item is clicked; USB comes from the stored value.
    if (c.mode >= 0) (std::array{ui.RadioGroup2Item0, ui.RadioGroup2Item1, ui.RadioGroup2Item2})[c.mode]->click();
    const std::string what = "mode " + std::to_string(c.mode) + (c.usb ? " with USB" : "");
    EXPECT_EQ(ui.Edit1->isEnabled(), c.serverName) << what;
    EXPECT_EQ(ui.Button3->isEnabled(), c.serverName) << what;
    EXPECT_EQ(ui.Edit3->isEnabled(), c.holdTime) << what;
    EXPECT_EQ(ui.ComboBox1->isEnabled(), c.portList) << what;
    // Controls that do not depend on the mode stay enabled in every case.
    for (QWidget* other :
         std::initializer_list<QWidget*>{ui.ComboBox2, ui.CheckBox1, ui.CheckBox2, ui.TrackBar1, ui.CheckBox3,
                                         ui.TrackBar2, ui.RadioButton1, ui.Button1, ui.Button2}) {
      EXPECT_TRUE(other->isEnabled()) << what << " " << other->objectName().toStdString();
    }
  }
  // Ticking USB disables the port list at once; the server mode shows this
  // computer's address as the server name, and going back to client keeps it.
  TSettingsSnapshot stored = Defaults();
  // A client named "dilna", so the name change on switching to server can be seen.
  stored.SendType = TSendType::stNetClient;
  stored.NetSettings.HostName = "dilna";
  Store(stored);
  auto dialog = Open();
  auto& ui = dialog->Controls();
  // Choosing server mode replaces the server name with this computer's address.
  ui.RadioGroup2Item2->click();
  EXPECT_EQ(ui.Edit1->text().toStdString(), config::GetLocalIPText());
  ui.Edit1->setText("typed");
  // A timer tick in server mode replaces whatever was typed with the address again.
  dialog->Timer1Timer();
  EXPECT_EQ(ui.Edit1->text().toStdString(), config::GetLocalIPText());
  // Switching back to client mode keeps the address rather than restoring "dilna".
  ui.RadioGroup2Item1->click();
  EXPECT_EQ(ui.Edit1->text().toStdString(), config::GetLocalIPText());
  ui.RadioGroup2Item0->click();
  EXPECT_TRUE(ui.ComboBox1->isEnabled());
  // Ticking USB disables the port list immediately, not on the next timer tick.
  ui.CheckBox1->click();
  EXPECT_FALSE(ui.ComboBox1->isEnabled());
}

// ---- the port list ----

TEST_F(SettingsDialogTest, APortChosenInTheListAppliesAtOnce) {
  // Both pseudo-terminals must exist, or the port switches below would fail for reasons unrelated
  // to the dialog.
  ASSERT_TRUE(com1.IsValid() && com2.IsValid());
  // Activating in the default local mode opens COM1, which Label5 then shows.
  engine->Activate();  // COM1 open
  auto dialog = Open();
  auto& ui = dialog->Controls();
  EXPECT_EQ(ui.Label5->text(), QString("COM1"));
  // A key press changes the current index the way a user's choice would, applying the port at once
  // without "Použít".
  QTest::keyClick(ui.ComboBox1, Qt::Key_Down);  // COM2, as the user picks it
  EXPECT_EQ(engine->Settings().COM, 1);
  EXPECT_TRUE(com.IsOpen());
  EXPECT_EQ(com.Port(), 1);
  EXPECT_EQ(ui.Label5->text(), QString("COM2"));
  EXPECT_FALSE(std::filesystem::exists(IniFile()));  // written only by a later apply

  // After this wait the timer's next tick without a restart is about 400 ms away, so a tick that
  // comes a full second after the choice shows the timer was restarted.
  QTest::qWait(600);          // without a restart the next tick would come about 400 ms after the next choice
  // Started before the key press, so the measured time cannot be shorter than the time since the
  // restarted timer began.
  QElapsedTimer sinceChoice;  // from before the choice, so that the timer's start falls inside it
  sinceChoice.start();
  QTest::keyClick(ui.ComboBox1, Qt::Key_Down);  // COM3 has no device
  EXPECT_EQ(engine->Settings().COM, 2);
  EXPECT_FALSE(com.IsOpen());
  // Opening COM3 fails, and the dialog reports it in its label, not in a message box.
  EXPECT_EQ(ui.Label5->text(), QString("chyba inicializace COM 3"));
  EXPECT_TRUE(messages.Boxes().empty());
  // The timer starts again with the choice: the message stands until its
  // next tick a full second later (a coarse timer may fire up to 5 % early,
  // a busy machine only later).
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return ui.Label5->text() == QString::fromUtf8("žádný"); }, testsupport::kHangBoundMs));
  // 940 ms allows the 5 % early firing a coarse timer may show on a 1000 ms interval, plus a small
  // margin.
  EXPECT_GE(sinceChoice.elapsed(), 940);

  // Closing without a change keeps the port in the engine.
  ui.Button1->click();
  // The port was already applied when it was chosen, so closing finds no difference and does not
  // ask.
  EXPECT_TRUE(messages.Boxes().empty());
  EXPECT_EQ(engine->Settings().COM, 2);
}

// ---- the status table ----

TEST_F(SettingsDialogTest, StatusTableInLocalClientAndServerMode) {
  // Collects one column of the status table, from top to bottom.
  const auto rows = [](const TKX_Form1& dialog, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < app::kStatusRows; ++row)
      texts.push_back(dialog.StatusLabel(column, row).text().toStdString());
    return texts;
  };
  const std::vector<std::string> captions = {"Typ připojení", "Jméno PC", "Stav sítě",   "IP adresa",  "Protokol",
                                             "TCP port",      "Server",   "Stav relace", "Typ relace", "Připojeno",
                                             "Stav přenosu",  "Stav HW",  "Odesílatel"};
  // The expected PC name is read from the kernel, with its trailing newline removed.
  const std::string pcName = [] {
    std::string name = testsupport::ReadFileBytes("/proc/sys/kernel/hostname");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }();
  // Network presence and address come from the same calls the dialog uses, so the expected rows
  // match whatever machine the test runs on.
  const std::string network = platform::IsNetworkPresent() ? "aktivní" : "neaktivní";
  const std::string ip = config::GetLocalIPText();

  // Port 6001 and the name "dilna" differ from the defaults, so their rows can be seen to come
  // from the settings.
  TSettingsSnapshot stored = Defaults();
  stored.NetSettings.PortTCPIP = 6001;
  stored.NetSettings.HostName = "dilna";
  Store(stored);
  auto local = Open();
  EXPECT_EQ(rows(*local, 0), captions);
  // In local mode every session row is empty.
  EXPECT_EQ(rows(*local, 1),
            (std::vector<std::string>{"místní připojení", pcName, network, ip, "", "", "", "", "", "", "", "", ""}));
  // Choosing client mode and applying makes the engine create a session through the fake factory.
  local->Controls().RadioGroup2Item1->click();
  local->Controls().Button2->click();  // the session is made and connects as a client
  ASSERT_NE(session, nullptr);
  // Fake session fields are set directly; the rows pick them up only on the next Timer1Timer.
  session->sessionName = "dilna";
  session->active = true;
  session->stations = 2;
  session->peerName = "novak";
  session->hwHold = true;
  local->Timer1Timer();
  EXPECT_EQ(rows(*local, 1),
            (std::vector<std::string>{"síťové, jako klient", pcName, network, ip, "TCP/IP", "6001", "dilna", "aktivní",
                                      "klient", "2", "neaktivní", "obsazen", "novak"}));

  // Applying server mode reuses the same session object, so `session` still points to it.
  local->Controls().RadioGroup2Item2->click();
  local->Controls().Button2->click();
  session->isServer = true;
  session->active = false;
  session->stations = 1;
  session->receiving = true;
  session->hwHold = false;
  session->peerName = "";
  local->Timer1Timer();
  // "dilna" stays in the Server row because the row reads the fake's session name, which was not
  // changed.
  EXPECT_EQ(rows(*local, 1), (std::vector<std::string>{"síťové, jako server", pcName, network, ip, "TCP/IP", "6001",
                                                       "dilna", "neaktivní", "server", "1", "aktivní", "volný", ""}));

  // Back in local mode the session stays, and so do its rows.
  local->Controls().RadioGroup2Item0->click();
  // Local mode does not remove the session, so the session-type row still shows "server".
  local->Controls().Button2->click();
  local->Timer1Timer();
  EXPECT_EQ(rows(*local, 1)[0], "místní připojení");
  EXPECT_EQ(rows(*local, 1)[8], "server");

  // A mode without a name leaves row 0 as it was.
  TSettingsSnapshot odd = Held();
  odd.SendType = static_cast<TSendType>(5);
  Store(odd);
  local->Timer1Timer();
  EXPECT_EQ(rows(*local, 1)[0], "místní připojení");
}

// The sender's name comes from another station (a client's request, a
// server's holder notice), so it is shown as the characters it is: markup in
// it is text, not formatting or a picture.
TEST_F(SettingsDialogTest, NamesFromTheNetworkStandAsPlainText) {
  TSettingsSnapshot stored = Defaults();
  stored.SendType = TSendType::stNetServer;
  Store(stored);
  engine->Activate();
  ASSERT_NE(session, nullptr);
  // Markup that a rich-text label would turn into formatting or an image instead of showing its
  // characters.
  const QString names[] = {"<b>novak</b>", "<img src=\"/etc/passwd\">", "<h1>HW volný</h1>"};
  auto dialog = Open();
  for (const QString& name : names) {
    session->peerName = name.toStdString();
    session->sessionName = name.toStdString();
    dialog->Timer1Timer();
    // Row 6 is "Server" and row 12 is "Odesílatel"; both show text received from another station.
    for (const int row : {6, 12}) {
      const QLabel& label = dialog->StatusLabel(1, row);
      EXPECT_EQ(label.text(), name);
      // As plain text the label needs the width of every character written.
      EXPECT_GE(label.sizeHint().width(), label.fontMetrics().horizontalAdvance(name))
          << "row " << row << " renders " << name.toStdString();
    }
  }
}

// ---- the search button ----

TEST_F(SettingsDialogTest, TheSearchButtonTakesTheChosenServer) {
  // A client, the only mode in which the search button is enabled.
  TSettingsSnapshot stored = Defaults();
  stored.SendType = TSendType::stNetClient;
  stored.NetSettings.HostName = "stary";
  Store(stored);
  auto dialog = Open();
  auto& ui = dialog->Controls();
  // No search hook is set at this point, so the click leaves everything unchanged.
  ui.Button3->click();  // no search dialog: nothing happens
  EXPECT_EQ(ui.Edit1->text(), QString("stary"));
  EXPECT_TRUE(dialog->isVisible());

  QWidget* owner = nullptr;
  std::string answer = "dilna";
  // The hook receives the widget the search dialog should belong to and returns the chosen name.
  app::SetServerSearch([&](QWidget& Owner) {
    owner = &Owner;
    return answer;
  });
  ui.Button3->click();
  // The search dialog is given the settings dialog as its owner.
  EXPECT_EQ(owner, dialog.get());
  EXPECT_EQ(ui.Edit1->text(), QString("dilna"));
  // An empty answer keeps the previous server name in the field.
  answer.clear();  // cancelled, or a row without a name
  ui.Button3->click();
  EXPECT_EQ(ui.Edit1->text(), QString("dilna"));
  EXPECT_TRUE(messages.Boxes().empty());
}

}  // namespace
