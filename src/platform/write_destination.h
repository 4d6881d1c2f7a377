#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_descriptor.h"

namespace platform {

// Where a write of a file by name goes, found one name at a time on
// descriptors, so that the links checked are the links followed and a link
// swapped in meanwhile cannot lead the write elsewhere.
//
// A write follows a symbolic link only where the link belongs to the user or
// to root, or to the owner of what it leads to: in a folder that others may
// write, another user's link must never turn a save or a tidy into a write
// of a file of the user's own (a shell profile, say). Every link on the way
// counts: a folder's link is judged against the folder it leads to, the
// file's own links against the file, which only the writer opens (see
// LinksMayLeadTo), so that the owner judged is that of the file written.
struct WriteDestination {
  FileDescriptor folder;  // the folder that holds the file's name (O_PATH)
  std::string name;       // the name in that folder
  // What the name held when it was found (a link there is followed, so
  // never one); none where it is missing.
  std::optional<struct stat> existing;
  // The owners of the links followed to the name, still to be judged
  // against the file's owner.
  std::vector<uid_t> linkOwners;

  // Whether the links followed may lead a write to a file of `owner`; to a
  // file that does not exist yet (none), only the user's and root's may.
  bool LinksMayLeadTo(std::optional<uid_t> owner) const;
  // Whether a write may go through the name to the file of status `file`:
  // the links followed may lead there, and a file of the user's own with
  // other names besides is not named in a folder that others may write
  // where the kernel lets anyone give another's file a name
  // (fs.protected_hardlinks off): there another user's name for it could
  // lead a save into it.
  bool MayLeadTo(const struct stat& file) const;
};

// A file as the file system knows it, whatever its names.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity IdentityOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// The links a path may pass through, as the kernel bounds them.
inline constexpr int kMaxLinksFollowed = 40;

// Resolves `file` for a write: its folder open, its last name and the owners
// of the links that led there. Fails with EACCES where a folder's link may
// not be followed, ELOOP past kMaxLinksFollowed links, and as the kernel's
// own lookup would for a missing folder or a name that is no folder (an
// automounted folder is mounted on the way, as by that lookup).
std::error_code FindWriteDestination(const std::filesystem::path& file, WriteDestination& destination);

// The file that `file` names for a write now, found by the same walk; none
// where it names none (a missing file, a folder gone, a link that may not be
// followed on the way to its folder).
std::optional<FileIdentity> CurrentWriteTarget(const std::filesystem::path& file);

}  // namespace platform
