#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// Polls `condition` every few milliseconds until it holds or `within` has
// passed; whether it held.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds within,
             std::chrono::milliseconds every = std::chrono::milliseconds(20));

}  // namespace testsupport
