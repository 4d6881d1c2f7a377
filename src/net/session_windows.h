#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace net {

// How the session reaches its windows, which live on the user-interface
// thread: the info window's notices, and work that a worker thread hands
// over (a client's close after its keep-alive time-out). The session logic
// itself has no window in it.
class SessionWindows {
 public:
  virtual ~SessionWindows() = default;
  // Shows "Korvel: " + Text once the previous notice has stood its time, and
  // keeps it at least Ms milliseconds.
  virtual void ShowInfo(std::uint32_t Ms, const std::string& Text) = 0;
  // Hides the notice once it has stood its time.
  virtual void HideInfo() = 0;
  // Runs Work later on the user-interface thread and does not wait for it;
  // work still waiting when the windows go is dropped.
  virtual void RunOnUiThread(std::function<void()> Work) = 0;
};

// For a session without a user interface: no notices, and handed-over work
// runs at once on the thread that hands it over.
std::unique_ptr<SessionWindows> NoSessionWindows();

}  // namespace net
