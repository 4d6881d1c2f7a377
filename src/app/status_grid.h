#pragma once

#include <array>
#include <string>

#include "platform/line_log.h"
#include "transfer/session_manager.h"
#include "transfer/transfer_settings.h"

namespace app {

// What the main window's status grid shows: the three values of column 1
// and whether the texts are red (a network mode whose endpoint is not active).
struct StatusGridValues {
  std::array<std::string, 3> Values;
  bool Red = false;
};

inline constexpr std::array<const char*, 3> kStatusGridLabels = {"Odesílatel", "Připojení", "Stav relace"};

// From the engine's mode and its session (none while no session exists).
StatusGridValues ComputeStatusGrid(transfer::TSendType Mode, const transfer::SessionManager* Session);

// For scripts and tests that watch a program without a screen: when
// QUILLMOTE_GRID_LOG names a file, every change of the grid is appended to
// it as one line "row 0|row 1|row 2|red" (or "|normal").
class StatusGridLog {
 public:
  void Write(const StatusGridValues& Grid);

 private:
  platform::LineLog log_{"QUILLMOTE_GRID_LOG"};
  std::string last_;
};

}  // namespace app
