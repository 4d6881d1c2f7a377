/*
 * Checks the folder helpers on text and on a sandboxed home and environment: expanding %NAME%
 * references, making paths absolute by text alone, creating folders with their parents, and
 * finding the special folders from the XDG variables and user-dirs.dirs.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/home_sandbox.h"

namespace {

using platform::Folders;
using platform::SpecialFolder;
namespace fs = std::filesystem;

// Only a set variable is expanded, and a set but empty one just removes its reference. An unset
// reference stays as it is, along with its percent signs, and its closing percent does not open a
// new reference, so "%QM_UNSET%QM_FOLDER%" comes back unchanged. A lone or unclosed percent is
// kept as written.
TEST(Folders, ExpandsEnvironmentReferences) {
  testsupport::HomeSandbox sandbox;
  sandbox.SetEnv("QM_FOLDER", "/srv/q");
  sandbox.SetEnv("QM_EMPTY", "");
  sandbox.UnsetEnv("QM_UNSET");
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"%QM_FOLDER%/cfg", "/srv/q/cfg"},
      {"a%QM_FOLDER%%QM_FOLDER%b", "a/srv/q/srv/qb"},
      {"%QM_EMPTY%cfg", "cfg"},
      {"%QM_UNSET%/cfg", "%QM_UNSET%/cfg"},
      {"%qm_folder%", "%qm_folder%"},  // names keep their case on Linux
      {"%%", "%%"},
      {"100%", "100%"},
      {"%QM_FOLDER", "%QM_FOLDER"},
      {"%QM_UNSET%QM_FOLDER%", "%QM_UNSET%QM_FOLDER%"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Folders::ExpandEnvironment(c.text), c.expected) << c.text;
}

// "." and ".." are removed, doubled slashes are collapsed, a trailing slash is kept, and ".." at
// the root stays "/". Relative text is resolved against the sandbox's work folder, whose parent is
// the sandbox root.
TEST(Folders, FullPathResolvesAgainstTheCurrentFolderByTextAlone) {
  testsupport::HomeSandbox sandbox;
  const std::string work = sandbox.work().string();
  const std::string parent = sandbox.root().path().string();
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"/a/b", "/a/b"},
      {"/a/b/", "/a/b/"},
      {"/a/./b/../c/", "/a/c/"},
      {"//a//b", "/a/b"},
      {"/a/b/..", "/a"},
      {"/..", "/"},
      {"/", "/"},
      {"cfg", work + "/cfg"},
      {"cfg/", work + "/cfg/"},
      {"./cfg/../x", work + "/x"},
      {"../x", parent + "/x"},
      {"no/such/link/..", work + "/no/such"},  // nothing needs to exist
  };
  for (const auto& c : cases) EXPECT_EQ(Folders::FullPath(c.text), c.expected) << c.text;
}

// True means the folder exists afterward, so an existing folder and "/" count. A path through a
// regular file fails, and so does empty text.
TEST(Folders, CreatesFoldersWithTheirParents) {
  testsupport::HomeSandbox sandbox;
  const auto& root = sandbox.root();
  root.Write("file", "x");
  const struct {
    std::string folder;
    bool created;
  } cases[] = {
      {(root / "a" / "b" / "c").string(), true},
      {(root / "d" / "e").string() + "/", true},
      {"relative/deep", true},        // under the current folder
      {(root / "a").string(), true},  // exists already
      {"/", true},
      {(root / "file").string(), false},
      {(root / "file" / "sub").string(), false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Folders::ForceDirectories(c.folder), c.created) << c.folder;
    EXPECT_EQ(Folders::DirectoryExists(c.folder), c.created) << c.folder;
  }
  EXPECT_TRUE(fs::is_directory(sandbox.work() / "relative" / "deep"));
}

// With no user-dirs.dirs file, Personal is the home folder.
TEST(Folders, SpecialFoldersFollowTheXdgVariables) {
  testsupport::HomeSandbox sandbox;
  const std::string home = sandbox.home().string();
  EXPECT_EQ(Folders::Special(SpecialFolder::AppData), sandbox.configHome().string());
  EXPECT_EQ(Folders::Special(SpecialFolder::CommonAppData), sandbox.dataHome().string());
  EXPECT_EQ(Folders::Special(SpecialFolder::Personal), home);
  EXPECT_FALSE(fs::exists(sandbox.configHome()));  // a query creates nothing

  // Trailing slashes are trimmed ("/srv/conf//" gives "/srv/conf"). A relative XDG_DATA_HOME falls
  // back to home + "/.local/share", just as an unset one does.
  sandbox.SetEnv("XDG_CONFIG_HOME", "/srv/conf//");
  sandbox.SetEnv("XDG_DATA_HOME", "relative/is/ignored");
  EXPECT_EQ(Folders::Special(SpecialFolder::AppData), "/srv/conf");
  EXPECT_EQ(Folders::Special(SpecialFolder::CommonAppData), home + "/.local/share");
  sandbox.UnsetEnv("XDG_CONFIG_HOME");
  sandbox.UnsetEnv("XDG_DATA_HOME");
  EXPECT_EQ(Folders::Special(SpecialFolder::AppData), home + "/.config");
  EXPECT_EQ(Folders::Special(SpecialFolder::CommonAppData), home + "/.local/share");
}

// Personal comes from XDG_DOCUMENTS_DIR, with $HOME expanded and a trailing slash trimmed. A
// relative value, an unclosed quote or a missing key all give the home folder.
TEST(Folders, DocumentsComeFromUserDirs) {
  testsupport::HomeSandbox sandbox;
  const std::string home = sandbox.home().string();
  const struct {
    std::string userDirs;
    std::string expected;
  } cases[] = {
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumenty\"\n", home + "/Dokumenty"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home},
      {"XDG_DOCUMENTS_DIR=\"relative\"\n", home},
      {"XDG_DOCUMENTS_DIR=\"\n", home},
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", home},
  };
  // Each case rewrites the same file, so no earlier case's entry remains.
  for (const auto& c : cases) {
    sandbox.root().Write("config/user-dirs.dirs", c.userDirs);
    EXPECT_EQ(Folders::Special(SpecialFolder::Personal), c.expected) << c.userDirs;
  }
}

}  // namespace
