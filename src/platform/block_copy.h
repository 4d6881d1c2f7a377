#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

namespace platform {

// Writes all of `bytes` at `offset` of the open file `fd`, leaving its
// position as it is.
std::error_code WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset);

// Reads the bytes of `source` from `begin` up to `end` (or its end) into
// `buffer` a block at a time, and gives each block, with its offset, to
// `take`, until `take` says to stop. The bytes read; none when a read fails.
std::optional<std::uint64_t> ReadBlocks(int source, std::uint64_t begin, std::uint64_t end, std::span<char> buffer,
                                        const std::function<bool(std::string_view, std::uint64_t)>& take);

// Copies the bytes of `source` from offset 0 up to `size` to the same
// offsets of `target` through `buffer`. Fails with EIO when `source` holds
// fewer.
std::error_code CopyBlocks(int source, int target, std::uint64_t size, std::span<char> buffer);

}  // namespace platform
