/*
 * Derives the main window's status grid from the engine's mode and session, and logs each distinct
 * grid as one line.
 */
#include "app/status_grid.h"

namespace app {

StatusGridValues ComputeStatusGrid(transfer::TSendType Mode, const transfer::SessionManager* Session) {
  StatusGridValues grid;
  // Local mode shows only row 1 and is never red, whatever the session.
  if (Mode == transfer::TSendType::stLocal) {
    grid.Values[1] = "místní připojení";
    return grid;
  }
  const bool network = Mode == transfer::TSendType::stNetClient || Mode == transfer::TSendType::stNetServer;
  if (Session == nullptr) {
    grid.Red = network;  // no session yet: nothing is active
    return grid;
  }
  // A mode that is neither local nor network still gets row 2 but leaves rows 0 and 1 empty.
  if (network) {
    grid.Values[0] = Session->PeerName();
    grid.Values[1] =
        (Mode == transfer::TSendType::stNetClient ? "klient na " : "jako server ") + Session->GetSessionName();
  }
  grid.Values[2] = std::string(Session->IsActive() ? "aktivní, " : "neaktivní, ") + " připojeno " +
                   std::to_string(Session->GetStationCount());
  grid.Red = !Session->IsActive();
  return grid;
}

void StatusGridLog::Write(const StatusGridValues& Grid) {
  if (!log_.Enabled()) return;
  const std::string line =
      Grid.Values[0] + '|' + Grid.Values[1] + '|' + Grid.Values[2] + '|' + (Grid.Red ? "red" : "normal");
  // A line equal to the previous one is not appended, so the log holds only changes.
  if (line == last_) return;
  last_ = line;
  log_.Append(line);
}

}  // namespace app
