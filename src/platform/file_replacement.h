#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_descriptor.h"
#include "platform/staging_file.h"

namespace platform {

// A new content of a file, written piece by piece and put in the file's
// place only when committed: a content made as it is written (from a file
// being read, say) is never held whole, and a write that fails (a full disk,
// a file-size limit), or a source that fails before the commit, leaves the
// old file as it was.
//
// The content is gathered in an unnamed file beside the old one, which is
// renamed over it where that leaves the file as it was: its owner, group,
// permission bits and access list, and its one name. Where it would not (a
// file shared with other users, a file with a second name) or no file can
// be made in the folder, the content may instead be written into the file
// itself, from a scratch file in the temporary folder, as a Windows INI
// write does, after room for it was taken so that a full disk or a
// file-size limit fails before a byte changes.
//
// A link is followed and its target replaced. A file that exists and that
// the caller may not write to (permission bits, a read-only attribute or
// file system) is refused and stays unchanged, even where its folder would
// let a new file take its place.
class FileReplacement {
 public:
  // Whether a file that does not exist is created or refused.
  enum class Missing { Create, Refuse };
  // Whether the content may be written into the file itself where a
  // rename would not leave the file as it was.
  enum class InPlace { Allowed, Refused };

  // Starts the new content; when it cannot be, Error and Commit say so.
  FileReplacement(const std::filesystem::path& file, Missing missing, InPlace inPlace);
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The first failure so far, the start's included: a caller may give up
  // before it makes a content that could never be committed.
  std::error_code Error() const { return error_; }
  // The file this replaces, open for reading at any offset (its position
  // is never used), so that a new content made from it is made from the
  // very file it replaces; -1 when there is none yet.
  int OldFile() const { return targetFd_.get(); }

  // Adds to the new content. Small pieces are gathered and written in
  // blocks, so that a content of many short lines costs few writes. After
  // a failure what is appended is dropped.
  void Append(std::string_view bytes);
  // Adds the bytes of the open file `source` from offset `begin` up to
  // `end` or its end, a block at a time. False when a read fails: the
  // content is then incomplete and must not be committed.
  bool AppendFrom(int source, std::uint64_t begin, std::uint64_t end = UINT64_MAX);

  // Puts the new content in the file's place. Returns the first failure,
  // an empty code on success.
  std::error_code Commit();

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  enum class Route { Rename, InPlace };

  std::error_code Start(const std::filesystem::path& file, Missing missing, InPlace inPlace);
  std::error_code StartOver(const struct stat& old, InPlace inPlace);
  void Flush();
  void Write(std::string_view bytes);
  std::error_code WriteInPlace();

  std::filesystem::path target_;
  FileDescriptor targetFd_;  // the old file, open for reading and writing
  StagingFile staging_;
  Route route_ = Route::Rename;
  std::string block_;
  std::uint64_t size_ = 0;  // bytes written to the staging file
  std::error_code error_;
  bool committed_ = false;
};

// Makes a write past the process's file-size limit (RLIMIT_FSIZE) fail
// with EFBIG, as on a full disk, instead of killing the process with
// SIGXFSZ halfway through it. Called once at the program's start.
void TreatFileSizeLimitAsWriteError();

}  // namespace platform
