#pragma once

#include <array>
#include <string>

namespace app {

// One byte that the packer may put into the BPR header: whether it is to be
// written, and its number text as the user typed it.
struct FuseLockField {
  bool Write = false;
  std::string Text;
};

// In header order: low fuse, high fuse, extended fuse, lock.
enum class FuseLockByte { FuseLo = 0, FuseHi = 1, FuseEx = 2, Lock = 3 };
using FuseLockFields = std::array<FuseLockField, 4>;

}  // namespace app
