#pragma once

#include <string>

class QWidget;

namespace app {

// What "Vyhledat server..." runs in the program: the server search dialog,
// modal over `Owner`, at the engine's session port as it stands now. The
// computer name of the row chosen with "OK"; empty after "Storno" or the
// close box, or without a name. The dialog goes in every case.
std::string RunServerSearch(QWidget& Owner);

}  // namespace app
