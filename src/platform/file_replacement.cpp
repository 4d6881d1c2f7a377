#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/block_copy.h"
#include "platform/file_turn.h"
#include "platform/in_place_write.h"
#include "platform/last_error.h"

namespace platform {

namespace {

// How often a name may move to another file while a writer waits for its
// turn, past the time it may wait, before the writer gives up.
constexpr int kMostNameMoves = 8;

constexpr char kAccessList[] = "system.posix_acl_access";

// Whether the file has an access list beyond its permission bits.
bool HasAccessList(int fd) { return ::fgetxattr(fd, kAccessList, nullptr, 0) >= 0; }

// Whether the open file is mounted on its name, as containers and sandboxes
// mount a single file: no rename can replace it.
bool IsMountPoint(int fd) {
  struct statx info {};
  return ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &info) == 0 &&
         (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Gives the new file `fd` what the old one has, so that the rename leaves
// it as it was: no access list (a folder's default list gives a new file
// one the old may lack), the old owner and group, the old permission bits.
// False where the caller may not (another user's file, a group the caller
// is not in). The owner goes first, since changing it clears the set-id
// bits that the mode then restores.
bool MadeLike(int fd, const struct stat& old) {
  if (HasAccessList(fd) && ::fremovexattr(fd, kAccessList) != 0) return false;
  return ::fchown(fd, old.st_uid, old.st_gid) == 0 && ::fchmod(fd, old.st_mode & 07777) == 0;
}

// The folders a scratch file may go to, in order: the temporary folder the
// user named, then /tmp.
std::vector<std::filesystem::path> ScratchFolders() {
  std::vector<std::filesystem::path> folders;
  const char* named = std::getenv("TMPDIR");
  if (named != nullptr && *named != '\0' && std::filesystem::path(named) != "/tmp") folders.emplace_back(named);
  folders.emplace_back("/tmp");
  return folders;
}

bool IsOutOfRoom(std::error_code error) { return error == std::errc::no_space_on_device || error.value() == EDQUOT; }

}  // namespace

FileReplacement::FileReplacement(const std::filesystem::path& file, Kind kind) : file_(file), kind_(kind) {
  error_ = Start();
  if (!error_) block_.reserve(kBlockSize);
}

// Opens the file the name leads to and takes its turn. A name that meanwhile
// came to lead to another file (a writer before in turn renamed its new
// content over it) leads this writer to that one.
std::error_code FileReplacement::Start() {
  const auto turnDeadline =
      std::chrono::steady_clock::now() + (kind_ == Kind::Save ? kTurnWait : std::chrono::seconds(0));
  for (int moves = 0; moves < kMostNameMoves || std::chrono::steady_clock::now() < turnDeadline; ++moves) {
    if (const auto error = FindWriteDestination(file_, destination_)) return error;
    if (const auto error = OpenOldFile()) return error;
    if (!old_) return StartNewFile();
    if (const auto error = TakeTurn(targetFd_.get(), turnDeadline)) return error;
    if (NameStillLeadsToOldFile()) return ChooseRoute();
  }
  return std::make_error_code(std::errc::resource_unavailable_try_again);
}

// Opens the file that exists at the destination, with its status, for
// reading and writing: the folder alone decides whether a rename may replace
// it, so without this a file the user cannot write would be rewritten all
// the same. Opening it (without truncating, without waiting) asks the kernel
// with every rule it applies: permission bits, access lists, attributes,
// read-only mounts. No status when there is no file.
std::error_code FileReplacement::OpenOldFile() {
  old_.reset();
  targetFd_ = {};
  if (!destination_.existing) return {};
  if (S_ISDIR(destination_.existing->st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(destination_.existing->st_mode)) return std::make_error_code(std::errc::invalid_argument);
  const char* name = destination_.name.c_str();
  targetFd_ = FileDescriptor(
      ::openat(destination_.folder.get(), name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!targetFd_.valid() || ::fstat(targetFd_.get(), &info) != 0) return LastError();
  if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  if (!destination_.MayLeadTo(info)) return std::make_error_code(std::errc::permission_denied);
  old_ = info;
  return {};
}

std::error_code FileReplacement::StartNewFile() {
  if (kind_ == Kind::Tidy) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (!destination_.LinksMayLeadTo(std::nullopt)) return std::make_error_code(std::errc::permission_denied);
  std::error_code error;
  staging_ = StagingFile::Beside(destination_.folder.get(), destination_.name, 0666, error);
  return error;
}

// A file that exists is renamed over only where that leaves it as it was:
// one name, no access list, and a new file that may be given its owner,
// group and permission bits. Otherwise a save gathers its new content in a
// scratch file (not beside a file that others share) and writes it into the
// file at the commit; a tidy gives up. A tidy also gives up, before it reads
// a byte, on a file mounted on its name, which no rename can replace (a save
// learns that from the rename).
std::error_code FileReplacement::ChooseRoute() {
  if (kind_ == Kind::Tidy && IsMountPoint(targetFd_.get())) {
    return std::make_error_code(std::errc::device_or_resource_busy);
  }
  std::error_code error;
  if (old_->st_nlink == 1 && !HasAccessList(targetFd_.get())) {
    staging_ = StagingFile::Beside(destination_.folder.get(), destination_.name, 0600, error);
    if (staging_.valid() && MadeLike(staging_.get(), *old_)) return {};
  }
  staging_ = {};
  if (kind_ == Kind::Tidy) return error ? error : std::make_error_code(std::errc::operation_not_permitted);
  route_ = Route::InPlace;
  return StageInScratch();
}

std::error_code FileReplacement::StageInScratch() {
  const auto folders = ScratchFolders();
  std::error_code error;
  for (; scratchFolder_ < folders.size(); ++scratchFolder_) {
    error.clear();
    staging_ = StagingFile::Scratch(folders[scratchFolder_], error);
    if (staging_.valid()) return {};
  }
  return error;
}

// A scratch file whose folder has run out of room goes on in the next
// temporary folder, with what it held so far.
bool FileReplacement::MoveScratchOn() {
  const auto folders = ScratchFolders();
  std::string buffer(kBlockSize, '\0');
  while (++scratchFolder_ < folders.size()) {
    std::error_code error;
    StagingFile next = StagingFile::Scratch(folders[scratchFolder_], error);
    if (next.valid() && !CopyBlocks(staging_.get(), next.get(), size_, buffer)) {
      staging_ = std::move(next);
      return true;
    }
  }
  return false;
}

bool FileReplacement::NameStillLeadsToOldFile() const { return old_ && CurrentWriteTarget(file_) == IdentityOf(*old_); }

void FileReplacement::Append(std::string_view bytes) {
  if (block_.size() + bytes.size() > kBlockSize) Flush();
  if (bytes.size() < kBlockSize) {
    block_ += bytes;
  } else {
    Write(bytes);  // a large piece goes as it is, not copied
  }
}

bool FileReplacement::AppendFrom(int source, std::uint64_t begin, std::uint64_t end) {
  if (begin >= end) return true;
  std::string chunk(kBlockSize, '\0');
  return ReadBlocks(source, begin, end, chunk,
                    [this](std::string_view bytes, std::uint64_t) {
                      Append(bytes);
                      return !error_;
                    })
      .has_value();
}

void FileReplacement::Flush() {
  Write(block_);
  block_.clear();
}

// After a failure nothing more is written: a later write that succeeds
// would otherwise hide it, and a file with a piece missing would be
// committed.
void FileReplacement::Write(std::string_view bytes) {
  if (error_) return;
  error_ = WriteAllAt(staging_.get(), bytes, size_);
  if (IsOutOfRoom(error_) && route_ == Route::InPlace && MoveScratchOn()) {
    error_ = WriteAllAt(staging_.get(), bytes, size_);
  }
  size_ += bytes.size();
}

// The content is put in place only over the very file it was made from,
// which is looked at once more right before the rename or the first byte
// written in place. (A program that takes no turns may still put another
// file under the name in that last moment; a rename then replaces that
// file, and a write in place goes to the old one, which no longer has the
// name.)
std::error_code FileReplacement::Commit() {
  if (committed_) return {};
  Flush();
  if (error_) return error_;
  error_ = route_ == Route::Rename ? CommitByRename() : CommitInPlace();
  committed_ = !error_;
  return error_;
}

// Whether the name has come to lead to another file than the one the
// content was made from; the commit then leaves it.
bool FileReplacement::NameMovedOn() const { return old_ && !NameStillLeadsToOldFile(); }

// The commit's failure where another file has the name: that file is left
// as it is (see Superseded).
std::error_code FileReplacement::Supersede() {
  superseded_ = true;
  return {ESTALE, std::generic_category()};
}

std::error_code FileReplacement::CommitByRename() {
  // The mode is set again after the last write, which cleared set-user-id.
  if (old_ && ::fchmod(staging_.get(), old_->st_mode & 07777) != 0) return LastError();
  if (const auto error = staging_.Prepare()) return error;
  if (NameMovedOn()) return Supersede();
  const auto error = staging_.ReplaceFile(old_ ? StagingFile::Existing::Replace : StagingFile::Existing::Keep);
  if (!old_ && error == std::errc::file_exists) return Supersede();
  // A file mounted on its name (as containers and sandboxes mount a single
  // file) refuses the rename: a save writes it in place.
  const bool mounted = error == std::errc::device_or_resource_busy || error == std::errc::cross_device_link;
  if (old_ && mounted && kind_ == Kind::Save) return CommitInPlace();
  return error;
}

std::error_code FileReplacement::CommitInPlace() {
  if (NameMovedOn()) return Supersede();
  block_.resize(kBlockSize);
  const auto error = WriteInPlace(targetFd_.get(), staging_.get(), size_, block_);
  block_.clear();
  return error;
}

void TreatFileSizeLimitAsWriteError() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace platform
