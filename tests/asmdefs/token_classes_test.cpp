#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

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
  EXPECT_EQ(names[30], "");
  EXPECT_EQ(names[32], "konec rádku");
  EXPECT_EQ(names[33], names[32]);
  EXPECT_EQ(names[43], names[3]);
  EXPECT_EQ(names[42], "\"");
  std::map<std::string, int> uses;
  for (const auto& name : names) ++uses[name];
  EXPECT_EQ(uses.size(), TokenClassCount - 2);  // two pairs share their text
}

TEST_F(StartedTables, FollowSetsHoldOnlyTheFortyFourClasses) {
  const auto& follow = asmdefs::TokenFollowSets();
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
  EXPECT_EQ(follow[29], after_colon | TokenSetOf({22}));
  EXPECT_EQ(follow[30], after_colon | TokenSetOf({6, 7, 8}));
}

TEST_F(StartedTables, ShutDownReleasesNamesAndSets) {
  asmdefs::DoneKeyWordUnit();
  for (const auto& name : asmdefs::TokenClassNames()) EXPECT_TRUE(name.empty());
  for (const auto set : asmdefs::TokenFollowSets()) EXPECT_EQ(set, 0u);
  for (const auto& row : asmdefs::KeyWords()) EXPECT_EQ(row.OpSet1, 0u);
  asmdefs::InitKeyWordUnit();  // for TearDown
}

TEST(OperandKinds, BitSevenIsIgnoredAndUnknownKindsTakeNoOperand) {
  for (int kind = 0; kind < 128; ++kind) {
    EXPECT_EQ(OperandKindToTokenSet(static_cast<std::uint8_t>(kind | 0x80)),
              OperandKindToTokenSet(static_cast<std::uint8_t>(kind)))
        << kind;
  }
  EXPECT_EQ(OperandKindToTokenSet(0x89), OperandSetOf({2, 3, 4, 5, 6, 7, 8}));
  for (const int kind : {0, 42, 100, 127}) {
    EXPECT_EQ(OperandKindToTokenSet(static_cast<std::uint8_t>(kind)), OperandSetOf({0})) << kind;
  }
}

TEST(OperandKinds, OnlyTheKindWithoutOperandAcceptsClassZero) {
  for (int kind = 1; kind <= asmdefs::LastOperandKind; ++kind) {
    const auto set = OperandKindToTokenSet(static_cast<std::uint8_t>(kind));
    EXPECT_NE(set, 0u) << kind;
    EXPECT_EQ(set & 1u, 0u) << kind;
  }
}

TEST(OperandKinds, RegisterKindsAcceptRegistersOnly) {
  const auto registers = OperandSetOf({10, 11, 17});
  for (int kind = 16; kind <= 25; ++kind) {
    const auto set = OperandKindToTokenSet(static_cast<std::uint8_t>(kind));
    EXPECT_EQ(set & ~registers, 0u) << kind;
    EXPECT_NE(set & OperandSetOf({11}), 0u) << kind;  // an upper register always fits
  }
  EXPECT_EQ(OperandKindToTokenSet(32), asmdefs::OperandSetRange(1, 27));
}

}  // namespace
