#pragma once

#include <chrono>
#include <system_error>

namespace platform {

// The program's writers of one file take turns: each holds an exclusive
// advisory lock (flock) on the file it reads, from the open to the commit,
// so that no writer reads a file while another rewrites it, nor puts its
// content over one made meanwhile.
//
// Takes the turn on the open file `fd`, waiting for another writer at most
// until `deadline` (not at all when it has passed). An empty code when the
// turn is taken, or when the file system has no locks (then there is no
// turn to take); resource_unavailable_try_again when another writer held it
// all that time. The turn is given back when the file is closed.
std::error_code TakeTurn(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace platform
