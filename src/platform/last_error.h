#pragma once

#include <cerrno>
#include <system_error>

namespace platform {

// The failure the last system call left in errno.
inline std::error_code LastError() { return {errno, std::generic_category()}; }

}  // namespace platform
