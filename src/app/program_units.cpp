/*
 * Starts the network, assembler-definition, settings-location and transfer modules in a fixed
 * order and stops them in the reverse order. The transfer sender gets the window-based session
 * factory at start-up, so one object's lifetime brackets everything the windows use.
 */
#include "app/program_units.h"

#include "asmdefs/def_symb_unit.h"
#include "asmdefs/info_io_unit.h"
#include "asmdefs/keyword_unit.h"
#include "asmdefs/program_item_names.h"
#include "config/ini_locations.h"
#include "net/session_unit.h"
#include "net/ui/session_factory.h"
#include "transfer/comm_sender.h"

namespace app {

ProgramUnits::ProgramUnits() {
  net::InitSocketUnit();
  net::InitSessionUnit();
  asmdefs::InitKeyWordUnit();
  asmdefs::InitDefSymbUnit();
  asmdefs::InitSymbolUnit();
  asmdefs::InitItemNamesUnit();
  config::InitIniLocationsUnit();
  transfer::InitCommSenderUnit(net::NewSessionWithWindows);
  asmdefs::InitInfoIOUnit();
}

ProgramUnits::~ProgramUnits() {
  asmdefs::DoneInfoIOUnit();
  transfer::DoneCommSenderUnit();
  config::DoneIniLocationsUnit();
  asmdefs::DoneItemNamesUnit();
  asmdefs::DoneSymbolUnit();
  asmdefs::DoneDefSymbUnit();
  asmdefs::DoneKeyWordUnit();
  net::DoneSessionUnit();
  net::DoneSocketUnit();
}

}  // namespace app
