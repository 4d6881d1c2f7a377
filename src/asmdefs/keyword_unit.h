#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "asmdefs/keyword_table.h"
#include "asmdefs/opcode_core_table.h"
#include "asmdefs/token_class.h"

namespace asmdefs {

// The module's start-up step: follow sets, the keywords' operand sets,
// display names and the opcode table, in this order. Run once.
void InitKeyWordUnit();
// The module's shut-down step: releases everything InitKeyWordUnit built.
void DoneKeyWordUnit();

// Read access. Between InitKeyWordUnit and DoneKeyWordUnit the tables are
// complete; outside that time they read as stored: empty operand sets, follow
// sets and names, and an opcode table of zeros.
const std::array<TKeyWord, KeyWordCount>& KeyWords();
// Display names (UTF-8); class 30 has none.
const std::array<std::string, TokenClassCount>& TokenClassNames();
// For each class, the classes that may follow a token of it.
const std::array<TTokenSet, TokenClassCount>& TokenFollowSets();
// Per 16-bit instruction word, its core classes (see opcode_core_table.h).
const std::array<std::uint8_t, OpcodeCount>& OpcodeCoreTable();

}  // namespace asmdefs
