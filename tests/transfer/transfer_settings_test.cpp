/*
 * Tests how the transfer settings are loaded from and saved to two INI files: a main file and a
 * computer file, both kept in a temporary folder. The fixture points the global INI paths at that
 * folder and sets the message-box title. It undoes both afterwards, and a recorder captures any
 * box that would be shown. Loads are checked for defaults, for the main file overriding the
 * computer file, for number parsing and for out-of-range values. Saves are checked through
 * Entries, which flattens the written file to Section/Key lines, for exactly which keys are
 * written and what happens when a write fails.
 */
#include "transfer/transfer_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/ini_locations.h"
#include "platform/message_boxes.h"
#include "support/file_size_limit.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;
using testsupport::ReadFileBytes;
using transfer::CommSenderSettings;
using transfer::SendThreadSettings;
using transfer::TSendType;

// The engine record a load gives when no key is found. The NetSettings numbers are set, HostName
// is empty and the two USB strings are set; every other field keeps its default value.
CommSenderSettings KeyDefaults() {
  CommSenderSettings settings;
  settings.NetSettings = {5555, 1000, 5000, 1000, 5000, 1000, ""};
  settings.USB_Description = "USB <-> Serial";
  settings.USB_SerialNumber = "TRIVOK01";
  return settings;
}

// "Section/Key=value" for every key line of an INI text, in file order.
std::vector<std::string> Entries(const std::string& text) {
  std::vector<std::string> entries;
  std::istringstream lines(text);
  std::string section;
  for (std::string line; std::getline(lines, line);) {
    // Dropping a trailing carriage return lets CRLF files compare the same as LF ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[') {
      // For "[ConnectHW]", find gives 10 and substr(1, 9) gives "ConnectHW". Lines before any
      // section keep an empty section, so "; mine" becomes "/; mine".
      section = line.substr(1, line.find(']') - 1);
    } else {
      // Comment lines are recorded like keys, so a save that loses the user's lines fails the
      // comparison.
      entries.push_back(section + "/" + line);
    }
  }
  return entries;
}

// The computer INI file and the main INI file in a temporary folder.
class TransferSettings : public testing::Test {
 protected:
  // The caption "Quillmote" set here is the one FailedWriteShowsItsMessage expects on its boxes.
  TransferSettings() {
    config::CompIniFile = (dir / "QUILLMOTE.INI").string();
    config::MainIniFile = (dir / "QUILLMOTE_M.INI").string();
    platform::MessageBoxes::SetApplicationTitle("Quillmote");
  }
  // Resets the globals the constructor set, so they do not carry over into other tests.
  ~TransferSettings() override {
    config::CompIniFile.clear();
    config::MainIniFile.clear();
    platform::MessageBoxes::SetApplicationTitle("");
  }
  // An empty string still creates the file, which is a different case from an absent file.
  void WriteFiles(const std::string& main, const std::string& computer) const {
    dir.Write("QUILLMOTE_M.INI", main);
    dir.Write("QUILLMOTE.INI", computer);
  }
  // The load must report success even when both files are absent.
  CommSenderSettings LoadEngine() const {
    CommSenderSettings settings;
    EXPECT_TRUE(transfer::LoadSettings(settings));
    return settings;
  }
  SendThreadSettings LoadThread() const {
    // Starting from all ones means any field the load leaves unset stays 1 and fails the
    // comparison with the defaults.
    SendThreadSettings settings{1, 1, 1, 1, 1, 1, 1, 1, 1};  // whatever a read leaves unset shows
    transfer::LoadSettings(settings);
    return settings;
  }

  testsupport::TempDir dir;
  testsupport::MessageRecorder messages;
};

// First no files at all, then two empty files; both must give the defaults and show no box.
TEST_F(TransferSettings, AbsentOrEmptyFilesGiveTheDefaults) {
  EXPECT_EQ(LoadEngine(), KeyDefaults());
  EXPECT_EQ(LoadThread(), SendThreadSettings());
  WriteFiles("", "");
  EXPECT_EQ(LoadEngine(), KeyDefaults());
  EXPECT_EQ(LoadThread(), SendThreadSettings());
  EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(TransferSettings, EngineKeysLayersAndOverrides) {
  const std::string host300(300, 'h');
  const struct {
    const char* what;
    std::string main;
    std::string computer;
    std::function<void(CommSenderSettings&)> expect;
  } cases[] = {
      {"computer file's keys", "",
       "[Network]\nPortTCPIP=6000\nNetOutTime=1\nTestTime=2\nSyncTime=3\nSyncOutTime=4\nPackSize=5\nHostName=srv\n"
       "SendType=1\n[ConnectHW]\nCOM=2\nUSB=1\nUSB_Description=Desc\nUSB_SerialNumber=SN\nBaudRate=3\n",
       [](auto& s) {
         // The NetSettings fields in brace order are PortTCPIP, NetOutTime, TestTime, SyncTime,
         // SyncOutTime, PackSize and HostName, matching the key order in the text above.
         s.NetSettings = {6000, 1, 2, 3, 4, 5, "srv"};
         // SendType=1 reads as stNetClient.
         s.SendType = TSendType::stNetClient;
         s.COM = 2;
         s.USB = 1;
         s.USB_Description = "Desc";
         s.USB_SerialNumber = "SN";
         s.BaudRate = 3;
       }},
      {"UseGlobalSettings 0 keeps the computer's TestTime", "[Network]\nUseGlobalSettings=0\nTestTime=8000\n",
       "[Network]\nTestTime=3000\n", [](auto& s) { s.NetSettings.TestTime = 3000; }},
      {"UseGlobalSettings missing: the main file overrides", "[Network]\nTestTime=8000\n", "[Network]\nTestTime=3000\n",
       [](auto& s) { s.NetSettings.TestTime = 8000; }},
      {"UseGlobalSettings that is no number counts as True", "[Network]\nUseGlobalSettings=no\nSyncTime=7\n", "",
       [](auto& s) { s.NetSettings.SyncTime = 7; }},
      {"all six numbers overridden, not the name",
       "[Network]\nUseGlobalSettings=1\nPortTCPIP=7000\nNetOutTime=11\nTestTime=12\nSyncTime=13\nSyncOutTime=14\n"
       "PackSize=15\nHostName=main\nSendType=2\n[ConnectHW]\nCOM=5\n",
       "[Network]\nHostName=comp\n", [](auto& s) { s.NetSettings = {7000, 11, 12, 13, 14, 15, "comp"}; }},
      {"EnumTime from the main file also without global settings", "[Network]\nUseGlobalSettings=0\nEnumTime=700\n",
       "[Network]\nEnumTime=900\n", [](auto& s) { s.EnumTime = 700; }},
      {"the computer file's EnumTime is ignored", "", "[Network]\nEnumTime=900\n", [](auto&) {}},
      {"narrow fields keep their low bits", "", "[Network]\nPortTCPIP=70000\nSendType=258\n[ConnectHW]\nBaudRate=257\n",
       [](auto& s) {
         // 70000 & 0xFFFF is 4464: the port keeps only its low 16 bits.
         s.NetSettings.PortTCPIP = 70000 & 0xFFFF;
         // 258 keeps its low byte 2, which is stNetServer; BaudRate 257 keeps 1 the same way.
         s.SendType = TSendType::stNetServer;
         s.BaudRate = 1;
       }},
      {"hexadecimal after 0x and $", "",
       "[Network]\nPortTCPIP=0x1F90\nTestTime=$10\nSyncOutTime=$1F40\n[ConnectHW]\nUSB=0X1\nCOM=$b\n",
       [](auto& s) {
         // 0x1F90 is 8080, $10 is 16 and $1F40 is 8000. The uppercase 0X and the lowercase $b (11)
         // are read as well.
         s.NetSettings.PortTCPIP = 8080;
         s.NetSettings.TestTime = 16;
         s.NetSettings.SyncOutTime = 8000;
         s.USB = 1;
         s.COM = 11;
       }},
      // Letters after digits must not leave the digits' value behind.
      {"junk gives the default", "",
       "[Network]\nNetOutTime=abc\nSyncTime=12x\nPortTCPIP=0x\n[ConnectHW]\nBaudRate=2x\nCOM=3abc\nUSB=$\n",
       [](auto&) {}},
      {"HostName cut to 255 characters", "", "[Network]\nHostName=" + host300 + "\n",
       [&](auto& s) { s.NetSettings.HostName = host300.substr(0, 255); }},
      {"HostName cut before a character that would not fit whole", "",
       "[Network]\nHostName=" + std::string(254, 'h') + "\xC5\xBEx\n",
       [](auto& s) { s.NetSettings.HostName = std::string(254, 'h'); }},
      {"a SendType without a name is kept", "", "[Network]\nSendType=7\n",
       [](auto& s) { s.SendType = static_cast<TSendType>(7); }},
      {"BaudRate without a table entry reads as 0", "", "[ConnectHW]\nBaudRate=4\n", [](auto&) {}},
      {"BaudRate -1 reads as 0", "", "[ConnectHW]\nBaudRate=-1\n", [](auto&) {}},
      {"PackSize below 1 reads as the default", "", "[Network]\nPackSize=0\n", [](auto&) {}},
      {"main PackSize below 1 leaves the computer's", "[Network]\nPackSize=-5\n", "[Network]\nPackSize=500\n",
       [](auto& s) { s.NetSettings.PackSize = 500; }},
      {"negative times are kept", "", "[Network]\nNetOutTime=-1\n", [](auto& s) { s.NetSettings.NetOutTime = -1; }},
  };
  // Each case rewrites both files, so no key from an earlier case is left behind.
  for (const auto& c : cases) {
    WriteFiles(c.main, c.computer);
    auto expected = KeyDefaults();
    c.expect(expected);
    EXPECT_EQ(LoadEngine(), expected) << c.what;
  }
}

// A connect wait below 0 or above a minute would hold the window for up to
// weeks: it takes its default, the value held.
TEST_F(TransferSettings, AnEnumTimeOutsideAMinuteTakesTheValueHeld) {
  const struct {
    const char* text;
    std::int32_t read;
  } cases[] = {{"-1", 123}, {"-2147483648", 123}, {"60001", 123}, {"2147483647", 123},
               {"0", 0},    {"60000", 60000},     {"2500", 2500}};
  for (const auto& c : cases) {
    // Only the main file is written, because an EnumTime in the computer file is ignored.
    WriteFiles("[Network]\nEnumTime="s + c.text + "\n", "");
    CommSenderSettings settings;
    settings.EnumTime = 123;
    ASSERT_TRUE(transfer::LoadSettings(settings));
    EXPECT_EQ(settings.EnumTime, c.read) << c.text;
  }
}

// With no files at all, HostName comes back empty while EnumTime keeps 123: the rest of the record
// is reset and EnumTime is not.
TEST_F(TransferSettings, EnumTimeDefaultsToTheValueHeldAndTheRecordIsClearedFirst) {
  CommSenderSettings settings;
  settings.EnumTime = 123;
  settings.NetSettings.HostName = "old";
  ASSERT_TRUE(transfer::LoadSettings(settings));
  EXPECT_EQ(settings.EnumTime, 123);
  EXPECT_EQ(settings.NetSettings.HostName, "");
}

TEST_F(TransferSettings, ThreadKeys) {
  const struct {
    std::string computer;
    std::function<void(SendThreadSettings&)> expect;
  } cases[] = {
      {"[ConnectHW]\nHwTimeOut=$1F\nSleepTime=0x1F\nReplyTime=-1\nSpeedSPI=0x1A5\nRunAfterSend=7\nHwTimeRst=1\n"
       "CommHeader=0\nDisLocked=2\nBufferLen=1\n",
       [](auto& s) { s = {31, 31, -1, 0x1A5, 7, 1, 0, 2, 1}; }},
      {"[ConnectHW]\nHwTimeOut=junk\nSleepTime=\nBufferLen=12x\n", [](auto&) {}},
      {"[ConnectHW]\nSleepTime=0\n", [](auto& s) { s.SleepTime = 0; }},
      {"[ConnectHW]\nSleepTime=-1\nBufferLen=0\n", [](auto&) {}},  // would pause or loop without end
      {"[ConnectHW]\nBufferLen=-10\n", [](auto&) {}},
      {"[Network]\nBufferLen=5\n", [](auto&) {}},  // another section's key
  };
  for (const auto& c : cases) {
    WriteFiles("", c.computer);
    // Cases whose lambda changes nothing expect the defaults: junk, empty values, SleepTime -1, a
    // BufferLen of 0 or below, and a key in the wrong section. SleepTime 0 is accepted.
    SendThreadSettings expected;
    c.expect(expected);
    EXPECT_EQ(LoadThread(), expected) << c.computer;
  }
}

TEST_F(TransferSettings, SaveWritesExactlyTheElevenKeysAndKeepsTheRest) {
  // A comment line and an unsaved key in CRLF form, which the save must keep in place.
  dir.Write("QUILLMOTE.INI", "; mine\r\n[ConnectHW]\r\nBufferLen=5\r\n");
  CommSenderSettings engine = KeyDefaults();
  engine.NetSettings = {6000, 1, 4000, 3, 4, 5, "server.lan"};
  engine.COM = 3;
  engine.USB = 1;
  engine.BaudRate = 2;
  engine.SendType = TSendType::stNetServer;
  engine.USB_Description = "not written";
  // The last four values are not saved, so the file's BufferLen=5 survives the save.
  const SendThreadSettings thread{0x100, 21, -1, 0x1A5, 3, 9, 9, 9, 9};
  ASSERT_TRUE(transfer::SaveSettings(engine, thread));
  // Numbers are written in decimal: HwTimeOut 0x100 as 256 and SpeedSPI 0x1A5 as 421. New keys
  // follow the existing lines of their section.
  EXPECT_EQ(
      Entries(ReadFileBytes(dir / "QUILLMOTE.INI")),
      (std::vector<std::string>{"/; mine", "ConnectHW/BufferLen=5", "ConnectHW/HwTimeOut=256", "ConnectHW/SleepTime=21",
                                "ConnectHW/ReplyTime=-1", "ConnectHW/SpeedSPI=421", "ConnectHW/RunAfterSend=3",
                                "ConnectHW/COM=3", "ConnectHW/USB=1", "ConnectHW/BaudRate=2", "Network/TestTime=4000",
                                "Network/HostName=server.lan", "Network/SendType=2"}));
  EXPECT_TRUE(messages.Boxes().empty());

  // Read back, the saved TestTime gives way to the main file's again.
  dir.Write("QUILLMOTE_M.INI", "[Network]\nTestTime=8000\n");
  auto expected = engine;
  // Only TestTime and HostName were saved in Network, so the other numbers read as defaults.
  // TestTime is 8000 because a main file without UseGlobalSettings overrides the computer file.
  expected.NetSettings = {5555, 1000, 8000, 1000, 5000, 1000, "server.lan"};
  expected.USB_Description = "USB <-> Serial";
  EXPECT_EQ(LoadEngine(), expected);
  // The three unsaved values come back as 500, 1 and 0, and BufferLen as the 5 the file already
  // held.
  EXPECT_EQ(LoadThread(), (SendThreadSettings{0x100, 21, -1, 0x1A5, 3, 500, 1, 0, 5}));
}

TEST_F(TransferSettings, HostNameCannotForgeLines) {
  CommSenderSettings engine = KeyDefaults();
  // The name holds CR, LF and NUL, with text after the NUL.
  engine.NetSettings.HostName = "evil\r\n[ConnectHW]\nCOM=9\0x"s;
  ASSERT_TRUE(transfer::SaveSettings(engine, SendThreadSettings()));
  const auto loaded = LoadEngine();
  // All three control characters are dropped, and the text after the NUL is kept. The name stays
  // one line, so COM still reads as 0.
  EXPECT_EQ(loaded.NetSettings.HostName, "evil[ConnectHW]COM=9x");
  EXPECT_EQ(loaded.COM, 0);
}

TEST_F(TransferSettings, KeysWrittenBeforeAFailureStayWritten) {
  dir.Write("QUILLMOTE.INI", "; mine\r\n[ConnectHW]\r\n[Network]\r\nHostName=keep\r\n");
  // What the file holds after the thread's first two keys; the third makes
  // it longer than the limit lets a file grow.
  const std::string firstTwo =
      "; mine\r\n[ConnectHW]\r\nHwTimeOut=300\r\nSleepTime=20\r\n[Network]\r\nHostName=keep\r\n";
  {
    // The limit is scoped so that it no longer applies when the file is read back below.
    const testsupport::FileSizeLimit limit(firstTwo.size());
    EXPECT_FALSE(transfer::SaveSettings(SendThreadSettings()));
  }
  // The save stops at the failing key and does not roll back the two keys already written.
  EXPECT_EQ(ReadFileBytes(dir / "QUILLMOTE.INI"), firstTwo);
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].text, "Chyba při zápisu do INI");
}

TEST_F(TransferSettings, FailedWriteShowsItsMessage) {
  // The folder does not exist, so the very first write fails.
  config::CompIniFile = (dir / "missing-folder" / "QUILLMOTE.INI").string();
  const platform::MessageBoxRequest box{"Quillmote", "Chyba při zápisu do INI", platform::MessageIcon::None,
                                        platform::MessageButtons::Ok};
  const auto boxes = [&] { return messages.Boxes(); };
  const auto same = [](const auto& a, const auto& b) {
    return a.caption == b.caption && a.text == b.text && a.icon == b.icon && a.buttons == b.buttons;
  };

  EXPECT_FALSE(transfer::SaveSettings(SendThreadSettings()));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_TRUE(same(boxes()[0], box));

  // Clearing makes the next count cover only the combined save.
  messages.Clear();
  EXPECT_FALSE(transfer::SaveSettings(KeyDefaults(), SendThreadSettings()));
  ASSERT_EQ(boxes().size(), 2u);  // the thread and the engine write separately
  EXPECT_TRUE(same(boxes()[0], box) && same(boxes()[1], box));
}

}  // namespace
