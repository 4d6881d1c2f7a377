/*
 * Defines the item-names module's start-up and shut-down steps, both empty.
 */
#include "asmdefs/program_item_names.h"

namespace asmdefs {

void InitItemNamesUnit() {}
void DoneItemNamesUnit() {}

}  // namespace asmdefs
