#pragma once

#include <memory>

#include "transfer/session_manager.h"

namespace net {

// A network session with its info window: what the program's engine makes
// when a network mode is first applied. On the user-interface thread.
std::unique_ptr<transfer::SessionManager> NewSessionWithWindows();

}  // namespace net
