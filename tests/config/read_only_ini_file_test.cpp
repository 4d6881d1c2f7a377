// An INI file that its user may not write to stays as it is, although its
// folder would let a new file take its place. Permission bits do not bind
// root, so the writes run in a probe as an unprivileged user.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_as_nobody.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;

constexpr const char* kMessy = "a=1\n\n[S]\nA=1\n";

class ReadOnlyIniFile : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::CanRunAsNobody()) GTEST_SKIP() << "needs root and setpriv to write as an ordinary user";
    // The folder belongs to the probe's user, who may therefore create and
    // rename files in it.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directory(Folder());
    GiveToNobody(Folder());
  }

  fs::path Folder() const { return dir / "settings"; }

  fs::path IniFile(const std::string& name, fs::perms permissions) const {
    const auto file = dir.Write("settings/" + name, kMessy);
    GiveToNobody(file);
    fs::permissions(file, permissions);
    return file;
  }

  static void GiveToNobody(const fs::path& path) {
    ASSERT_EQ(::chown(path.c_str(), testsupport::kNobody, testsupport::kNobody), 0) << path;
  }

  static int Probe(const std::string& action, const fs::path& file) {
    return testsupport::RunAsNobody({INI_WRITE_PROBE, action, file.string()});
  }

  testsupport::TempDir dir;
};

TEST_F(ReadOnlyIniFile, TidyLeavesItUnchanged) {
  const auto locked = IniFile("locked.ini", fs::perms::owner_read | fs::perms::group_read);
  const auto open = IniFile("open.ini", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Probe("tidy", locked), 0);
  EXPECT_EQ(ReadFileBytes(locked), kMessy);
  EXPECT_EQ(fs::status(locked).permissions(), fs::perms::owner_read | fs::perms::group_read);
  // The same user tidies a file it may write.
  EXPECT_EQ(Probe("tidy", open), 0);
  EXPECT_EQ(ReadFileBytes(open), "a=1\r\n\r\n[S]\r\nA=1\r\n");
}

TEST_F(ReadOnlyIniFile, AKeyWriteIsRefusedAndChangesNothing) {
  const auto locked = IniFile("locked.ini", fs::perms::owner_read);
  const auto open = IniFile("open.ini", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Probe("write", locked), 1);
  EXPECT_EQ(ReadFileBytes(locked), kMessy);
  EXPECT_EQ(Probe("write", open), 0);
  EXPECT_EQ(ReadFileBytes(open), "a=1\n\n[S]\nA=written\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names.size(), 2u) << "no new file is left beside them";
}

}  // namespace
