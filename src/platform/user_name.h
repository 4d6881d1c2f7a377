#pragma once

#include <string>

namespace platform {

// The login name of the user the process runs as; empty when the system
// knows no name for that user.
std::string LoginName();

}  // namespace platform
