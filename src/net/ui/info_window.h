#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/session_windows.h"
#include "platform/wait_clock.h"

class QLabel;

namespace net {

// The session's small yellow notice in front of the main window: each
// notice stands at least its minimum time, and while one is up the
// program's other windows are disabled. Made on the user-interface thread;
// calls from other threads are handed to that thread and not waited for.
// The minimum times are counted and waited out on `clock`.
class TInfoWindow final : public SessionWindows {
 public:
  explicit TInfoWindow(std::shared_ptr<platform::WaitClock> clock = platform::SystemWaitClock());
  ~TInfoWindow() override;

  void ShowInfo(std::uint32_t Ms, const std::string& Text) override;
  void HideInfo() override;
  void RunOnUiThread(std::function<void()> Work) override;

  // None until the first notice; kept from then on.
  QWidget* InfoForm() const { return InfoForm_.get(); }
  QLabel* InfoLabel() const { return InfoLabel_; }

 private:
  bool OnUiThread() const;
  void CreateForm();
  void PlaceForm(const QString& Text);
  void DisableOtherWindows();
  void EnableDisabledWindows();
  void WaitForMinimumTime() const;

  std::shared_ptr<platform::WaitClock> clock_;
  // Posted work goes with this object, so none runs after the window has gone.
  std::unique_ptr<QObject> uiContext_;
  std::unique_ptr<QWidget> InfoForm_;
  QLabel* InfoLabel_ = nullptr;
  QWidget* bevel_ = nullptr;
  QPointer<QWidget> SavedActiveWindow;
  QPointer<QWidget> SavedFocus;
  std::optional<std::vector<QPointer<QWidget>>> TaskWindowList;
  platform::WaitClock::TimePoint InfoUntil{};  // the first notice does not wait
};

}  // namespace net
