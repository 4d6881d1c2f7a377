/*
 * Builds the session object and hands it sole ownership of a new info window.
 */
#include "net/ui/session_factory.h"

#include "net/my_dx_play.h"
#include "net/ui/info_window.h"

namespace net {

std::unique_ptr<transfer::SessionManager> NewSessionWithWindows() {
  return std::make_unique<TMyDxPlay>(std::make_unique<TInfoWindow>());
}

}  // namespace net
