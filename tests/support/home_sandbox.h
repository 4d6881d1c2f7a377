#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace testsupport {

// Points HOME, XDG_CONFIG_HOME and XDG_DATA_HOME at fresh folders and makes a
// fresh folder the current one, so that code which looks for the user's
// folders never touches the real ones. Everything it changed, variables set
// through SetEnv and UnsetEnv included, is restored when it goes.
class HomeSandbox {
 public:
  HomeSandbox();
  ~HomeSandbox();
  HomeSandbox(const HomeSandbox&) = delete;
  HomeSandbox& operator=(const HomeSandbox&) = delete;

  const TempDir& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path configHome() const { return root_ / "config"; }
  std::filesystem::path dataHome() const { return root_ / "data"; }
  std::filesystem::path work() const { return root_ / "work"; }

  void SetEnv(const std::string& name, const std::string& value);
  // A runtime folder of the sandbox's own (owner-only, as the system makes
  // them) in XDG_RUNTIME_DIR, so that single-instance channels stay inside.
  void UsePrivateRuntimeDir();
  void UnsetEnv(const std::string& name);

 private:
  void Remember(const std::string& name);

  TempDir root_;
  std::filesystem::path previousDir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> previousEnv_;
};

}  // namespace testsupport
