/*
 * Runs the server search dialog at the engine's current port. Without an engine, or unless the
 * dialog is accepted, the result is empty, and the unique_ptr frees the dialog either way.
 */
#include "app/server_search.h"

#include <memory>

#include "net/ui/search_dialog.h"
#include "transfer/comm_sender.h"

namespace app {

std::string RunServerSearch(QWidget& Owner) {
  if (!transfer::CommSender) return {};
  const auto form = std::make_unique<net::TKX_Form3>(transfer::CommSender->Settings().NetSettings.PortTCPIP, &Owner);
  return form->Execute() == QDialog::Accepted ? form->GetSelectedServer() : std::string();
}

}  // namespace app
