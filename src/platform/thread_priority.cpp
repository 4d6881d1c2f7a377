#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

void AskHighestPriorityForThisThread() {
  // On Linux a nice value belongs to the thread named by its id.
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  [[maybe_unused]] const int ignored = setpriority(PRIO_PROCESS, thread, -20);
}

}  // namespace platform
