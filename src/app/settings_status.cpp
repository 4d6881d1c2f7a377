/*
 * Turns the sources of the settings dialog's status table into one optional text per row: rows 0
 * to 3 describe the mode, the computer and the network, rows 4 to 12 the session.
 */
#include "app/settings_status.h"

namespace app {

namespace {

std::optional<std::string> ModeText(transfer::TSendType Mode) {
  switch (Mode) {
    case transfer::TSendType::stLocal:
      return "místní připojení";
    case transfer::TSendType::stNetClient:
      return "síťové, jako klient";
    case transfer::TSendType::stNetServer:
      return "síťové, jako server";
  }
  // Reached only for a value outside the three named modes; the empty optional keeps that row's
  // current text.
  return std::nullopt;
}

const char* ActiveText(bool Active) { return Active ? "aktivní" : "neaktivní"; }

}  // namespace

std::array<std::optional<std::string>, kStatusRows> StatusTableValues(const StatusTableSources& Sources) {
  std::array<std::optional<std::string>, kStatusRows> values;
  values[0] = ModeText(Sources.Mode);
  values[1] = Sources.ComputerName;
  values[2] = ActiveText(Sources.NetworkPresent);
  values[3] = Sources.LocalIP;
  const transfer::SessionManager* session = Sources.Session;
  // Without a session, rows 4 to 12 are cleared to empty text rather than left as they were.
  if (session == nullptr) {
    for (int row = 4; row < kStatusRows; ++row) values[static_cast<std::size_t>(row)] = std::string();
    return values;
  }
  values[4] = "TCP/IP";
  values[5] = std::to_string(Sources.PortTCPIP);
  values[6] = session->GetSessionName();
  values[7] = ActiveText(session->IsActive());
  values[8] = session->IsServer() ? "server" : "klient";
  values[9] = std::to_string(session->GetStationCount());
  values[10] = ActiveText(session->Receiving());
  values[11] = session->HwHold() ? "obsazen" : "volný";
  values[12] = session->PeerName();
  return values;
}

}  // namespace app
