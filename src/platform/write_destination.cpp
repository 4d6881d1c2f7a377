#include "platform/write_destination.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <string_view>
#include <utility>

#include "platform/last_error.h"

namespace platform {

namespace {

// A name still to be looked up, and the owners of the links whose targets
// end with it: they are judged against what it turns out to be.
struct Step {
  std::string name;
  std::vector<uid_t> linkOwners;
};

bool Trusted(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

bool MayLead(const std::vector<uid_t>& linkOwners, std::optional<uid_t> owner) {
  return std::all_of(linkOwners.begin(), linkOwners.end(),
                     [&](uid_t link) { return Trusted(link) || (owner && link == *owner); });
}

// Puts the names of `path` before the steps still to go, the last of them
// carrying `linkOwners`. False when the path has no name (it is "/").
bool PutFirst(std::deque<Step>& steps, std::string_view path, std::vector<uid_t> linkOwners) {
  std::vector<Step> names;
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) names.push_back({std::string(path.substr(start, end - start)), {}});
    start = end + 1;
  }
  if (names.empty()) return false;
  names.back().linkOwners = std::move(linkOwners);
  steps.insert(steps.begin(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
  return true;
}

FileDescriptor OpenFolder(const char* path) { return FileDescriptor(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC)); }

// Opens the name `name` in `folder` without following it. A name that
// should be a folder is asked for as one first, which mounts an automounted
// folder (the kernel's own lookup would); a link is then seen by asking
// again for whatever the name is.
FileDescriptor OpenName(int folder, const std::string& name, bool folderWanted) {
  constexpr int kFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  if (folderWanted) {
    FileDescriptor found(::openat(folder, name.c_str(), kFlags | O_DIRECTORY));
    if (found.valid() || errno != ENOTDIR) return found;
  }
  return FileDescriptor(::openat(folder, name.c_str(), kFlags));
}

// The target of the link open as `link` (O_PATH | O_NOFOLLOW).
std::error_code ReadLink(int link, std::string& target) {
  std::array<char, PATH_MAX> buffer{};
  const ssize_t length = ::readlinkat(link, "", buffer.data(), buffer.size());
  if (length < 0) return LastError();
  if (static_cast<std::size_t>(length) == buffer.size()) return std::make_error_code(std::errc::filename_too_long);
  if (length == 0) return std::make_error_code(std::errc::no_such_file_or_directory);
  target.assign(buffer.data(), static_cast<std::size_t>(length));
  return {};
}

std::optional<uid_t> OwnerOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return info.st_uid;
}

// Whether the kernel lets a user give a new name only to a file they may
// read and write; where that cannot be told, it is taken not to.
bool KernelProtectsHardLinks() {
  const FileDescriptor setting(::open("/proc/sys/fs/protected_hardlinks", O_RDONLY | O_CLOEXEC));
  char value = '0';
  return setting.valid() && ::read(setting.get(), &value, 1) == 1 && value == '1';
}

// Whether someone other than the user and root may add names to `folder`.
bool OthersMayWrite(int folder) {
  struct stat info {};
  if (::fstat(folder, &info) != 0) return true;
  return !Trusted(info.st_uid) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

bool WriteDestination::LinksMayLeadTo(std::optional<uid_t> owner) const { return MayLead(linkOwners, owner); }

bool WriteDestination::MayLeadTo(const struct stat& file) const {
  if (!LinksMayLeadTo(file.st_uid)) return false;
  const bool secondNameOfOwnFile = file.st_nlink > 1 && file.st_uid == ::geteuid();
  return !secondNameOfOwnFile || !OthersMayWrite(folder.get()) || KernelProtectsHardLinks();
}

std::error_code FindWriteDestination(const std::filesystem::path& file, WriteDestination& destination) {
  FileDescriptor folder = OpenFolder(file.is_absolute() ? "/" : ".");
  if (!folder.valid()) return LastError();
  std::deque<Step> steps;
  if (!PutFirst(steps, file.native(), {})) return std::make_error_code(std::errc::is_a_directory);
  for (int links = 0;;) {
    Step step = std::move(steps.front());
    steps.pop_front();
    FileDescriptor found = OpenName(folder.get(), step.name, !steps.empty());
    struct stat info {};
    if (!found.valid() || ::fstat(found.get(), &info) != 0) {
      if (errno != ENOENT || !steps.empty()) return LastError();
      destination = {std::move(folder), std::move(step.name), std::nullopt, std::move(step.linkOwners)};
      return {};
    }
    if (S_ISLNK(info.st_mode)) {
      if (++links > kMaxLinksFollowed) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
      std::string target;
      if (const auto error = ReadLink(found.get(), target)) return error;
      step.linkOwners.push_back(info.st_uid);
      if (target.front() == '/') folder = OpenFolder("/");
      if (!folder.valid()) return LastError();
      const bool last = steps.empty();
      if (PutFirst(steps, target, step.linkOwners)) continue;
      // A link to "/" itself: a folder.
      if (last) return std::make_error_code(std::errc::is_a_directory);
      if (!MayLead(step.linkOwners, OwnerOf(folder.get()))) return std::make_error_code(std::errc::permission_denied);
      continue;
    }
    if (steps.empty()) {
      destination = {std::move(folder), std::move(step.name), info, std::move(step.linkOwners)};
      return {};
    }
    // (A name that is no folder fails the next step's lookup, as the kernel's.)
    if (!MayLead(step.linkOwners, info.st_uid)) return std::make_error_code(std::errc::permission_denied);
    folder = std::move(found);
  }
}

std::optional<FileIdentity> CurrentWriteTarget(const std::filesystem::path& file) {
  WriteDestination destination;
  if (FindWriteDestination(file, destination) || !destination.existing) return std::nullopt;
  return IdentityOf(*destination.existing);
}

}  // namespace platform
