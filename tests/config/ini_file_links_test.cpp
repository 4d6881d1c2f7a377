// Links on the way to an INI file in a folder that a group may write. A
// member's link must never turn another member's save or exit into a write
// of a file of their own: a write follows a link only where the link is the
// user's or root's, or belongs to the owner of what it leads to, and every
// link on the way counts. Reads follow links as ever.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ini_files_of_users.h"
#include "support/temp_dir.h"

namespace {

using namespace inifiles;
using testsupport::ReadFileBytes;

constexpr const char* kProfile = "export A=1\n";
constexpr const char* kSaveAdds = "[S]\r\nA=written\r\n";

struct LinkPlan {
  std::string name;    // under the test's folder
  std::string target;  // as the link holds it; relative to the test's folder when it starts with "@"
  uid_t owner;
};

// The user's home with a profile and a settings file of their own, another
// member's file in the group's folder (root's, unless the case says whose),
// then the case's links.
class IniFileLinks : public IniFilesOfUsers {
 protected:
  void Lay(uid_t groupFolderOwner, const std::vector<LinkPlan>& links) {
    Folder("home", {kUser, kUser, 0755});
    File("home/.profile", kProfile, {kUser, kUser, 0644});
    File("home/own.ini", "a=1\n", {kUser, kUser, 0644});
    Folder("group", {groupFolderOwner, kStaff, 02775});
    File("group/theirs.ini", "a=1\n", {kOwner, kStaff, 0664});
    for (const auto& link : links) {
      const std::string target = link.target.front() == '@' ? (dir / link.target.substr(1)).string() : link.target;
      Link(link.name, target, link.owner);
    }
  }
};

// Another member's link, anywhere on the way, leads neither a save nor the
// exit's tidy into the user's own file: the save fails, the tidy leaves it,
// and the file stays byte for byte as it was.
TEST_F(IniFileLinks, AnotherMembersLinkNeverLeadsAWriteIntoTheUsersFile) {
  const struct {
    const char* what;
    uid_t groupFolderOwner;
    std::vector<LinkPlan> links;
    std::string ini;     // the settings file as the program names it
    const char* victim;  // the user's file that must not change
  } cases[] = {
      {"the member's link in the group's folder",
       0,
       {{"group/QUILLMOTE.INI", "@home/.profile", kOwner}},
       "group/QUILLMOTE.INI",
       "home/.profile"},
      {"the user's own link, through the member's inner link",
       0,
       {{"group/inner", "@home/.profile", kOwner}, {"group/QUILLMOTE.INI", "inner", kUser}},
       "group/QUILLMOTE.INI",
       "home/.profile"},
      {"the member owns the group's folder",
       kOwner,
       {{"group/QUILLMOTE.INI", "@home/.profile", kOwner}},
       "group/QUILLMOTE.INI",
       "home/.profile"},
      {"the member's link to the user's folder",
       0,
       {{"group/cfg", "@home", kOwner}},
       "group/cfg/own.ini",
       "home/own.ini"},
      {"the member's link to the root folder",
       0,
       {{"group/top", "/", kOwner}},
       "group/top" + (dir / "home/own.ini").string(),
       "home/own.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lay(c.groupFolderOwner, c.links);
    const auto ini = dir / c.ini;
    const auto victim = dir / c.victim;
    const std::string before = ReadFileBytes(victim);
    EXPECT_EQ(Probe(kMember, "tidy", ini), 0);
    EXPECT_EQ(ReadFileBytes(victim), before) << "tidied through the link";
    EXPECT_EQ(Probe(kMember, "write", ini), 1) << "the save is refused";
    EXPECT_EQ(ReadFileBytes(victim), before) << "saved through the link";
    fs::remove_all(dir / "home");
    fs::remove_all(dir / "group");
  }
}

// The links a write may follow: the user's own and root's, and a member's
// link to that member's own file. The link stays a link; its file takes the
// save (in place where it is the member's) and, where a new file can be
// given all it had, the tidy.
TEST_F(IniFileLinks, TheUsersRootsAndAnOwnersLinksAreFollowed) {
  const struct {
    const char* what;
    std::vector<LinkPlan> links;
    const char* ini;
    const char* file;  // where the link leads
    bool tidied;
  } cases[] = {
      {"the user's own link", {{"home/link.ini", "own.ini", kUser}}, "home/link.ini", "home/own.ini", true},
      {"root's link to the user's file",
       {{"group/QUILLMOTE.INI", "@home/own.ini", 0}},
       "group/QUILLMOTE.INI",
       "home/own.ini",
       true},
      {"a member's link to the member's own file",
       {{"group/QUILLMOTE.INI", "theirs.ini", kOwner}},
       "group/QUILLMOTE.INI",
       "group/theirs.ini",
       false},
      {"root's link to a folder", {{"group/cfg", "@home", 0}}, "group/cfg/own.ini", "home/own.ini", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lay(0, c.links);
    const auto ini = dir / c.ini;
    const auto file = dir / c.file;
    EXPECT_EQ(Probe(kMember, "write", ini), 0);
    EXPECT_EQ(Probe(kMember, "tidy", ini), 0);
    EXPECT_EQ(ReadFileBytes(file),
              c.tidied ? std::string("a=1\r\n\r\n") + kSaveAdds : std::string("a=1\n") + kSaveAdds);
    EXPECT_TRUE(fs::is_symlink(dir / c.links.back().name));
    fs::remove_all(dir / "home");
    fs::remove_all(dir / "group");
  }
}

// Where the kernel lets anyone give another's file a second name
// (fs.protected_hardlinks 0, as a kernel left at its default has it),
// another member's hard link in the group's folder does not lead a save
// into the user's file either; the user's own second name in the user's own
// folder still does. The test's own mount namespace shows the setting as 0.
TEST_F(IniFileLinks, WithoutTheKernelsGuardAHardLinkInASharedFolderLeadsNoSave) {
  if (!CanMount()) GTEST_SKIP() << "needs root to mount";
  Lay(0, {});
  fs::create_hard_link(dir / "home/.profile", dir / "group/QUILLMOTE.INI");
  fs::create_hard_link(dir / "home/own.ini", dir / "home/second.ini");
  const auto off = dir.Write("protected_hardlinks", "0\n");
  std::string script = "mount --bind " + off.string() + " /proc/sys/fs/protected_hardlinks || exit 3;";
  for (const char* name : {"group/QUILLMOTE.INI", "home/second.ini"}) {
    script += " " + AsAccount(kMember) + INI_WRITE_PROBE " write " + (dir / name).string() + "; echo $?;";
  }
  int status = -1;
  EXPECT_EQ(RunInOwnMounts(script, status), "1\n0");
  EXPECT_EQ(ReadFileBytes(dir / "home/.profile"), kProfile);
  EXPECT_EQ(ReadFileBytes(dir / "home/own.ini"), std::string("a=1\n") + kSaveAdds);
}

// A loop of links fails a save and is left by the tidy, rather than hold
// either: the walk stops after as many links as the kernel follows.
TEST_F(IniFileLinks, ALoopOfLinksFailsTheSave) {
  Lay(0, {{"home/a.ini", "b.ini", kUser}, {"home/b.ini", "a.ini", kUser}});
  EXPECT_EQ(Probe(kMember, "write", dir / "home/a.ini"), 1);
  EXPECT_EQ(Probe(kMember, "tidy", dir / "home/a.ini"), 0);
}

// A link to a file that does not exist yet: the user's own creates it where
// it leads; another member's does not.
TEST_F(IniFileLinks, ALinkToAMissingFileIsFollowedOnlyWhenItIsTheUsersOrRoots) {
  const struct {
    const char* what;
    uid_t owner;
    bool created;
  } cases[] = {{"the user's", kUser, true}, {"root's", 0, true}, {"another member's", kOwner, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lay(0, {{"group/QUILLMOTE.INI", "@home/new.ini", c.owner}});
    EXPECT_EQ(Probe(kMember, "write", dir / "group/QUILLMOTE.INI"), c.created ? 0 : 1);
    EXPECT_EQ(fs::exists(dir / "home/new.ini"), c.created);
    if (c.created) {
      EXPECT_EQ(ReadFileBytes(dir / "home/new.ini"), kSaveAdds);
    }
    fs::remove_all(dir / "home");
    fs::remove_all(dir / "group");
  }
}

}  // namespace
