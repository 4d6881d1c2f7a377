#include "asmdefs/def_symb_unit.h"

namespace asmdefs {

std::unique_ptr<TDefSymb> DefSymb;

void InitDefSymbUnit() {
  if (!DefSymb) DefSymb = TDefSymb::Create();
}

void DoneDefSymbUnit() { DefSymb.reset(); }

void InitSymbolUnit() { InitDefSymbUnit(); }

// Its constant is a literal: nothing to release.
void DoneSymbolUnit() {}

}  // namespace asmdefs
