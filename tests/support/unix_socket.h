#pragma once

#include <filesystem>

namespace testsupport {

// A connection of this process to a Unix-domain socket, not waited for; -1
// when it is refused (a listener whose queue is full, say).
int ConnectWithoutWaiting(const std::filesystem::path& socketPath);

}  // namespace testsupport
