#include "asmdefs/info_io_unit.h"

namespace asmdefs {

std::unique_ptr<TInfoIO> InfoIO;

void InitInfoIOUnit() {
  InfoIO = std::make_unique<TInfoIO>();
  // A file that cannot be read leaves InfoIO empty; nothing in the system
  // depends on it, so start-up goes on.
  InfoIO->LoadFromFile({});
}

void DoneInfoIOUnit() { InfoIO.reset(); }

}  // namespace asmdefs
