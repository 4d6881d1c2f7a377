// The fixture of tests about INI files as several users on one computer have
// them: the test runs as root, so that it can make other users' folders,
// files and links, and the writes run in a probe (ini_write_probe) as the
// user they are about.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/run_as_nobody.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace inifiles {

namespace fs = std::filesystem;
using testsupport::Account;

constexpr uid_t kUser = 4242;   // who runs the program
constexpr uid_t kOwner = 4243;  // another member, who made the shared file
constexpr gid_t kStaff = 4250;  // the group that shares it
inline const Account kMember{kUser, kUser, {kStaff}};
inline const Account kOutsider{kUser, kUser, {}};
inline const Account kOtherMember{kOwner, kOwner, {kStaff}};

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool operator==(const Owner&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Owner& owner) {
  return out << owner.uid << ":" << owner.gid << " 0" << std::oct << owner.mode << std::dec;
}

inline struct stat StatusOf(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info;
}

inline Owner OwnerOf(const fs::path& path) {
  const struct stat info = StatusOf(path);
  return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

inline std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `script` with sh in a mount namespace of its own, so that what it
// mounts goes with it; what it printed, its errors included.
inline std::string RunInOwnMounts(const std::string& script, int& status) {
  return testsupport::RunShell("unshare --mount sh -c '" + script + "' 2>&1", status);
}

inline bool CanMount() { return testsupport::NamespacesAvailable("--mount") && ::geteuid() == 0; }

// The start of a shell command that runs what follows as `account`.
inline std::string AsAccount(const Account& account) {
  std::string line;
  for (const auto& word : testsupport::As(account, {})) line += word + " ";
  return line;
}

// The probe as this process's user, with `variables` (NAME=VALUE) added to
// its environment; what it prints goes to `output`.
inline std::unique_ptr<testsupport::ChildProcess> StartProbe(const std::vector<std::string>& arguments,
                                                             const std::vector<std::string>& variables,
                                                             const fs::path& output) {
  auto environment = testsupport::EnvironmentWithout({"LD_PRELOAD"});
  environment.insert(environment.end(), variables.begin(), variables.end());
  return std::make_unique<testsupport::ChildProcess>(INI_WRITE_PROBE, arguments, environment, output);
}

class IniFilesOfUsers : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::CanRunAsNobody()) GTEST_SKIP() << "needs root and setpriv to write as other users";
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }

  fs::path Folder(const std::string& name, const Owner& owner) const {
    const auto folder = dir / name;
    fs::create_directory(folder);
    Give(folder, owner);
    return folder;
  }

  fs::path File(const std::string& name, const std::string& content, const Owner& owner) const {
    const auto file = dir.Write(name, content);
    Give(file, owner);
    return file;
  }

  // A symbolic link `name` to `target`, of `owner`.
  fs::path Link(const std::string& name, const fs::path& target, uid_t owner) const {
    const auto link = dir / name;
    fs::create_symlink(target, link);
    EXPECT_EQ(::lchown(link.c_str(), owner, owner), 0) << link;
    return link;
  }

  static void Give(const fs::path& path, const Owner& owner) {
    ASSERT_EQ(::chown(path.c_str(), owner.uid, owner.gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), owner.mode), 0) << path;
  }

  // The probe as `account`, with the variables of `environment` (NAME=VALUE).
  static int Probe(const Account& account, const std::string& action, const fs::path& file,
                   const std::string& extra = "", const std::vector<std::string>& environment = {}) {
    std::vector<std::string> command = {"env"};
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), {INI_WRITE_PROBE, action, file.string()});
    if (!extra.empty()) command.push_back(extra);
    return testsupport::RunAs(account, command, std::chrono::seconds(30));
  }

  testsupport::TempDir dir;
};

}  // namespace inifiles
