#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace testsupport {

// The unprivileged user and group that probes run as, where a test needs
// permission bits to bind (they do not bind root).
inline constexpr uid_t kNobody = 65534;

// A user a probe runs as: its user and group, and its supplementary groups.
struct Account {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};
inline const Account kNobodyAccount{kNobody, kNobody, {}};

// setpriv and the options that make it run `command` as `account`.
std::vector<std::string> As(const Account& account, const std::vector<std::string>& command);

// Runs `command` (a program and its arguments) as `account` through
// setpriv. Its exit status, or -1 when it could not be run, did not exit
// normally or did not end within `limit` (then it is killed by its pid).
int RunAs(const Account& account, const std::vector<std::string>& command,
          std::chrono::milliseconds limit = std::chrono::seconds(5));
// The same as kNobody, with no supplementary groups.
int RunAsNobody(const std::vector<std::string>& command, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Starts `command` as kNobody, with `environment`, and leaves it running: it
// is ended by its pid when the object goes.
std::unique_ptr<ChildProcess> StartAsNobody(const std::vector<std::string>& command,
                                            const std::vector<std::string>& environment);

// True when this process may run probes as kNobody: it is root and setpriv
// works.
bool CanRunAsNobody();

}  // namespace testsupport
