/*
 * Checks the token-class tables that InitKeyWordUnit builds: each class's display name and the set
 * of classes that may follow it. It also checks how OperandKindToTokenSet maps an operand kind to
 * the classes it accepts. Names and follow sets read empty or zero again after DoneKeyWordUnit.
 * The operand-kind tests run without any start-up.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "asmdefs/keyword_unit.h"
#include "asmdefs/operand_kinds.h"
#include "asmdefs/token_class.h"

namespace {

using asmdefs::OperandKindToTokenSet;
using asmdefs::OperandSetOf;
using asmdefs::TokenClassCount;
using asmdefs::TokenSetOf;
using asmdefs::TTokenSet;

class StartedTables : public ::testing::Test {
 protected:
  void SetUp() override { asmdefs::InitKeyWordUnit(); }
  void TearDown() override { asmdefs::DoneKeyWordUnit(); }
};

TEST_F(StartedTables, DisplayNamesShareTextOnlyWhereTheClassesDo) {
  const auto& names = asmdefs::TokenClassNames();
  std::map<std::string, std::set<int>> classes_by_name;
  for (std::size_t c = 0; c < TokenClassCount; ++c) {
    // Class 30 is the one class allowed an empty name. It is still entered in the map, under "".
    if (c != 30) {
      EXPECT_FALSE(names[c].empty()) << c;
    }
    classes_by_name[names[c]].insert(static_cast<int>(c));
  }
  EXPECT_EQ(names[30], "");
  std::set<std::set<int>> shared;
  for (const auto& [name, classes] : classes_by_name) {
    // Only texts held by two or more classes are kept, so shared ends up as the groups of classes
    // that have one name in common.
    if (classes.size() > 1) shared.insert(classes);
  }
  // Only the two ends of a line and the two characters share a text; every
  // other class has a name of its own.
  EXPECT_EQ(shared, (std::set<std::set<int>>{{3, 43}, {32, 33}}));
}

TEST_F(StartedTables, DisplayNamesAsTheUserReadsThem) {
  const std::pair<int, std::string> samples[] = {
      {0, "bez parametru"},
      {1, "nový symbol"},
      {2, "výraz^"},
      {3, "znak^"},
      {9, "text^"},
      {10, "dolní registr^"},
      {11, "horní registr^"},
      {12, "index^"},
      {13, "index+^"},
      {14, "index-^"},
      {15, "index+ofset^"},
      {17, "registrový pár^"},
      {20, "specifikace procesoru"},
      {21, "lokacní cítac^"},
      {22, "(neznámý) symbol^"},
      {29, "zacátek rádku"},
      {31, "syntaktická chyba"},
      {32, "konec rádku"},
      {37, "#"},
      {38, "="},
      {39, ":"},
      {40, ","},
      {41, "'"},
      {42, "\""},
  };
  for (const auto& [token_class, name] : samples) {
    EXPECT_EQ(asmdefs::TokenClassNames()[static_cast<std::size_t>(token_class)], name) << token_class;
  }
}

TEST_F(StartedTables, FollowSetsHoldOnlyTheFortyFourClasses) {
  const auto& follow = asmdefs::TokenFollowSets();
  // A mask of the low TokenClassCount bits. A follow-set bit outside it names no class.
  const TTokenSet all = (TTokenSet{1} << TokenClassCount) - 1;
  std::map<TTokenSet, std::set<int>> classes_by_set;
  for (std::size_t c = 0; c < TokenClassCount; ++c) {
    EXPECT_NE(follow[c], 0u) << c;
    EXPECT_EQ(follow[c] & ~all, 0u) << c;
    classes_by_set[follow[c]].insert(static_cast<int>(c));
  }
  // Most tokens end their line; the others lead to "=", ":", a comma, or
  // (at the start of a line, after a label) to what may open a statement.
  EXPECT_EQ(classes_by_set.size(), 7u);
  EXPECT_EQ(classes_by_set[TokenSetOf({32})].size(), 32u);
  EXPECT_EQ(classes_by_set[TokenSetOf({38})], (std::set<int>{1, 5, 18, 19}));
  EXPECT_EQ(classes_by_set[TokenSetOf({39})], (std::set<int>{6, 7, 8, 22}));
  EXPECT_EQ(follow[40], TokenSetOf({40}));
  EXPECT_EQ(follow[41], TokenSetOf({32}));
  const TTokenSet after_colon = TokenSetOf({23, 25, 27, 32});
  EXPECT_EQ(follow[39], after_colon);
  // On top of what may follow a colon, class 29 may also lead to class 22, and class 30 may also
  // lead to classes 6, 7 and 8.
  EXPECT_EQ(follow[29], after_colon | TokenSetOf({22}));
  EXPECT_EQ(follow[30], after_colon | TokenSetOf({6, 7, 8}));
}

TEST_F(StartedTables, ShutDownReleasesNamesAndSets) {
  asmdefs::DoneKeyWordUnit();
  for (const auto& name : asmdefs::TokenClassNames()) EXPECT_TRUE(name.empty());
  for (const auto set : asmdefs::TokenFollowSets()) EXPECT_EQ(set, 0u);
  for (const auto& row : asmdefs::KeyWords()) EXPECT_EQ(row.OpSet1, 0u);
  // Restarted so that TearDown's DoneKeyWordUnit again pairs with an InitKeyWordUnit.
  asmdefs::InitKeyWordUnit();  // for TearDown
}

TEST(OperandKinds, BitSevenIsIgnoredAndUnknownKindsTakeNoOperand) {
  // Bit 7 is ignored, so 0x89 reads as kind 9. Each kind from 0 to 127 must therefore give the
  // same set as its copy with bit 7 set.
  for (int kind = 0; kind < 128; ++kind) {
    EXPECT_EQ(OperandKindToTokenSet(static_cast<std::uint8_t>(kind | 0x80)),
              OperandKindToTokenSet(static_cast<std::uint8_t>(kind)))
        << kind;
  }
  EXPECT_EQ(OperandKindToTokenSet(0x89), OperandSetOf({2, 3, 4, 5, 6, 7, 8}));
  // Kind 0 and kinds without a set of their own both fall back to the set that holds only class 0.
  for (const int kind : {0, 42, 100, 127}) {
    EXPECT_EQ(OperandKindToTokenSet(static_cast<std::uint8_t>(kind)), OperandSetOf({0})) << kind;
  }
}

TEST(OperandKinds, OnlyTheKindWithoutOperandAcceptsClassZero) {
  for (int kind = 1; kind <= asmdefs::LastOperandKind; ++kind) {
    const auto set = OperandKindToTokenSet(static_cast<std::uint8_t>(kind));
    EXPECT_NE(set, 0u) << kind;
    // Bit 0 stands for class 0, the class that means "no operand", so no kind that takes an
    // operand may include it.
    EXPECT_EQ(set & 1u, 0u) << kind;
  }
}

TEST(OperandKinds, RegisterKindsAcceptRegistersOnly) {
  const auto registers = OperandSetOf({10, 11, 17});
  // Kinds 16 to 25 may accept only classes 10, 11 and 17, and each of them must accept 11.
  for (int kind = 16; kind <= 25; ++kind) {
    const auto set = OperandKindToTokenSet(static_cast<std::uint8_t>(kind));
    EXPECT_EQ(set & ~registers, 0u) << kind;
    EXPECT_NE(set & OperandSetOf({11}), 0u) << kind;  // an upper register always fits
  }
  EXPECT_EQ(OperandKindToTokenSet(32), asmdefs::OperandSetRange(1, 27));
}

}  // namespace
