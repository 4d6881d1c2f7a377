#pragma once

#include <array>
#include <string_view>

namespace asmdefs {

// The names of the kinds of program item (UTF-8); read by nothing yet.
inline constexpr std::array<std::string_view, 14> ProgramItemNames = {
    "začátek programu", ".ORG",   "výkonná instrukce", "RET",      "JMP",   ".DW, .DB",       ".SECT",
    ".ENDSECT",         ".MACRO", ".ENDMACRO",         ".UNIT",    ".ENDUNIT", "skip instrukce", "makro",
};

// The item-names module's start-up and shut-down steps. The names are
// literals, so neither has anything to do; they keep the module's place in
// the start-up and shut-down order.
void InitItemNamesUnit();
void DoneItemNamesUnit();

}  // namespace asmdefs
