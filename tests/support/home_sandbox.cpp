/*
 * Points the user's folder variables and the current folder at a temporary tree, and logs each
 * variable's earlier value so the destructor can restore it. SetEnv, UnsetEnv and
 * UsePrivateRuntimeDir all log through Remember before they change anything, so the log holds
 * every change in order.
 */
#include "support/home_sandbox.h"

#include <cstdlib>

namespace testsupport {

// previousDir_ is taken in the initializer list, before the current folder moves to work(), so the
// destructor returns to the caller's folder.
HomeSandbox::HomeSandbox() : previousDir_(std::filesystem::current_path()) {
  std::filesystem::create_directories(home());
  std::filesystem::create_directories(work());
  SetEnv("HOME", home().string());
  SetEnv("XDG_CONFIG_HOME", configHome().string());
  SetEnv("XDG_DATA_HOME", dataHome().string());
  std::filesystem::current_path(work());
}

HomeSandbox::~HomeSandbox() {
  std::error_code ignored;
  // This uses the non-throwing overload, because a throw from a destructor would end the program.
  std::filesystem::current_path(previousDir_, ignored);
  // Newest first, so that a variable changed twice gets its first value back.
  for (auto entry = previousEnv_.rbegin(); entry != previousEnv_.rend(); ++entry) {
    if (entry->second) {
      setenv(entry->first.c_str(), entry->second->c_str(), 1);
    } else {
      unsetenv(entry->first.c_str());
    }
  }
}

void HomeSandbox::SetEnv(const std::string& name, const std::string& value) {
  Remember(name);
  setenv(name.c_str(), value.c_str(), 1);
}

void HomeSandbox::UsePrivateRuntimeDir() {
  const std::filesystem::path runtime = root_ / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  SetEnv("XDG_RUNTIME_DIR", runtime.string());
}

void HomeSandbox::UnsetEnv(const std::string& name) {
  Remember(name);
  unsetenv(name.c_str());
}

void HomeSandbox::Remember(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // A variable that was unset is logged as nullopt, so the destructor unsets it again rather than
  // setting it to empty.
  previousEnv_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
}

}  // namespace testsupport
