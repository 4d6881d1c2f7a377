#pragma once

#include <sys/resource.h>

namespace testsupport {

// Lowers the largest file the process may write (which binds root too) and
// restores it when it goes, so that a write fails as on a full disk: with
// SIGXFSZ ignored, a write past the limit returns EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

}  // namespace testsupport
