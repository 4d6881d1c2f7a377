#pragma once

#include <sys/types.h>

namespace testsupport {

// The most memory the process has held so far (VmHWM), in kilobytes; 0 when
// it cannot be read.
long PeakMemoryKb(pid_t pid);

// Starts this process's peak anew from what it holds now, so that a test
// measures its own peak and not that of a test run before it in the same
// process. False when the system does not allow it.
bool ResetOwnPeakMemory();

}  // namespace testsupport
