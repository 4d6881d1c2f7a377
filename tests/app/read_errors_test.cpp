// Files whose reads fail partway, as on a disk with a bad block or a share
// that went away: the read-error shim, preloaded into this test, fails the
// reads of READ_FAULT_FILE from byte READ_FAULT_AT on. Every reader ends in
// its error; none takes the failure for the end of the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/image_files.h"
#include "asmdefs/def_symb.h"
#include "asmdefs/file_bytes.h"
#include "asmdefs/info_io.h"
#include "config/ini_locations.h"
#include "config/tidy_ini_file.h"
#include "platform/file_bytes.h"
#include "platform/ini_file.h"
#include "platform/text_lines.h"
#include "support/home_sandbox.h"
#include "support/message_recorder.h"
#include "support/same_bytes.h"
#include "transfer/transfer_settings.h"

namespace {

namespace fs = std::filesystem;
using asmdefs_test::AsText;
using asmdefs_test::FileBytes;
using testsupport::ReadFileBytes;

class FailingReads : public testing::Test {
 protected:
  void SetUp() override {
    const auto probe = sandbox.root().Write("probe", "ab");
    FailReadsOf(probe, 1);
    const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[2];
    const ssize_t first = ::read(fd, buffer, sizeof buffer);
    const ssize_t second = ::read(fd, buffer, sizeof buffer);
    const int error = errno;
    ::close(fd);
    ASSERT_TRUE(first == 1 && second == -1 && error == EIO) << "LD_PRELOAD must name the read-error shim";
  }

  // From now on the reads of `file` fail from byte `at` on.
  void FailReadsOf(const fs::path& file, std::size_t at) {
    sandbox.SetEnv("READ_FAULT_FILE", file.string());
    sandbox.SetEnv("READ_FAULT_AT", std::to_string(at));
  }

  testsupport::HomeSandbox sandbox;
  testsupport::MessageRecorder messages;
};

TEST_F(FailingReads, ALineReaderGivesTheLinesBeforeTheFailureThenRaises) {
  const auto file = sandbox.root().Write("text", "one\r\ntwo\n\nthree\n");
  for (const bool nonEmpty : {false, true}) {
    for (const std::size_t at : {0, 5, 8}) {  // the first byte, a line's first, within a line
      FailReadsOf(file, at);
      platform::TextLineReader reader(file);
      std::vector<std::string> lines;
      std::string error;
      try {
        std::string line;
        for (int guard = 0; guard < 10 && (nonEmpty ? reader.ReadNonEmptyLine(line) : reader.ReadLine(line)); ++guard) {
          lines.push_back(line);
        }
      } catch (const platform::EFileStreamError& raised) {
        error = raised.what();
      }
      EXPECT_EQ(error, "Stream read error") << at;
      EXPECT_EQ(lines, at == 0 ? std::vector<std::string>{} : std::vector<std::string>{"one"}) << at;
    }
  }
}

TEST_F(FailingReads, AHexFileIsAnErrorAndNeverAShorterProgram) {
  app::ImageFiles files;
  files.SetLoadPause(std::chrono::milliseconds(0));
  const auto hex = testsupport::TestDataDir() / "hex" / "m328p_table_rec255.hex";
  files.SetFileName(hex.string());
  for (const std::size_t at : {std::size_t{0}, std::size_t{4095}, fs::file_size(hex) - 1}) {
    FailReadsOf(hex, at);
    files.ImageStream = {1, 2, 3};
    EXPECT_THROW(
        {
          try {
            files.LoadHexFile();
          } catch (const platform::EFileStreamError& error) {
            EXPECT_STREQ(error.what(), "Stream read error");
            throw;
          }
        },
        platform::EFileStreamError)
        << at;
    EXPECT_EQ(files.ImageStream, (std::vector<std::uint8_t>{1, 2, 3})) << at;
  }
  EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(FailingReads, AnIniFileRaisesPastTheFailureAndIsNotTidied) {
  const std::string content = "[S]\r\nA=1\r\n\r\n\r\n[T]\r\nB=2\r\n";
  const auto file = sandbox.root().Write("f.ini", content);
  FailReadsOf(file, 12);
  platform::IniFile ini(file.string());
  EXPECT_EQ(ini.ReadString("S", "A", "x"), "1");  // found before the failure
  EXPECT_THROW(ini.ReadString("T", "B", "x"), platform::EFileStreamError);
  EXPECT_THROW(ini.ReadInteger("U", "C", 0), platform::EFileStreamError);
  EXPECT_THROW(ini.WriteString("S", "A", "5"), platform::IniFileError);
  config::TidyIniFile(file.string());
  sandbox.UnsetEnv("READ_FAULT_FILE");
  EXPECT_EQ(ReadFileBytes(file), content);
}

// The tidy writes its new file as it reads: a read that fails after blocks
// of it have been written leaves no part of it behind.
TEST_F(FailingReads, AnIniFileTidiedInPartLeavesNothingBesideIt) {
  std::string content = "[S]\r\n";
  while (content.size() < 512 * 1024) content += "A=1\n";
  const auto file = sandbox.root().Write("f.ini", content);
  const auto entries = [&] {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(sandbox.root().path())) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = entries();
  FailReadsOf(file, 400 * 1024);
  config::TidyIniFile(file.string());
  sandbox.UnsetEnv("READ_FAULT_FILE");
  EXPECT_TRUE(testsupport::SameBytes(ReadFileBytes(file), content));
  EXPECT_EQ(entries(), before);
}

TEST_F(FailingReads, TransferSettingsThatCannotBeReadSayTheyWereNot) {
  const auto file = sandbox.root().Write("c.ini", "[ConnectHW]\r\nSleepTime=7\r\nCOM=4\r\n[Network]\r\nTestTime=9\r\n");
  config::CompIniFile = file.string();
  FailReadsOf(file, 30);
  transfer::CommSenderSettings engine;
  EXPECT_FALSE(transfer::LoadSettings(engine));
  transfer::SendThreadSettings thread;
  thread.SleepTime = 1;
  EXPECT_FALSE(transfer::LoadSettings(thread));
  EXPECT_EQ(thread, transfer::SendThreadSettings{});  // all nine defaults, not what was read before the failure
  config::CompIniFile.clear();
}

TEST_F(FailingReads, PathsThatCannotBeReadCountAsAbsentAndTheFailureIsKept) {
  fs::create_directories(sandbox.root() / "bin");
  config::SetProgramFile((sandbox.root() / "bin" / "quillmote").string());
  const auto main = sandbox.root().Write("bin/QUILLMOTE_M.INI", "[PATH]\nCOMPINI=" + (sandbox.root() / "cfg").string());
  FailReadsOf(main, 8);
  config::InitIniLocationsUnit();
  EXPECT_EQ(config::CompIniDir, config::DefaultCompIniDir);
  EXPECT_FALSE(config::SettingsReadInFull());
  // The main file reads again by the end; the files found without it are
  // not the user's as set up, and the shut-down leaves them untidied.
  const std::string messy = "a=1\n\n\n[S]\nb=2\n";
  const std::vector<std::string> files = {config::CustIniFile, config::CompIniFile};
  for (const auto& file : files) sandbox.root().Write(fs::relative(file, sandbox.root().path()).string(), messy);
  sandbox.UnsetEnv("READ_FAULT_FILE");
  config::DoneIniLocationsUnit();
  EXPECT_TRUE(config::SettingsReadInFull());
  for (const auto& file : files) EXPECT_EQ(ReadFileBytes(file), messy) << file;
  config::SetProgramFile("");
}

FileBytes DefinitionFile() {
  FileBytes file;
  file.Int32(1).Int32(asmdefs::TDefSymb::FileMagic).Int32(2).Int32(0);
  file.Fill(36, 0).Int32(4).Int32(100).Fill(44, 0);
  return file.Fill(4, 0x11).Fill(2, 0x22).Int32(static_cast<std::int32_t>(asmdefs::TDefSymb::FileTrailer));
}

FileBytes IoDefinitionFile(const char* name) {
  FileBytes file;
  file.Int32(asmdefs::TInfoIO::FileMagic).Int32(0).Int32(88).Int32(4).Int32(0).Int32(0).Int32(0);
  return file.Int32(0).Fill(84, 0).PoolString(name);
}

// The header, a record, the items, the pool, the trailer: a failure in any
// of them leaves the file invalid, as a file cut there would.
TEST_F(FailingReads, ADefinitionFileLoadsAsInvalid) {
  const auto file = sandbox.root().Write("Korvel.def", AsText(DefinitionFile().bytes()));
  ASSERT_TRUE(asmdefs::TDefSymb::FromFile(file).Valid());
  for (const std::size_t at : {0, 10, 16, 60, 104, 108, 110, 113}) {
    FailReadsOf(file, at);
    EXPECT_FALSE(asmdefs::TDefSymb::FromFile(file).Valid()) << at;
  }
}

TEST_F(FailingReads, AnIoDefinitionFileChangesNothing) {
  asmdefs::TInfoIO io;
  ASSERT_TRUE(io.LoadFromFile(sandbox.root().Write("first.iod", AsText(IoDefinitionFile("PIN").bytes()))));
  const auto file = sandbox.root().Write("Korvel.iod", AsText(IoDefinitionFile("PORT").bytes()));
  for (const std::size_t at : {0, 20, 28, 100, 118}) {
    FailReadsOf(file, at);
    EXPECT_FALSE(io.LoadFromFile(file)) << at;
    ASSERT_EQ(io.Groups().size(), 1u) << at;
    EXPECT_EQ(io.Groups()[0].Name, "PIN") << at;
  }
}

}  // namespace
