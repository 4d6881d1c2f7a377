/*
 * Provides a SessionWindows without windows: its notices are dropped, and handed-over work runs at
 * once on the caller's thread.
 */
#include "net/session_windows.h"

namespace net {

namespace {

class Headless final : public SessionWindows {
 public:
  void ShowInfo(std::uint32_t, const std::string&) override {}
  void HideInfo() override {}
  void RunOnUiThread(std::function<void()> Work) override { Work(); }
};

}  // namespace

std::unique_ptr<SessionWindows> NoSessionWindows() { return std::make_unique<Headless>(); }

}  // namespace net
