#pragma once

#include <cstdint>
#include <span>
#include <system_error>

namespace platform {

// Writes the first `size` bytes of the open file `content` over the open
// file `target`, as a Windows INI write does where a new file cannot take
// the old one's place, through `buffer`. (A file-size limit has already
// failed the write of `content`, which is as long.)
//
// Room for the whole content is taken first, without changing the file's
// size, so that a full disk fails before a byte of the old content changes, and a process killed halfway leaves old
// bytes past the part copied, never a tail of zeros. (A file system that cannot take room so has the file lengthened
// for it instead, where a kill may leave zeros at its end.) Then the content is copied in, the file cut to its size,
// its mode set again (a write by an ordinary user clears set-user-id) and all of it made durable. (A file system that
// copies blocks on every write, or one that cannot take room ahead, may
// still run out halfway, as a Windows INI write would.)
std::error_code WriteInPlace(int target, int content, std::uint64_t size, std::span<char> buffer);

}  // namespace platform
