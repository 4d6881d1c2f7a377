/*
 * Looks up the effective user's password entry into a fixed buffer and returns its name, or empty
 * when the lookup fails.
 */
#include "platform/user_name.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform {

std::string LoginName() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_name != nullptr ? found->pw_name : "";
}

}  // namespace platform
