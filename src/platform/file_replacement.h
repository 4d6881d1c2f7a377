#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_descriptor.h"
#include "platform/staging_file.h"
#include "platform/write_destination.h"

namespace platform {

// A new content of a file, written piece by piece and put in the file's
// place only when committed: a content made as it is written (from a file
// being read, say) is never held whole, and a write that fails (a full disk,
// a file-size limit), or a source that fails before the commit, leaves the
// old file as it was.
//
// The content is gathered in an unnamed file beside the old one, which is
// renamed over it where that leaves the file as it was: its owner, group,
// permission bits and access list, and its one name, and where the name is
// no mount point. Where it would not (a file shared with other users, a file
// with a second name, a file mounted on its own) or no file can be made in
// the folder, a save writes the content into the file itself instead (see
// WriteInPlace), from a scratch file in the temporary folder, as a Windows
// INI write does.
//
// The name is followed to the file one step at a time, and a symbolic link
// only where it may lead a write there (see WriteDestination). A file that
// exists and that the caller may not write to (permission bits, a read-only
// attribute or file system) is refused and stays unchanged, even where its
// folder would let a new file take its place.
//
// The program's writers of one file take turns (see TakeTurn), and a commit
// never puts a content over a file other than the one it was made from.
class FileReplacement {
 public:
  // What the new content is for.
  enum class Kind {
    // A change the user asked for: a missing file is created, the content
    // goes into the file itself where a new file cannot take its place as
    // it was, and another writer's turn is waited for up to kTurnWait.
    Save,
    // A change of layout only, which may as well not be made: a missing
    // file is not created, the file is never written in place, and a file
    // that another writer holds is left as it is.
    Tidy,
  };
  static constexpr std::chrono::seconds kTurnWait{5};

  // Starts the new content; when it cannot be, Error and Commit say so.
  FileReplacement(const std::filesystem::path& file, Kind kind);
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
  // Whether the commit found the name leading to another file than the one
  // the content was made from (or to a file, where there was none): one
  // that a program which takes no turns put there meanwhile. That file is
  // left as it is; a save may make its content anew from it.
  bool Superseded() const { return superseded_; }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  enum class Route { Rename, InPlace };

  std::error_code Start();
  std::error_code OpenOldFile();
  std::error_code StartNewFile();
  std::error_code ChooseRoute();
  std::error_code StageInScratch();
  bool MoveScratchOn();
  bool NameStillLeadsToOldFile() const;
  bool NameMovedOn() const;
  std::error_code Supersede();
  std::error_code CommitByRename();
  std::error_code CommitInPlace();
  void Flush();
  void Write(std::string_view bytes);

  std::filesystem::path file_;
  Kind kind_;
  WriteDestination destination_;
  FileDescriptor targetFd_;         // the old file, open for reading and writing
  std::optional<struct stat> old_;  // its status, when there is one
  StagingFile staging_;
  Route route_ = Route::Rename;
  std::size_t scratchFolder_ = 0;  // which of the temporary folders holds a scratch file
  std::string block_;
  std::uint64_t size_ = 0;  // bytes written to the staging file
  std::error_code error_;
  bool committed_ = false;
  bool superseded_ = false;
};

// Makes a write past the process's file-size limit (RLIMIT_FSIZE) fail
// with EFBIG, as on a full disk, instead of killing the process with
// SIGXFSZ halfway through it. Called once at the program's start.
void TreatFileSizeLimitAsWriteError();

}  // namespace platform
