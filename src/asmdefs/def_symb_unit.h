#pragma once

#include <memory>
#include <string_view>

#include "asmdefs/def_symb.h"

namespace asmdefs {

// The device definitions, loaded at start-up; empty until then.
extern std::unique_ptr<TDefSymb> DefSymb;

// The device-definition module: creates DefSymb (loading the file beside the
// program) when it is still empty; at shut-down frees it.
void InitDefSymbUnit();
void DoneDefSymbUnit();

// The symbol module, which starts right after the device-definition module:
// it too makes sure DefSymb exists. Its constant is read by nothing.
inline constexpr std::string_view XtalSymbolName = "XTAL";
void InitSymbolUnit();
void DoneSymbolUnit();

}  // namespace asmdefs
