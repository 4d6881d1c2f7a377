/*
 * Checks that the three INI names come from the program file name and that MakeIniFileNames joins
 * them to their folders. TearDown clears the program file so later tests name files after the
 * running executable again.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/ini_locations.h"

namespace {

class IniNames : public testing::Test {
 protected:
  void TearDown() override { config::SetProgramFile(""); }
};

TEST_F(IniNames, ComeFromTheProgramFileName) {
  const struct {
    const char* program;
    const char* main;
    const char* user;
    const char* computer;
  } cases[] = {
      {"/opt/Quill/quillmote", "QUILLMOTE_M.INI", "QUILLMOTE_C.INI", "QUILLMOTE.INI"},
      {"/opt/quillmote.bin", "QUILLMOTE_M.INI", "QUILLMOTE_C.INI", "QUILLMOTE.INI"},
      {"C:/Tools/Prog.Tool.exe", "PROG.TOOL_M.INI", "PROG.TOOL_C.INI", "PROG.TOOL.INI"},
      {"/usr/local/bin/Prog.Tool", "PROG_M.INI", "PROG_C.INI", "PROG.INI"},  // the last extension goes
      {"/opt/v1.2/quill-mote", "QUILL-MOTE_M.INI", "QUILL-MOTE_C.INI", "QUILL-MOTE.INI"},
      {"/opt/příklad", "PříKLAD_M.INI", "PříKLAD_C.INI", "PříKLAD.INI"},  // a to z only
  };
  for (const auto& c : cases) {
    config::SetProgramFile(c.program);
    EXPECT_EQ(config::GetMainIniName(), c.main) << c.program;
    EXPECT_EQ(config::GetCustIniName(), c.user) << c.program;
    EXPECT_EQ(config::GetCompIniName(), c.computer) << c.program;
  }
}

// "/opt/Quill" gains a slash, "/Home/Cfg/" keeps its one, an empty folder gives a name at the
// root, and DataDir is made to end in a slash too.
TEST_F(IniNames, FileNamesJoinTheFoldersWithOneSlash) {
  config::SetProgramFile("/opt/Quill/quillmote");
  config::MainIniDir = "/opt/Quill";
  config::CustIniDir = "/Home/Cfg/";
  config::CompIniDir = "";
  config::DataDir = "/data";
  config::MakeIniFileNames();
  EXPECT_EQ(config::MainIniFile, "/opt/Quill/QUILLMOTE_M.INI");
  EXPECT_EQ(config::CustIniFile, "/Home/Cfg/QUILLMOTE_C.INI");
  EXPECT_EQ(config::CompIniFile, "/QUILLMOTE.INI");
  EXPECT_EQ(config::DataDir, "/data/");
}

TEST_F(IniNames, WithoutOverrideTheRunningProgramNamesThem) {
  // This test executable is named ini_names_test.
  EXPECT_EQ(config::GetMainIniName(), "INI_NAMES_TEST_M.INI");
}

}  // namespace
