/*
 * Builds the working keyword tables at start-up and serves read access to them until shut-down.
 * InitKeyWordUnit fills a fresh heap copy of the stored keywords: first the follow sets, then the
 * operand sets, then the class names and the opcode table. It publishes the copy only when all of
 * them are complete. Every accessor reads through Tables(), which falls back to a static unbuilt
 * set before start-up and after shut-down.
 */
#include "asmdefs/keyword_unit.h"

#include <memory>
#include <string_view>

#include "asmdefs/operand_kinds.h"

namespace asmdefs {
namespace {

// The opcode table alone holds 65536 bytes, which is one reason the set lives on the heap and
// exists only while built.
struct KeyWordTables {
  std::array<TKeyWord, KeyWordCount> KeyWords = StoredKeyWords();
  std::array<std::string, TokenClassCount> TokenClassNames;
  std::array<TTokenSet, TokenClassCount> TokenFollowSets{};
  std::array<std::uint8_t, OpcodeCount> OpcodeCoreTable{};
};

// Held only between start-up and shut-down.
std::unique_ptr<KeyWordTables> built_tables;

// The fallback is built on first use. It holds the stored rows with zero operand sets, empty
// names, empty follow sets and an all-zero opcode table.
const KeyWordTables& Tables() {
  static const KeyWordTables unbuilt;
  return built_tables ? *built_tables : unbuilt;
}

using enum TTokenClass;

// Any class without a case here can be followed only by class 32.
TTokenSet FollowSetOf(TTokenClass token_class) {
  switch (token_class) {
    case tcNewSymbol: case tcSetSymbol: case tcRegisterBit: case tcIoBit:
      return TokenSetOf({38});
    case tcCodeLabel: case tcDataLabel: case tcEepromLabel: case tcUnknownSymbol:
      return TokenSetOf({39});
    case tcLineStart:
      return TokenSetOf({22, 23, 25, 27, 32});
    case tcStatementStart:
      return TokenSetOf({6, 7, 8, 23, 25, 27, 32});
    case tcColon:
      return TokenSetOf({23, 25, 27, 32});
    case tcComma:
      return TokenSetOf({40});
    default:
      return TokenSetOf({32});
  }
}

// Casts every index from 0 to TokenClassCount - 1 to a class, so it relies on the enum's values
// running contiguously from 0.
void InitTokenFollowSets(KeyWordTables& tables) {
  for (std::size_t c = 0; c < TokenClassCount; ++c) {
    tables.TokenFollowSets[c] = FollowSetOf(static_cast<TTokenClass>(c));
  }
}

// Rows without an operand have kind 0 and receive the set of kind 0, not an empty set.
// OperandKindToTokenSet drops the top bit of each kind, and any kind above its last known one also
// maps to that set.
void InitKeyWordOperandSets(KeyWordTables& tables) {
  for (auto& row : tables.KeyWords) {
    row.OpSet1 = OperandKindToTokenSet(row.OpKind1);
    row.OpSet2 = OperandKindToTokenSet(row.OpKind2);
    row.OpSet3 = OperandKindToTokenSet(row.OpKind3);
  }
}

// The texts keep their own spellings (without some of the diacritics).
constexpr std::array<std::string_view, TokenClassCount> kTokenClassNames = {
    "bez parametru", "nový symbol", "výraz^", "znak^", "symbol EQU^", "symbol SET^", "label CSEG^", "label DSEG^",
    "label ESEG^", "text^", "dolní registr^", "horní registr^", "index^", "index+^", "index-^", "index+ofset^",
    "adresa 16b^", "registrový pár^", "bit v registru^", "bit v IO^", "specifikace procesoru", "lokacní cítac^",
    "(neznámý) symbol^", "instrukce^", "funkce^", "direktiva^", "prefix direktivy", "makro^", "operátor^",
    "zacátek rádku", "", "syntaktická chyba", "konec rádku", "konec rádku", "label^", "registr^", "jednotka^",
    "#", "=", ":", ",", "'", "\"", "znak^",
};

void InitTokenClassNames(KeyWordTables& tables) {
  for (std::size_t c = 0; c < TokenClassCount; ++c) tables.TokenClassNames[c] = kTokenClassNames[c];
}

void InitOpcodeCoreTable(KeyWordTables& tables) { BuildOpcodeCoreTable(tables.OpcodeCoreTable); }

}  // namespace

// A second call builds a new set and replaces the old one, which invalidates any references taken
// from it.
void InitKeyWordUnit() {
  auto tables = std::make_unique<KeyWordTables>();
  InitTokenFollowSets(*tables);
  InitKeyWordOperandSets(*tables);
  InitTokenClassNames(*tables);
  InitOpcodeCoreTable(*tables);
  built_tables = std::move(tables);
}

// References obtained earlier from any accessor dangle after this call. Later reads get the
// unbuilt fallback.
void DoneKeyWordUnit() { built_tables.reset(); }

// Each reference points into whichever set is current at the moment of the call.
const std::array<TKeyWord, KeyWordCount>& KeyWords() { return Tables().KeyWords; }
const std::array<std::string, TokenClassCount>& TokenClassNames() { return Tables().TokenClassNames; }
const std::array<TTokenSet, TokenClassCount>& TokenFollowSets() { return Tables().TokenFollowSets; }
const std::array<std::uint8_t, OpcodeCount>& OpcodeCoreTable() { return Tables().OpcodeCoreTable; }

}  // namespace asmdefs
