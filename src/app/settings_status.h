#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "transfer/session_manager.h"
#include "transfer/transfer_settings.h"

namespace app {

// The settings dialog's status table: the computer, the network and the
// network session, one caption and one value per row.
inline constexpr int kStatusRows = 13;
inline constexpr std::array<const char*, kStatusRows> kStatusCaptions = {
    "Typ připojení", "Jméno PC",   "Stav sítě", "IP adresa",    "Protokol", "TCP port",  "Server",
    "Stav relace",   "Typ relace", "Připojeno", "Stav přenosu", "Stav HW",  "Odesílatel"};

// What the table is filled from.
struct StatusTableSources {
  transfer::TSendType Mode = transfer::TSendType::stLocal;  // the engine's mode
  std::string ComputerName;
  bool NetworkPresent = false;
  std::string LocalIP;
  std::uint16_t PortTCPIP = 0;
  const transfer::SessionManager* Session = nullptr;  // none until a network mode was applied
};

// The value of each row; none leaves the row's text as it was (a mode
// without a name). The session's rows are empty while there is no session.
std::array<std::optional<std::string>, kStatusRows> StatusTableValues(const StatusTableSources& Sources);

}  // namespace app
