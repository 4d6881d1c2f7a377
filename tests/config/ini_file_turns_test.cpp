// Several writers of one INI file at once. The program's writers (a save,
// the exit's tidy, in any process) take turns, and none puts a content made
// from one file over another: not over a file that a program taking no
// turns put under the name meanwhile, nor a copy torn by another's write.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ini_files_of_users.h"
#include "platform/ini_file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace {

using namespace inifiles;
using testsupport::ChildProcess;
using testsupport::ReadFileBytes;

constexpr const char* kOld = "[S]\nA=1\n";
constexpr const char* kNewcomer = "[S]\nB=newcomer\n";

// The shim's switches that stop a probe at its first read of `file`, where
// it starts to make its new content, or at its first sync, where the
// content is made and about to take the file's place.
enum class StopAt { FirstRead, FirstSync };
std::vector<std::string> Stop(StopAt at, const fs::path& file) {
  const std::string shim = std::string("LD_PRELOAD=") + READ_FAULT_SHIM;
  if (at == StopAt::FirstSync) return {shim, "FSYNC_STOP=1"};
  return {shim, "READ_FAULT_FILE=" + file.string(), "READ_FAULT_AT=0", "READ_FAULT_STOP=1"};
}

// Another program, one that takes no turns, renames a new file over the
// name while a writer makes its new content, or once it is made: a save
// sets its key in the newcomer (whichever way it was writing the old file),
// the tidy leaves the newcomer as it is, and the old file, where it keeps a
// name, is untouched.
TEST(IniFileTurns, AFileRenamedOverTheNameBeforeTheCommitIsKept) {
  const std::string saved = std::string(kNewcomer) + "A=mine\r\n";
  const struct {
    const char* what;
    std::vector<std::string> action;
    StopAt at;
    bool secondName;  // makes the save write the old file in place
    std::string after;
    bool missing = false;  // the save creates the file
  } cases[] = {
      {"a save that renames, while it reads", {"write", "", "=mine"}, StopAt::FirstRead, false, saved},
      {"a save that renames, once its content is made", {"write", "", "=mine"}, StopAt::FirstSync, false, saved},
      {"a save in place, while it reads", {"write", "", "=mine"}, StopAt::FirstRead, true, saved},
      {"the tidy, while it reads", {"tidy", ""}, StopAt::FirstRead, false, kNewcomer},
      {"the tidy, once its content is made", {"tidy", ""}, StopAt::FirstSync, false, kNewcomer},
      {"a save that creates the file, once its content is made",
       {"write", "", "=mine"},
       StopAt::FirstSync,
       false,
       saved,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testsupport::TempDir dir;
    const auto file = c.missing ? dir / "QUILLMOTE.INI" : dir.Write("QUILLMOTE.INI", kOld);
    if (c.secondName) fs::create_hard_link(file, dir / "second.ini");
    auto arguments = c.action;
    arguments[1] = file.string();
    auto probe = StartProbe(arguments, Stop(c.at, file), dir / "probe.out");
    ASSERT_TRUE(probe->WaitUntilStopped(testsupport::kHangBound)) << ReadFileBytes(dir / "probe.out");
    fs::rename(dir.Write("newcomer.ini", kNewcomer), file);
    probe->Signal(SIGCONT);
    EXPECT_EQ(probe->Wait(testsupport::kHangBound), 0) << ReadFileBytes(dir / "probe.out");
    EXPECT_EQ(ReadFileBytes(file), c.after);
    if (c.secondName) {
      EXPECT_EQ(ReadFileBytes(dir / "second.ini"), kOld);
    }
  }
}

// Two processes save keys of their own into one file, each a hundred
// times, at once: no save is lost, whether the file is renamed over or
// written in place.
TEST(IniFileTurns, TwoProcessesSavingAtOnceLoseNoKey) {
  constexpr int kKeys = 100;
  for (const bool secondName : {false, true}) {
    SCOPED_TRACE(secondName ? "in place" : "renamed over");
    const testsupport::TempDir dir;
    const auto file = dir.Write("QUILLMOTE.INI", "[S]\n");
    if (secondName) fs::create_hard_link(file, dir / "second.ini");
    auto first = StartProbe({"write-keys", file.string(), "A", std::to_string(kKeys)}, {}, dir / "a.out");
    auto second = StartProbe({"write-keys", file.string(), "B", std::to_string(kKeys)}, {}, dir / "b.out");
    EXPECT_EQ(first->Wait(std::chrono::minutes(2)), 0) << ReadFileBytes(dir / "a.out");
    EXPECT_EQ(second->Wait(std::chrono::minutes(2)), 0) << ReadFileBytes(dir / "b.out");
    const platform::IniFile ini(file.string());
    int missing = 0;
    for (int i = 1; i <= kKeys; ++i) {
      for (const char* prefix : {"A", "B"}) {
        const std::string key = prefix + std::to_string(i);
        if (ini.ReadString("S", key, "") != std::to_string(i)) ++missing;
      }
    }
    EXPECT_EQ(missing, 0) << "keys lost of " << 2 * kKeys;
  }
}

using IniFileTurnsOfUsers = IniFilesOfUsers;

// A group's shared file: one member saves it in place, key after key, while
// its owner's exits tidy it, renaming a new file over it each time. A tidy
// never reads the file while the save writes it, so every key is there, once,
// and no line is torn.
TEST_F(IniFileTurnsOfUsers, ATidyNeverCommitsACopyTornByASaveInPlace) {
  constexpr int kSaves = 20;
  constexpr int kTidies = 20;
  constexpr int kFillerLines = 250'000;  // a file of 1 MB
  std::string filler;
  for (int i = 0; i < kFillerLines; ++i) filler += "a=1\n";
  Folder("group", {0, kStaff, 02775});
  const auto file = File("group/QUILLMOTE.INI", filler + "[S]\n", {kOwner, kStaff, 0664});
  int saved = -1;
  int tidied = -1;
  std::thread saves([&] {
    saved = testsupport::RunAs(kMember, {INI_WRITE_PROBE, "write-keys", file.string(), "K", std::to_string(kSaves)},
                               std::chrono::minutes(3));
  });
  const std::string loop = "for i in $(seq " + std::to_string(kTidies) + "); do \"$0\" tidy \"$1\" || exit 1; done";
  tidied =
      testsupport::RunAs(kOtherMember, {"sh", "-c", loop, INI_WRITE_PROBE, file.string()}, std::chrono::minutes(3));
  saves.join();
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(tidied, 0);
  const std::string content = ReadFileBytes(file);
  EXPECT_EQ(content.find('\0'), std::string::npos) << "NUL bytes in the file";
  std::size_t fillers = 0;
  for (std::size_t at = content.find("a=1\r"); at != std::string::npos; at = content.find("a=1\r", at + 1)) ++fillers;
  for (std::size_t at = content.find("a=1\n"); at != std::string::npos; at = content.find("a=1\n", at + 1)) ++fillers;
  EXPECT_EQ(fillers, static_cast<std::size_t>(kFillerLines));
  const platform::IniFile ini(file.string());
  for (int i = 1; i <= kSaves; ++i) EXPECT_EQ(ini.ReadString("S", "K" + std::to_string(i), ""), std::to_string(i));
  EXPECT_EQ(OwnerOf(file), (Owner{kOwner, kStaff, 0664}));
}

// While another writer holds its turn, the exit's tidy leaves the file at
// once, and a save waits for a few seconds and then fails; once the turn is
// given back, the save goes through.
TEST(IniFileTurns, AFileThatAnotherWriterHoldsIsLeftByTheTidyAndWaitedForByASave) {
  const testsupport::TempDir dir;
  const auto file = dir.Write("QUILLMOTE.INI", "a=1\n\n[S]\nA=1\n");
  auto holder = StartProbe({"lock", file.string()}, {}, dir / "lock.out");
  ASSERT_TRUE(
      testsupport::WaitFor([&] { return ReadFileBytes(dir / "lock.out") == "locked\n"; }, testsupport::kHangBound));
  auto tidy = StartProbe({"tidy", file.string()}, {}, dir / "tidy.out");
  EXPECT_EQ(tidy->Wait(testsupport::kHangBound), 0);
  EXPECT_EQ(ReadFileBytes(file), "a=1\n\n[S]\nA=1\n");
  auto save = StartProbe({"write", file.string(), "=mine"}, {}, dir / "save.out");
  EXPECT_EQ(save->Wait(testsupport::kHangBound), 1) << "saved past another's turn";
  EXPECT_EQ(ReadFileBytes(file), "a=1\n\n[S]\nA=1\n");
  holder->Terminate();
  save = StartProbe({"write", file.string(), "=mine"}, {}, dir / "save.out");
  EXPECT_EQ(save->Wait(testsupport::kHangBound), 0);
  EXPECT_EQ(ReadFileBytes(file), "a=1\n\n[S]\nA=mine\n");
}

// Whether `process` has `file` open, as its descriptors show.
bool HasOpen(pid_t process, const fs::path& file) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(entry.path(), unreadable) == file) return true;
  }
  return false;
}

// A save that waited for its turn on a file whose name another program then
// gave to a new file sets its key in the newcomer, not in the file it waited
// for, which has no name any more.
TEST(IniFileTurns, ASaveThatWaitedForItsTurnTakesTheFileThatTookTheName) {
  const testsupport::TempDir dir;
  const auto file = dir.Write("QUILLMOTE.INI", kOld);
  auto holder = StartProbe({"lock", file.string()}, {}, dir / "lock.out");
  ASSERT_TRUE(
      testsupport::WaitFor([&] { return ReadFileBytes(dir / "lock.out") == "locked\n"; }, testsupport::kHangBound));
  auto save = StartProbe({"write", file.string(), "=mine"}, {}, dir / "save.out");
  ASSERT_TRUE(testsupport::WaitFor([&] { return HasOpen(save->Pid(), file); }, testsupport::kHangBound));
  fs::rename(dir.Write("newcomer.ini", kNewcomer), file);
  holder->Terminate();
  EXPECT_EQ(save->Wait(testsupport::kHangBound), 0) << ReadFileBytes(dir / "save.out");
  EXPECT_EQ(ReadFileBytes(file), std::string(kNewcomer) + "A=mine\r\n");
}

}  // namespace
