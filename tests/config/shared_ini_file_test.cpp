// INI files as several users on one computer have them: a settings file
// shared by a group, a file with a second name, a folder the user may not
// write, a disk with no room left, a program killed while it writes. A save
// and the exit's tidy leave every file its owner, group, permission bits
// and names. Tests run as root, so that they can make other users' files;
// the writes run in a probe as the user they are about.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/tidy_ini_file.h"
#include "ini_files_of_users.h"
#include "platform/ini_file.h"
#include "support/child_process.h"
#include "support/run_as_nobody.h"
#include "support/same_bytes.h"
#include "support/sanitizers.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace {

namespace fs = std::filesystem;
using namespace inifiles;
using testsupport::ReadFileBytes;
using testsupport::SameBytes;

constexpr const char* kMessy = "a=1\n\n[S]\nA=1\n";
constexpr const char* kSaved = "a=1\n\n[S]\nA=written\n";

using SharedIniFile = IniFilesOfUsers;

// A computer INI file that a group shares through [PATH] COMPINI: one
// member's exit and save leave it the owner's and the group's, so every
// member may still save it.
TEST_F(SharedIniFile, AGroupsFileStaysItsOwnersThroughAnExitAndASave) {
  const Owner shared{kOwner, kStaff, 0664};
  Folder("group", {kOwner, kStaff, 02775});
  const auto file = File("group/QUILLMOTE.INI", kMessy, shared);
  const ino_t inode = StatusOf(file).st_ino;

  EXPECT_EQ(Probe(kMember, "tidy", file), 0);
  EXPECT_EQ(ReadFileBytes(file), kMessy) << "the tidy cannot replace it as it was, so it leaves it";
  EXPECT_EQ(OwnerOf(file), shared);

  EXPECT_EQ(Probe(kMember, "write", file), 0);
  EXPECT_EQ(ReadFileBytes(file), kSaved);
  EXPECT_EQ(OwnerOf(file), shared);
  EXPECT_EQ(StatusOf(file).st_ino, inode) << "written in place";
  EXPECT_EQ(Entries(dir / "group"), std::vector<std::string>{"QUILLMOTE.INI"});

  const Account otherMember{kUser + 2, kUser + 2, {kStaff}};
  EXPECT_EQ(Probe(otherMember, "write", file, "3"), 0);
  EXPECT_EQ(ReadFileBytes(file), "a=1\n\n[S]\nA=vvv\n");
}

// The user's own file in a group the user is not in: the user may not give
// a new file that group, so the save writes the file itself.
TEST_F(SharedIniFile, AGroupTheUserIsNotInStays) {
  const Owner own{kUser, kStaff, 0640};
  Folder("home", {kUser, kUser, 0755});
  const auto file = File("home/QUILLMOTE.INI", kMessy, own);
  EXPECT_EQ(Probe(kOutsider, "tidy", file), 0);
  EXPECT_EQ(ReadFileBytes(file), kMessy);
  EXPECT_EQ(Probe(kOutsider, "write", file), 0);
  EXPECT_EQ(ReadFileBytes(file), kSaved);
  EXPECT_EQ(OwnerOf(file), own);
  // Where the group is the user's own, the rename keeps everything too.
  Give(file, {kUser, kUser, 0640});
  EXPECT_EQ(Probe(kOutsider, "tidy", file), 0);
  EXPECT_EQ(ReadFileBytes(file), "a=1\r\n\r\n[S]\r\nA=written\r\n");
  EXPECT_EQ(OwnerOf(file), (Owner{kUser, kUser, 0640}));
}

// The access list of a file, as its extended attribute holds it; empty
// when it has none.
std::string AccessList(const fs::path& file, const char* which = "system.posix_acl_access") {
  std::string list(256, '\0');
  const ssize_t size = ::getxattr(file.c_str(), which, list.data(), list.size());
  list.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  return list;
}

// An entry of an access list: its tag, its permission bits (r 4, w 2, x 1)
// and, for a named user or group, whom it names.
struct AclEntry {
  enum Tag : std::uint16_t {
    kOwnerOf = 0x01,
    kUserNamed = 0x02,
    kGroupOf = 0x04,
    kGroupNamed = 0x08,
    kMask = 0x10,
    kOthers = 0x20
  };
  Tag tag;
  std::uint16_t permissions;
  std::uint32_t id = ~0u;
};

// An access list as its extended attribute holds it (what setfacl makes),
// of entries in the kernel's order.
std::string AccessListBytes(std::initializer_list<AclEntry> entries) {
  std::string list;
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) list += static_cast<char>((value >> (8 * i)) & 0xFFu);
  };
  put(2, 4);  // the list's version
  for (const auto& entry : entries) {
    put(entry.tag, 2);
    put(entry.permissions, 2);
    put(entry.id, 4);
  }
  return list;
}

// An access list (as setfacl g:staff:rw makes it) that lets a group write
// the user's own file: a new file in its place would not carry it, so the
// save writes the file itself and the tidy leaves it, and the group may
// still save.
TEST_F(SharedIniFile, AnAccessListStaysWithTheFile) {
  Folder("home", {kUser, kUser, 0755});
  const auto file = File("home/QUILLMOTE.INI", kMessy, {kUser, kUser, 0664});
  const std::string list = AccessListBytes({{AclEntry::kOwnerOf, 6},
                                            {AclEntry::kGroupOf, 4},
                                            {AclEntry::kGroupNamed, 6, kStaff},
                                            {AclEntry::kMask, 6},
                                            {AclEntry::kOthers, 4}});
  if (::setxattr(file.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0) {
    GTEST_SKIP() << "the temporary folder's file system keeps no access lists";
  }
  EXPECT_EQ(Probe(kOutsider, "tidy", file), 0);
  EXPECT_EQ(ReadFileBytes(file), kMessy);
  EXPECT_EQ(Probe(kOutsider, "write", file), 0);
  EXPECT_EQ(ReadFileBytes(file), kSaved);
  EXPECT_EQ(AccessList(file), list);
  const Account staffMember{kUser + 3, kUser + 3, {kStaff}};
  EXPECT_EQ(Probe(staffMember, "write", file, "3"), 0);
  EXPECT_EQ(ReadFileBytes(file), "a=1\n\n[S]\nA=vvv\n");
}

// A folder whose default access list names a user that the file's own bits
// keep out: a new file made in the folder would carry that user's entry,
// and let them read the settings, so the new file drops it before it takes
// the file's place.
TEST_F(SharedIniFile, AFoldersDefaultAccessListDoesNotReachTheFile) {
  constexpr uid_t kNeighbour = 4245;
  const auto home = Folder("home", {kUser, kUser, 0755});
  const std::string defaults = AccessListBytes({{AclEntry::kOwnerOf, 7},
                                                {AclEntry::kUserNamed, 6, kNeighbour},
                                                {AclEntry::kGroupOf, 5},
                                                {AclEntry::kMask, 7},
                                                {AclEntry::kOthers, 5}});
  if (::setxattr(home.c_str(), "system.posix_acl_default", defaults.data(), defaults.size(), 0) != 0) {
    GTEST_SKIP() << "the temporary folder's file system keeps no access lists";
  }
  const auto file = File("home/QUILLMOTE.INI", kMessy, {kUser, kUser, 0640});
  ::removexattr(file.c_str(), "system.posix_acl_access");  // made by root in the folder, it has one too
  Give(file, {kUser, kUser, 0640});
  ASSERT_EQ(AccessList(file), "");
  EXPECT_EQ(Probe(kOutsider, "write", file), 0);
  EXPECT_EQ(Probe(kOutsider, "tidy", file), 0);
  EXPECT_EQ(ReadFileBytes(file), "a=1\r\n\r\n[S]\r\nA=written\r\n");
  EXPECT_EQ(AccessList(file), "");
  EXPECT_EQ(OwnerOf(file), (Owner{kUser, kUser, 0640}));
  EXPECT_NE(
      testsupport::RunAs({kNeighbour, kNeighbour, {}}, {"sh", "-c", "exec cat \"$0\" >/dev/null 2>&1", file.string()}),
      0)
      << "the neighbour reads it";
}

// The set-user-id and set-group-id bits come out as they were, whether a new
// file takes the file's place or the save writes it in place (a write by an
// ordinary user clears set-user-id).
TEST_F(SharedIniFile, SetIdBitsStay) {
  const Owner own{kUser, kUser, 06644};
  for (const bool secondName : {false, true}) {
    SCOPED_TRACE(secondName ? "written in place" : "renamed over");
    Folder("home", {kUser, kUser, 0755});
    const auto file = File("home/QUILLMOTE.INI", kMessy, own);
    if (secondName) fs::create_hard_link(file, dir / "home/second.ini");
    EXPECT_EQ(Probe(kOutsider, "write", file), 0);
    EXPECT_EQ(OwnerOf(file), own);
    EXPECT_EQ(Probe(kOutsider, "tidy", file), 0);
    EXPECT_EQ(OwnerOf(file), own);
    EXPECT_EQ(ReadFileBytes(file), secondName ? kSaved : "a=1\r\n\r\n[S]\r\nA=written\r\n");
    fs::remove_all(dir / "home");
  }
}

// A writable file in a folder the user may not write: no new file can take
// its place, so the save writes it in place (as a Windows INI write does),
// and the tidy neither rewrites nor even reads it; nor does it read a file
// that the user may not write.
TEST_F(SharedIniFile, AFileThatCannotBeReplacedIsSavedInPlaceAndNeitherTidiedNorRead) {
  std::string big;
  while (big.size() < 4 * 1024 * 1024) big += "a=1\n";
  const std::string content = big + "[S]\nA=1\n";
  Folder("locked", {kUser, kUser, 0555});
  const auto inLockedFolder = File("locked/QUILLMOTE.INI", content, {kUser, kUser, 0644});
  const auto readOnly = File("QUILLMOTE.INI", content, {kUser, kUser, 0444});
  for (const auto& file : {inLockedFolder, readOnly}) {
    EXPECT_EQ(Probe(kOutsider, "tidy", file, std::to_string(1024 * 1024)), 0) << file << " was read at exit";
    EXPECT_TRUE(SameBytes(ReadFileBytes(file), content)) << file;
  }
  // The content is gathered in the temporary folder, /tmp where the one
  // TMPDIR names is not there.
  EXPECT_EQ(Probe(kOutsider, "write", inLockedFolder, "", {"TMPDIR=" + (dir / "no-such-folder").string()}), 0);
  EXPECT_TRUE(SameBytes(ReadFileBytes(inLockedFolder), big + "[S]\nA=written\n"));
  EXPECT_EQ(OwnerOf(inLockedFolder), (Owner{kUser, kUser, 0644}));
  EXPECT_EQ(Entries(dir / "locked"), std::vector<std::string>{"QUILLMOTE.INI"});
}

// Where /proc is not mounted (a chroot, a small container), an ordinary
// user cannot give an unnamed file a name: the new content then goes to a
// named file beside the old one, and the save and the tidy work as
// anywhere, leaving nothing beside the file.
TEST_F(SharedIniFile, WithoutProcTheNewFileIsNamedFromTheStart) {
#ifdef QUILL_ASAN
  GTEST_SKIP() << "a sanitized probe reads its options and its threads from /proc";
#endif
  Folder("home", {kUser, kUser, 0755});
  const auto file = File("home/QUILLMOTE.INI", kMessy, {kUser, kUser, 0644});
  for (const std::string action : {"write", "tidy"}) {
    const std::string script = "mount -t tmpfs quill-no-proc /proc && exec " + AsAccount(kOutsider) +
                               INI_WRITE_PROBE " " + action + " " + file.string();
    int status = -1;
    const std::string output = RunInOwnMounts(script, status);
    EXPECT_EQ(status, 0) << action << ": " << output;
  }
  EXPECT_EQ(ReadFileBytes(file), "a=1\r\n\r\n[S]\r\nA=written\r\n");
  EXPECT_EQ(Entries(dir / "home"), std::vector<std::string>{"QUILLMOTE.INI"});
}

// A file with a second name stays one file: a save writes it in place, under
// both names; the tidy, which would split it, leaves it.
TEST(IniFileWithTwoNames, IsSavedUnderBothAndNeverSplit) {
  const testsupport::TempDir dir;
  const auto file = dir.Write("QUILLMOTE.INI", kMessy);
  const auto second = dir / "second.ini";
  fs::create_hard_link(file, second);
  config::TidyIniFile(file.string());
  EXPECT_EQ(ReadFileBytes(second), kMessy);
  platform::IniFile(file.string()).WriteString("S", "A", "written");
  EXPECT_EQ(ReadFileBytes(file), kSaved);
  EXPECT_EQ(ReadFileBytes(second), kSaved);
  EXPECT_EQ(fs::hard_link_count(file), 2u);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"QUILLMOTE.INI", "second.ini"}));
}

// A settings file that is itself a mount point, as containers and sandboxes
// bind a single file: no new file can be renamed over it, so a save writes
// it in place, and the exit's tidy leaves it without reading it.
TEST(IniFileMountedOnItsName, IsSavedInPlaceAndLeftByTheTidy) {
  if (!CanMount()) GTEST_SKIP() << "needs root to mount";
  const testsupport::TempDir dir;
  std::string big;
  while (big.size() < 4 * 1024 * 1024) big += "a=1\n";
  const auto source = dir.Write("source.ini", big + "[S]\nA=1\n");
  const auto file = dir.Write("QUILLMOTE.INI", "");
  const std::string script = "mount --bind " + source.string() + " " + file.string() +
                             " || exit 3; " INI_WRITE_PROBE " write " + file.string() +
                             "; echo write=$?; " INI_WRITE_PROBE " tidy " + file.string() + " 1048576; echo tidy=$?";
  int status = -1;
  const std::string output = RunInOwnMounts(script, status);
  EXPECT_EQ(output, "write=0\ntidy=0");
  EXPECT_TRUE(SameBytes(ReadFileBytes(source), big + "[S]\nA=written\n"));
}

// A folder that the system mounts when it is first looked into (autofs,
// systemd's automounts) is mounted on a save's way to the file, as by any
// other lookup. debugfs mounts tracefs on its "tracing" folder so; the probe
// only finds where a save would go, and opens nothing there.
TEST(IniFileOnAnAutomountedFolder, IsFoundAsByAnyLookup) {
  if (!CanMount()) GTEST_SKIP() << "needs root to mount";
  const testsupport::TempDir dir;
  const auto file = dir / "debug/tracing/README";
  fs::create_directory(dir / "debug");
  const std::string script = "mount -t debugfs quill-debug " + (dir / "debug").string() +
                             " || exit 3; " INI_WRITE_PROBE " resolve " + file.string() + "; test -e " + file.string() +
                             " || exit 3";
  int status = -1;
  const std::string output = RunInOwnMounts(script, status);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "no debugfs with tracefs here: " << output;
  EXPECT_EQ(output, "found README");
}

// A save in place gathers its new content in the temporary folder; where
// that runs out of room, the content goes on in /tmp rather than fail on a
// disk that had room for it.
TEST(IniFileWrittenInPlace, GoesOnInTmpWhenTheTemporaryFolderIsFull) {
  if (!CanMount()) GTEST_SKIP() << "needs root to mount";
  const testsupport::TempDir dir;
  const auto file = dir.Write("f.ini", "[S]\nA=1\n");
  fs::create_hard_link(file, dir / "g.ini");
  const auto tiny = dir / "tiny";
  fs::create_directory(tiny);
  const std::string script = "mount -t tmpfs -o size=64k quill-tiny " + tiny.string() +
                             " || exit 3; TMPDIR=" + tiny.string() + " " INI_WRITE_PROBE " write " + file.string() +
                             " 200000; echo status=$?";
  int status = -1;
  EXPECT_EQ(RunInOwnMounts(script, status), "status=0");
  EXPECT_TRUE(SameBytes(ReadFileBytes(file), "[S]\nA=" + std::string(200000, 'v') + "\n"));
}

// A save in place takes room for its new content before it changes a byte:
// on a disk without room for the file to grow as much, the save fails, the
// file stays as it was, its size included, and the disk gets back what was
// taken (ext4 keeps what it could allocate before it ran out). Each disk is a
// small file system of the test's own, holding a file of 100 KB with a
// second name, which forces the write in place, and a filler that leaves
// some 150 KB free; the new value is of 200 KB. ext4 needs a loop device,
// where the machine lends one.
TEST(IniFileWrittenInPlace, FailsWholeWhenTheDiskHasNoRoomForIt) {
  if (!CanMount()) GTEST_SKIP() << "needs root to mount";
  const struct {
    const char* what;
    const char* mount;  // mounts the disk on the current folder
  } disks[] = {
      {"tmpfs", "mount -t tmpfs -o size=1024k,mode=0755 quill-test-disk ."},
      {"ext4", "truncate -s 4M ../disk.img && mkfs.ext4 -q -F -m 0 ../disk.img && mount -o loop ../disk.img ."},
  };
  for (const auto& disk : disks) {
    const testsupport::TempDir dir;
    const auto folder = dir / "disk";
    fs::create_directory(folder);
    const std::string script =
        "cd " + folder.string() + " && " + disk.mount + " || exit 3; set -e; cd " + folder.string() +
        "; { printf \"[S]\\nA=1\\n\"; head -c 100000 /dev/zero | tr \"\\0\" \";\"; echo; } > f.ini; ln f.ini g.ini;"
        " cp f.ini ../before; free=$(df -k --output=avail . | tail -1); fallocate -l $(((free - 150) * 1024)) filler;"
        " free=$(df -k --output=avail . | tail -1); set +e; " INI_WRITE_PROBE
        " write f.ini 200000; echo \"status=$?\"; cmp -s f.ini ../before && echo same;"
        " [ \"$(df -k --output=avail . | tail -1)\" = \"$free\" ] && echo \"room given back\"; ls | grep -v lost+found";
    int status = -1;
    const std::string output = RunInOwnMounts(script, status);
    if (std::string(disk.what) == "ext4" && WIFEXITED(status) && WEXITSTATUS(status) == 3) continue;  // no loop device
    EXPECT_EQ(status, 0) << disk.what << ": " << output;
    EXPECT_EQ(output, "status=1\nsame\nroom given back\nf.ini\nfiller\ng.ini") << disk.what;
  }
}

// The new content has no name until it takes the file's place: a program
// killed while it writes one, after blocks of it have reached the disk,
// leaves the folder as it was.
TEST(IniFileReplacement, KilledHalfwayLeavesTheFolderAsItWas) {
  const testsupport::TempDir dir;
  const testsupport::TempDir outputDir;
  const auto file = dir.Write("QUILLMOTE.INI", kMessy);
  const auto output = outputDir / "probe.out";
  testsupport::ChildProcess probe(INI_WRITE_PROBE, {"hold", file.string()}, testsupport::EnvironmentWithout({}),
                                  output);
  ASSERT_TRUE(probe.Started());
  const bool ready = testsupport::WaitFor([&] { return ReadFileBytes(output) == "ready\n"; }, testsupport::kHangBound);
  EXPECT_TRUE(ready) << ReadFileBytes(output);
  probe.Signal(SIGKILL);
  EXPECT_EQ(probe.Wait(testsupport::kHangBound), 128 + SIGKILL);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"QUILLMOTE.INI"});
  EXPECT_EQ(ReadFileBytes(file), kMessy);
}

}  // namespace
