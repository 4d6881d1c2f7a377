#pragma once

namespace platform {

// Asks the system to run the calling thread ahead of the others (the
// transfer thread's pacing likes a prompt wake-up). Without the right to do
// so nothing changes, and that is fine.
void AskHighestPriorityForThisThread();

}  // namespace platform
