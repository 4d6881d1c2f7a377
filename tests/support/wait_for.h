#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// The bound of a wait for what the program does at once on a quiet machine:
// only a program that hangs meets it, also on a machine whose every core is
// busy (where a sanitized build runs many times slower still).
inline constexpr std::chrono::seconds kHangBound{30};
inline constexpr int kHangBoundMs = 30'000;  // for Qt's waits, in milliseconds

// Polls `condition` every few milliseconds until it holds or `within` has
// passed; whether it held.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds within,
             std::chrono::milliseconds every = std::chrono::milliseconds(20));

// Runs `work` on a thread of its own; whether it ended within `within`, a
// bound against a hang. Returns once the work has ended either way.
bool EndsWithin(const std::function<void()>& work, std::chrono::milliseconds within);

}  // namespace testsupport
