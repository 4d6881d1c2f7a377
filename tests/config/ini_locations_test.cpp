/*
 * Checks where config::InitPaths puts the main, user and computer INI folders and the data folder
 * for a program installed in a sandbox, and how the unit's start-up and shut-down behave. Each
 * test writes the main INI beside the program, and sometimes the user INI in its default folder.
 * It then runs InitPaths or InitIniLocationsUnit and compares the config globals, the folders made
 * on disk and the message boxes the recorder caught. The fixture's destructor shuts the unit down
 * and clears the program file, so no global carries over into the next test.
 */
#include "config/ini_locations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ascii_text.h"
#include "support/home_sandbox.h"
#include "support/message_recorder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;

// Folder globals are compared in this form, with one trailing slash, e.g. <sandbox>/bin becomes
// "<sandbox>/bin/".
std::string Folder(const fs::path& path) { return path.string() + "/"; }

// The error text expected when a folder cannot be made: a fixed prefix, then the path upper-cased
// by platform::AsciiUpperCase.
std::string CannotCreate(const fs::path& folder) {
  return "Nelze vytvořit " + platform::AsciiUpperCase(folder.string());
}

// A program installed in <sandbox>/bin, started from <sandbox>/work, with the
// user's folders in the sandbox too.
class IniLocations : public testing::Test {
 protected:
  IniLocations() {
    fs::create_directories(root() / "bin");
    config::SetProgramFile((root() / "bin" / "quillmote").string());
  }
  // Shut-down empties every folder and file global (the last test checks this), and an empty
  // program file brings back naming after the running executable.
  ~IniLocations() override {
    config::DoneIniLocationsUnit();
    config::SetProgramFile("");
  }

  const testsupport::TempDir& root() const { return sandbox.root(); }
  // Beside the program, the folder InitPaths reads the main INI from.
  void WriteMainIni(const std::string& text) const { root().Write("bin/QUILLMOTE_M.INI", text); }
  // The user INI in its default folder.
  void WriteUserIni(const std::string& text) const { root().Write("config/Korvel/QUILLMOTE_C.INI", text); }
  std::vector<std::string> Messages() const { return messages.Texts(); }

  testsupport::HomeSandbox sandbox;
  testsupport::MessageRecorder messages;
};

// With no main INI, every location takes its default: the program folder, the config home, the
// data home and the home. Only DATAINI in the user INI found in the default folder moves the data
// folder, and both that folder and the computer INI folder are created.
TEST_F(IniLocations, WithoutMainIniTheDefaultsServe) {
  WriteUserIni("[PATH]\r\nDATAINI=" + (root() / "userdata").string() + "\r\n");
  config::InitPaths();
  EXPECT_EQ(config::MainIniDir, Folder(root() / "bin"));
  EXPECT_EQ(config::MainIniFile, (root() / "bin" / "QUILLMOTE_M.INI").string());
  EXPECT_EQ(config::DefaultCustIniDir, Folder(sandbox.configHome() / "Korvel"));
  EXPECT_EQ(config::CustIniDir, config::DefaultCustIniDir);
  EXPECT_EQ(config::CustIniFile, config::CustIniDir + "QUILLMOTE_C.INI");
  EXPECT_EQ(config::DefaultCompIniDir, Folder(sandbox.dataHome() / "Korvel"));
  EXPECT_EQ(config::CompIniDir, config::DefaultCompIniDir);
  EXPECT_EQ(config::CompIniFile, config::CompIniDir + "QUILLMOTE.INI");
  EXPECT_EQ(config::DefaultDataDir, sandbox.home().string());
  EXPECT_EQ(config::DataDir, Folder(root() / "userdata"));  // from the user INI found in the default folder
  EXPECT_TRUE(fs::is_directory(root() / "userdata"));
  EXPECT_TRUE(fs::is_directory(sandbox.dataHome() / "Korvel"));
  EXPECT_TRUE(Messages().empty());
}

// With neither INI present the data folder is the home; DataDir gains a trailing slash although
// DefaultDataDir holds the home without one.
TEST_F(IniLocations, NothingConfiguredGivesTheDocumentsFolder) {
  config::InitPaths();
  EXPECT_EQ(config::DataDir, Folder(sandbox.home()));
  EXPECT_TRUE(Messages().empty());
}

// An empty CUSTINI value counts as absent: the default is used and created, and no box appears.
TEST_F(IniLocations, EmptyCustIniMeansTheDefaultWithoutMessage) {
  WriteMainIni("[PATH]\r\nCUSTINI=\r\n");
  config::InitPaths();
  EXPECT_EQ(config::CustIniDir, Folder(sandbox.configHome() / "Korvel"));
  EXPECT_TRUE(fs::is_directory(sandbox.configHome() / "Korvel"));
  EXPECT_TRUE(Messages().empty());
}

// Section and key match case-insensitively, with spaces around "=" and bare LF line ends accepted;
// %QMTEST%/cfg expands to <sandbox>/tmp/cfg and the missing folders are created.
TEST_F(IniLocations, EnvironmentReferencesAreExpandedAndTheFolderCreated) {
  sandbox.SetEnv("QMTEST", (root() / "tmp").string());
  WriteMainIni("[path]\ncustini = %QMTEST%/cfg\n");
  config::InitPaths();
  EXPECT_EQ(config::CustIniDir, Folder(root() / "tmp" / "cfg"));
  EXPECT_EQ(config::CustIniFile, (root() / "tmp" / "cfg" / "QUILLMOTE_C.INI").string());
  EXPECT_TRUE(fs::is_directory(root() / "tmp" / "cfg"));
  EXPECT_TRUE(Messages().empty());
}

// A relative value resolves against the current folder, <sandbox>/work, and nothing is made under
// the program folder.
TEST_F(IniLocations, RelativeFoldersAreUnderTheCurrentFolderNotTheProgramFolder) {
  WriteMainIni("[PATH]\r\nCOMPINI=cfg\r\n");
  config::InitPaths();
  EXPECT_EQ(config::CompIniDir, Folder(sandbox.work() / "cfg"));
  EXPECT_EQ(config::CompIniFile, (sandbox.work() / "cfg" / "QUILLMOTE.INI").string());
  EXPECT_TRUE(fs::is_directory(sandbox.work() / "cfg"));
  EXPECT_FALSE(fs::exists(root() / "bin" / "cfg"));
}

// The main INI's DATAINI overrides the user INI's, whose folder is then never even created.
TEST_F(IniLocations, MainDataIniWinsOverTheUsersOne) {
  WriteMainIni("[PATH]\r\nDATAINI=" + (root() / "maindata").string() + "\r\n");
  WriteUserIni("[PATH]\r\nDATAINI=" + (root() / "userdata").string() + "\r\n");
  config::InitPaths();
  EXPECT_EQ(config::DataDir, Folder(root() / "maindata"));
  EXPECT_FALSE(fs::exists(root() / "userdata"));
}

// A regular file blocks each folder. Each case must raise exactly one error box that names the
// blocked folder and leave CustIniDir and DataDir at their defaults. The second case also shows
// that a failed DATAINI from the main INI does not fall through to the user INI's value.
TEST_F(IniLocations, FolderThatCannotBeCreatedShowsItsMessageThenTheDefaultServes) {
  root().Write("file", "a regular file stands in the way");
  const auto blocked = root() / "file" / "cfg";
  const struct {
    const char* what;
    std::string mainIni;
    std::string userIni;
  } cases[] = {
      {"user INI folder", "[PATH]\r\nCUSTINI=" + blocked.string() + "\r\n", ""},
      {"main DATAINI: the default follows, not the user's value", "[PATH]\r\nDATAINI=" + blocked.string() + "\r\n",
       "[PATH]\r\nDATAINI=" + (root() / "userdata").string() + "\r\n"},
  };
  for (const auto& c : cases) {
    // The recorder keeps boxes across calls, so each case clears it before checking for exactly
    // one.
    messages.Clear();
    WriteMainIni(c.mainIni);
    WriteUserIni(c.userIni);
    config::InitPaths();
    ASSERT_EQ(messages.Boxes().size(), 1u) << c.what;
    EXPECT_EQ(messages.Boxes()[0].caption, "Chyba");
    EXPECT_EQ(messages.Boxes()[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(messages.Boxes()[0].text, CannotCreate(blocked)) << c.what;
    EXPECT_EQ(config::CustIniDir, Folder(sandbox.configHome() / "Korvel")) << c.what;
    EXPECT_EQ(config::DataDir, Folder(sandbox.home())) << c.what;
    EXPECT_FALSE(fs::exists(root() / "userdata")) << c.what;
  }
}

// Both the folder from the main INI and the default under an XDG_CONFIG_HOME that sits beneath a
// file fail to be made, so two messages come in that order. The default is still taken, and its
// message shows it with a trailing slash.
TEST_F(IniLocations, DefaultThatCannotBeCreatedHasItsOwnMessageAndIsUsedAnyway) {
  root().Write("file", "x");
  sandbox.SetEnv("XDG_CONFIG_HOME", (root() / "file" / "conf").string());
  WriteMainIni("[PATH]\r\nCUSTINI=" + (root() / "file" / "cfg").string() + "\r\n");
  config::InitPaths();
  const std::string expectedDefault = Folder(root() / "file" / "conf" / "Korvel");
  EXPECT_EQ(Messages(), (std::vector<std::string>{CannotCreate(root() / "file" / "cfg"),
                                                  "Nelze vytvořit " + platform::AsciiUpperCase(expectedDefault)}));
  EXPECT_EQ(config::CustIniDir, expectedDefault);
}

// The loop lengthens the path in 10-character steps until it reaches at least 260 characters. Such
// an expansion is dropped silently, so CUSTINI takes the default and nothing is made under
// <sandbox>/long.
TEST_F(IniLocations, UnusableExpansionFallsBackToTheDefaultWithoutMessage) {
  std::string deep = (root() / "long").string();
  while (deep.size() < 260) deep += "/123456789";
  sandbox.SetEnv("QMLONG", deep);
  sandbox.UnsetEnv("QM_UNSET");
  WriteMainIni("[PATH]\r\nCUSTINI=%QMLONG%\r\nCOMPINI=%QM_UNSET%/cfg\r\n");
  config::InitPaths();
  EXPECT_EQ(config::CustIniDir, Folder(sandbox.configHome() / "Korvel"));
  EXPECT_FALSE(fs::exists(root() / "long"));
  // An unknown name stays as written: a relative folder of that name.
  EXPECT_EQ(config::CompIniDir, Folder(sandbox.work() / "%QM_UNSET%" / "cfg"));
  EXPECT_TRUE(Messages().empty());
}

// ExpandEnvStr gives an empty string once the result needs 260 characters: 7 + 250 = 257 and 9 +
// 250 = 259 pass, but 10 + 250 = 260 does not. GetFullPath likewise accepts 1 + 1022 = 1023
// characters but not 1024, and gives an empty string for empty input.
TEST_F(IniLocations, PreparedValuesMustFitTheirBuffers) {
  sandbox.SetEnv("QMV", std::string(250, 'v'));
  EXPECT_EQ(config::ExpandEnvStr("/123456%QMV%"), "/123456" + std::string(250, 'v'));      // 257 characters
  EXPECT_EQ(config::ExpandEnvStr("/12345678%QMV%"), "/12345678" + std::string(250, 'v'));  // 259
  EXPECT_EQ(config::ExpandEnvStr("/123456789%QMV%"), "");  // 260: no room for the terminator
  EXPECT_EQ(config::ExpandEnvStr(std::string(260, 'x')), "");
  const std::string fits = "/" + std::string(1022, 'p');
  EXPECT_EQ(config::GetFullPath(fits), fits);
  EXPECT_EQ(config::GetFullPath(fits + "p"), "");
  EXPECT_EQ(config::GetFullPath(""), "");
}

// Only the first InitIniLocationsUnit computes locations. DoneIniLocationsUnit tidies the user and
// computer INI files, then empties the globals. As the two strings show, tidying turns bare LF and
// CR into CRLF, cuts two blank lines to one and adds a blank line before a section that directly
// follows other content.
TEST_F(IniLocations, StartUpRunsOnceAndShutDownTidiesUserAndComputerFiles) {
  const std::string messy = "a=1\n\n\n[S]\r\nb=2\r[T]\n";
  const std::string tidy = "a=1\r\n\r\n[S]\r\nb=2\r\n\r\n[T]\r\n";
  WriteMainIni("[PATH]\n\nCUSTINI=" + (root() / "user").string() + "\n");
  config::InitIniLocationsUnit();
  EXPECT_EQ(config::CustIniDir, Folder(root() / "user"));
  WriteMainIni(messy);
  config::InitIniLocationsUnit();  // not the first start-up: nothing is computed again
  EXPECT_EQ(config::CustIniDir, Folder(root() / "user"));

  root().Write("user/QUILLMOTE_C.INI", messy);
  // Saved first, since shut-down empties CompIniFile.
  const std::string computerFile = config::CompIniFile;
  config::DoneIniLocationsUnit();
  EXPECT_EQ(ReadFileBytes(root() / "user" / "QUILLMOTE_C.INI"), tidy);
  EXPECT_FALSE(fs::exists(computerFile));                               // a missing file is not created
  EXPECT_EQ(ReadFileBytes(root() / "bin" / "QUILLMOTE_M.INI"), messy);  // the main file is never tidied
  for (const auto* text : {&config::CustIniFile, &config::CompIniFile, &config::MainIniFile, &config::DataDir,
                           &config::MainIniDir, &config::CustIniDir, &config::CompIniDir, &config::DefaultCustIniDir,
                           &config::DefaultCompIniDir, &config::DefaultDataDir}) {
    EXPECT_EQ(*text, "");
  }
}

}  // namespace
