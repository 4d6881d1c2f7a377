#pragma once

#include <mutex>
#include <string>

namespace links {

// A string that one thread may assign while another reads it: each
// assignment and each read is one step under the string's own lock, and a
// read hands out a copy.
class TLockedText {
 public:
  TLockedText() = default;
  TLockedText(const TLockedText&) = delete;
  TLockedText& operator=(const TLockedText&) = delete;

  TLockedText& operator=(std::string Value) {
    std::lock_guard lock(lock_);
    text_ = std::move(Value);
    return *this;
  }

  std::string Get() const {
    std::lock_guard lock(lock_);
    return text_;
  }

 private:
  mutable std::mutex lock_;
  std::string text_;
};

}  // namespace links
