/*
 * Tests the keyword table in two states. The stored rows from StoredKeyWords have empty operand
 * sets, while KeyWords() after InitKeyWordUnit has sets filled in from each row's operand kinds.
 * Checks on the stored rows cover their layout in contiguous token-class groups, the spelling of
 * names, how directives and functions are numbered, the order of instructions, sizes and cycles,
 * and how often each operand kind is used. The StartedKeyWords fixture calls InitKeyWordUnit
 * before each test and DoneKeyWordUnit after it. Its tests check the built operand sets against
 * the kinds, sample rows and what each directive takes in, and they read OpcodeCoreTable, which is
 * indexed by a row's Code.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asmdefs/keyword_table.h"
#include "asmdefs/keyword_unit.h"
#include "asmdefs/opcode_core_table.h"
#include "asmdefs/operand_kinds.h"

namespace {

using asmdefs::KeyWordCount;
using asmdefs::OperandSetOf;
using asmdefs::OperandSetRange;
using asmdefs::TKeyWord;
using asmdefs::TTokenClass;

// These are the stored rows, whose operand sets stay empty; KeyWords() gives the rows with sets
// filled in.
const auto& Rows() { return asmdefs::StoredKeyWords(); }

struct Group {
  std::size_t first;
  std::size_t last;
  TTokenClass token_class;
};

// The ranges must be contiguous from 0: directives are 42 rows, instructions 130 (68 to 197), and
// registers 32 (198 to 229), so KeyWordCount must be 230.
constexpr Group kGroups[] = {
    {0, 41, TTokenClass::tcDirective},      {42, 63, TTokenClass::tcFunction},
    {64, 64, TTokenClass::tcLocationCounter}, {65, 67, TTokenClass::tcIndex},
    {68, 197, TTokenClass::tcInstruction},  {198, 213, TTokenClass::tcLowRegister},
    {214, 229, TTokenClass::tcHighRegister},
};

bool IsInstruction(const TKeyWord& row) { return row.TokenClass == TTokenClass::tcInstruction; }

// Trailing zero kinds are dropped but one entry is always kept, so a row without operands gives
// {0} and kinds 21, 30, 0 give {21, 30}.
std::vector<std::uint8_t> KindsOf(const TKeyWord& row) {
  std::vector<std::uint8_t> kinds{row.OpKind1, row.OpKind2, row.OpKind3};
  while (kinds.size() > 1 && kinds.back() == 0) kinds.pop_back();
  return kinds;
}

// The rows of one name, in table order.
std::vector<const TKeyWord*> RowsNamed(std::string_view name) {
  std::vector<const TKeyWord*> found;
  for (const auto& row : Rows()) {
    if (row.Name == name) found.push_back(&row);
  }
  return found;
}

// When several rows match, EXPECT only records a failure and the first row is still returned.
const TKeyWord& OnlyRow(std::string_view name) {
  const auto found = RowsNamed(name);
  EXPECT_EQ(found.size(), 1u) << name;
  return *found.front();
}

TEST(KeyWords, GroupsFollowOneAnotherWithTheirClasses) {
  std::size_t next = 0;
  for (const auto& group : kGroups) {
    // Each group must start right where the previous one ended.
    EXPECT_EQ(group.first, next);
    for (std::size_t i = group.first; i <= group.last; ++i) {
      EXPECT_EQ(Rows()[i].TokenClass, group.token_class) << "row " << i << " " << Rows()[i].Name;
    }
    next = group.last + 1;
  }
  EXPECT_EQ(next, KeyWordCount);
}

TEST(KeyWords, NamesAreUpperCaseWithoutBlanks) {
  for (const auto& row : Rows()) {
    ASSERT_FALSE(row.Name.empty());
    for (const char c : row.Name) {
      // The '.' is allowed so directive names such as ".EQU" pass.
      EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.') << row.Name;
    }
  }
}

TEST(KeyWords, DirectivesAreNumberedZeroTo35WithoutGaps) {
  std::set<int> numbers;
  int previous = 0;
  // The 42 directive rows carry only 36 distinct codes, so some codes repeat, and the codes must
  // never decrease in table order.
  for (std::size_t i = 0; i <= 41; ++i) {
    const auto& row = Rows()[i];
    EXPECT_EQ(row.Name.front(), '.') << row.Name;
    EXPECT_GE(row.Code, previous) << row.Name;
    previous = row.Code;
    numbers.insert(row.Code);
  }
  EXPECT_EQ(numbers.size(), 36u);
  EXPECT_EQ(*numbers.rbegin(), 35);
}

TEST(KeyWords, SegmentDirectivesHaveARowWithoutAndOneWithAnOperand) {
  std::map<std::string_view, int> name_counts;
  // Counting names among the directives alone shows exactly three of them occurring twice.
  for (std::size_t i = 0; i <= 41; ++i) ++name_counts[Rows()[i].Name];
  std::set<std::string_view> twice;
  for (const auto& [name, count] : name_counts) {
    if (count > 1) twice.insert(name);
  }
  EXPECT_EQ(twice, (std::set<std::string_view>{".CSEG", ".DSEG", ".ESEG"}));
  for (const auto name : twice) {
    const auto rows = RowsNamed(name);
    ASSERT_EQ(rows.size(), 2u);
    // The first row takes no operand and the second takes kind 7, and both share one code.
    EXPECT_EQ(KindsOf(*rows[0]), std::vector<std::uint8_t>{0});
    EXPECT_EQ(KindsOf(*rows[1]), std::vector<std::uint8_t>{7});
    EXPECT_EQ(rows[0]->Code, rows[1]->Code);
  }
}

TEST(KeyWords, FunctionNumbersRunToEighteenLeavingOutFour) {
  std::set<int> numbers;
  // There are 22 function rows but only 18 values (0 to 18 without 4), so several rows share a
  // number.
  for (std::size_t i = 42; i <= 63; ++i) numbers.insert(Rows()[i].Code);
  std::set<int> expected;
  for (int n = 0; n <= 18; ++n) {
    if (n != 4) expected.insert(n);
  }
  EXPECT_EQ(numbers, expected);
}

TEST(KeyWords, OnlyDirectivesAndInstructionsHaveOperandsOrTimings) {
  for (const auto& row : Rows()) {
    // Only directives and instructions may have kinds other than {0}, and only .RBIT and .IBIT use
    // a third operand.
    const bool takes_operands =
        row.TokenClass == TTokenClass::tcDirective || row.TokenClass == TTokenClass::tcInstruction;
    if (!takes_operands) {
      EXPECT_EQ(KindsOf(row), std::vector<std::uint8_t>{0}) << row.Name;
    }
    for (const auto kind : KindsOf(row)) EXPECT_LE(kind, asmdefs::LastOperandKind) << row.Name;
    if (row.OpKind3 != 0) {
      EXPECT_TRUE(row.Name == ".RBIT" || row.Name == ".IBIT") << row.Name;
    }
    if (!IsInstruction(row)) {
      EXPECT_EQ(row.Cycles, 0) << row.Name;
      EXPECT_EQ(row.Size, 0) << row.Name;
    }
  }
  // Row 64 is the single location-counter row.
  EXPECT_EQ(Rows()[64].Name, "PC");
  EXPECT_EQ(Rows()[64].Code, 0);
}

TEST(KeyWords, RegistersAreNamedByTheirNumbers) {
  for (std::size_t i = 198; i < KeyWordCount; ++i) {
    const auto& row = Rows()[i];
    // Row i is register i - 198, named R0 to R31.
    EXPECT_EQ(row.Code, i - 198);
    EXPECT_EQ(row.Name, "R" + std::to_string(row.Code));
  }
}

TEST(KeyWords, InstructionsStandInNameOrder) {
  // Equal neighbours are allowed, so the rows of one mnemonic stand together.
  for (std::size_t i = 69; i <= 197; ++i) {
    EXPECT_LE(Rows()[i - 1].Name, Rows()[i].Name) << "row " << i;
  }
}

TEST(KeyWords, MnemonicsWithSeveralRowsKeepTheirOperandFormOrder) {
  using Kinds = std::vector<std::uint8_t>;
  const std::map<std::string_view, std::vector<Kinds>> forms = {
      {"ELPM", {{0}, {21, 30}, {21, 28}}}, {"LPM", {{0}, {21, 30}, {21, 28}}},
      {"LD", {{21, 30}, {21, 28}, {21, 27}}}, {"ST", {{30, 21}, {28, 21}, {27, 21}}},
      {"BLD", {{21, 5}, {39}}}, {"BST", {{21, 5}, {39}}}, {"SBRC", {{21, 5}, {39}}}, {"SBRS", {{21, 5}, {39}}},
      {"CBI", {{14, 5}, {40}}}, {"SBI", {{14, 5}, {40}}}, {"SBIC", {{14, 5}, {40}}}, {"SBIS", {{14, 5}, {40}}},
  };
  std::map<std::string_view, std::vector<Kinds>> found;
  for (const auto& row : Rows()) {
    if (IsInstruction(row)) found[row.Name].push_back(KindsOf(row));
  }
  // Of the 130 instruction rows, four mnemonics take three rows each (8 extra) and eight take two
  // (8 extra), which leaves 114 distinct names.
  EXPECT_EQ(found.size(), 130u - 4 * 2 - 8 * 1);  // four mnemonics with three rows, eight with two
  for (const auto& [name, kinds] : found) {
    if (kinds.size() > 1) {
      ASSERT_TRUE(forms.contains(name)) << name;
      EXPECT_EQ(kinds, forms.at(name)) << name;
    }
  }
}

TEST(KeyWords, InstructionSizesAndCycles) {
  std::set<std::string_view> long_ones;
  std::map<int, int> by_cycles;
  for (const auto& row : Rows()) {
    if (!IsInstruction(row)) continue;
    EXPECT_TRUE(row.Size == 2 || row.Size == 4) << row.Name;
    if (row.Size == 4) long_ones.insert(row.Name);
    ++by_cycles[row.Cycles];
  }
  EXPECT_EQ(long_ones, (std::set<std::string_view>{"CALL", "JMP", "LDS", "STS"}));
  // The counts add up to 93 + 24 + 10 + 3 = 130, one for each instruction row.
  EXPECT_EQ(by_cycles, (std::map<int, int>{{1, 93}, {2, 24}, {3, 10}, {4, 3}}));
  // The table's own counts where they differ from the instruction set's.
  EXPECT_EQ(OnlyRow("MOVW").Cycles, 2);
  EXPECT_EQ(RowsNamed("CBI").front()->Cycles, 1);
  EXPECT_EQ(RowsNamed("SBI").front()->Cycles, 1);
  EXPECT_EQ(OnlyRow("CALL").Cycles, 3);
}

TEST(KeyWords, RowsOfOneNameDifferInTheirOperandKinds) {
  std::set<std::pair<std::string_view, std::vector<std::uint8_t>>> seen;
  for (const auto& row : Rows()) {
    // insert returns false in .second when a name and its kinds have already been seen.
    EXPECT_TRUE(seen.insert({row.Name, KindsOf(row)}).second) << row.Name;
  }
}

// How many keyword operands carry each kind, as the table of kinds lists
// its users: a kind given to the wrong operand changes these counts.
TEST(KeyWords, EveryOperandKindHasTheUsersItLists) {
  const std::map<int, int> expected = {
      {1, 20}, {2, 2},  {3, 2},  {4, 2},  {5, 12}, {6, 2},  {7, 13}, {8, 2},  {9, 7},  {10, 1}, {11, 1},
      {12, 1}, {13, 2}, {14, 5}, {15, 2}, {16, 4}, {17, 4}, {18, 1}, {19, 10}, {20, 12}, {21, 43}, {22, 4},
      {23, 2}, {24, 1}, {25, 1}, {26, 1}, {27, 2}, {28, 4}, {29, 2}, {30, 4}, {31, 1}, {32, 1}, {33, 1},
      {34, 1}, {35, 1}, {36, 1}, {37, 1}, {38, 1}, {39, 4}, {40, 4}, {41, 2},
  };
  std::map<int, int> found;
  for (const auto& row : Rows()) {
    // Zero kinds mean "no operand" and are not counted.
    for (const int kind : {row.OpKind1, row.OpKind2, row.OpKind3}) {
      if (kind != 0) ++found[kind];
    }
  }
  EXPECT_EQ(found, expected);
}

TEST(KeyWords, IndexOffsetsTurnTheZFormsIntoTheXAndYForms) {
  const auto& x = OnlyRow("X");
  const auto& y = OnlyRow("Y");
  EXPECT_EQ(OnlyRow("Z").Code, 0);
  const TKeyWord* load_z = nullptr;
  const TKeyWord* store_z = nullptr;
  for (const auto* row : RowsNamed("LD")) {
    if (KindsOf(*row) == std::vector<std::uint8_t>{21, 30}) load_z = row;
  }
  for (const auto* row : RowsNamed("ST")) {
    if (KindsOf(*row) == std::vector<std::uint8_t>{30, 21}) store_z = row;
  }
  ASSERT_NE(load_z, nullptr);
  ASSERT_NE(store_z, nullptr);
  // The Z forms of LD Rd and ST Rd plus X's or Y's code must give the X and Y opcode words, so the
  // index rows carry offsets rather than opcodes.
  EXPECT_EQ(load_z->Code + x.Code, 0x900C);
  EXPECT_EQ(load_z->Code + y.Code, 0x8008);
  EXPECT_EQ(store_z->Code + x.Code, 0x920C);
  EXPECT_EQ(store_z->Code + y.Code, 0x8208);
}

TEST(KeyWords, StoredRowsHaveEmptyOperandSetsUntilStartUp) {
  for (const auto& row : Rows()) {
    // ORing all three sets shows that every one of them is zero.
    EXPECT_EQ(row.OpSet1 | row.OpSet2 | row.OpSet3, 0u) << row.Name;
  }
  // Before InitKeyWordUnit the started rows are empty too, at least in row 0.
  EXPECT_EQ(asmdefs::KeyWords()[0].OpSet1, 0u);
}

class StartedKeyWords : public ::testing::Test {
 protected:
  void SetUp() override { asmdefs::InitKeyWordUnit(); }
  void TearDown() override { asmdefs::DoneKeyWordUnit(); }
};

TEST_F(StartedKeyWords, OperandSetsComeFromTheKinds) {
  const auto& rows = asmdefs::KeyWords();
  for (std::size_t i = 0; i < KeyWordCount; ++i) {
    const auto& row = rows[i];
    const auto& stored = Rows()[i];
    EXPECT_EQ(row.Name, stored.Name);
    EXPECT_EQ(row.Code, stored.Code);
    // Kind 0 also maps to a non-empty set (the no-operand set), which is why every set must be
    // non-zero below.
    EXPECT_EQ(row.OpSet1, asmdefs::OperandKindToTokenSet(row.OpKind1)) << row.Name;
    EXPECT_EQ(row.OpSet2, asmdefs::OperandKindToTokenSet(row.OpKind2)) << row.Name;
    EXPECT_EQ(row.OpSet3, asmdefs::OperandKindToTokenSet(row.OpKind3)) << row.Name;
    EXPECT_NE(row.OpSet1, 0u);
    EXPECT_NE(row.OpSet2, 0u);
    EXPECT_NE(row.OpSet3, 0u);
  }
}

TEST_F(StartedKeyWords, OperandSetsOfSampleRows) {
  struct Sample {
    std::size_t row;
    asmdefs::TOperandSet sets[3];
  };
  const auto none = OperandSetOf({0});
  const auto registers = OperandSetOf({10, 11});
  // For a name with several rows the first is taken; an absent name gives KeyWordCount, which
  // ASSERT_LT catches.
  auto row_of = [](std::string_view name) {
    for (std::size_t i = 0; i < KeyWordCount; ++i) {
      if (Rows()[i].Name == name) return i;
    }
    return KeyWordCount;
  };
  const Sample samples[] = {
      {row_of("NOP"), {none, none, none}},
      {row_of("ADC"), {registers, registers, none}},
      {row_of(".IFDEF"), {OperandSetRange(1, 27), none, none}},
      {row_of(".RBIT"), {OperandSetOf({1}), registers, OperandSetOf({2, 4, 5})}},
  };
  for (const auto& sample : samples) {
    ASSERT_LT(sample.row, KeyWordCount);
    const auto& row = asmdefs::KeyWords()[sample.row];
    EXPECT_EQ(row.OpSet1, sample.sets[0]) << row.Name;
    EXPECT_EQ(row.OpSet2, sample.sets[1]) << row.Name;
    EXPECT_EQ(row.OpSet3, sample.sets[2]) << row.Name;
  }
}

// What each directive takes in, by what the directive does: a directive that
// names something accepts a new symbol, ".DEVICE" a device name, the file
// directives a text, ".DB" texts and characters, ".DW" characters but no
// texts, the others values; "(.RBIT|.IBIT) name, place, bit" take a register
// or an I/O address as the place.
TEST_F(StartedKeyWords, DirectiveOperandsAcceptWhatTheirDirectivesTakeIn) {
  using enum TTokenClass;
  const struct {
    std::string_view name;
    int operand;  // 1 to 3
    std::vector<TTokenClass> accepted;
    std::vector<TTokenClass> refused;
  } cases[] = {
      {".EQU", 1, {tcNewSymbol}, {tcExpression}},
      {".DEF", 1, {tcNewSymbol}, {tcExpression}},
      {".SET", 1, {tcNewSymbol, tcSetSymbol}, {tcEquSymbol}},
      {".MACRO", 1, {tcNewSymbol}, {tcMacro}},
      {".SECT", 1, {tcNewSymbol}, {}},
      {".UNIT", 1, {tcNewSymbol}, {}},
      {".RBIT", 1, {tcNewSymbol}, {}},
      {".RBIT", 2, {tcLowRegister, tcHighRegister}, {tcExpression}},
      {".RBIT", 3, {tcExpression}, {tcLowRegister}},
      {".IBIT", 1, {tcNewSymbol}, {}},
      {".IBIT", 2, {tcExpression, tcEquSymbol}, {tcLowRegister, tcHighRegister}},
      {".IBIT", 3, {tcExpression}, {tcLowRegister}},
      {".DEVICE", 1, {tcDeviceName}, {tcExpression}},
      {".INCLUDE", 1, {tcText}, {tcExpression}},
      {".MAIN", 1, {tcText}, {tcExpression}},
      {".DB", 1, {tcExpression, tcCharacter, tcText}, {tcLowRegister}},
      {".DW", 1, {tcExpression, tcCharacter, tcCodeLabel}, {tcText}},
      {".ORG", 1, {tcExpression, tcEquSymbol}, {tcText, tcNewSymbol}},
      {".BYTE", 1, {tcExpression}, {tcText}},
      {".EXPORT", 1, {tcNewSymbol, tcCodeLabel, tcLowRegister, tcHighRegister, tcRegisterBit, tcIoBit}, {tcText}},
      {".IFDEF", 1, {tcNewSymbol, tcEquSymbol, tcCodeLabel, tcMacro}, {tcNoOperand, tcOperator}},
  };
  for (const auto& c : cases) {
    const auto rows = RowsNamed(c.name);
    ASSERT_EQ(rows.size(), 1u) << c.name;
    // The pointer's distance from the stored table's start is the row index, used to pick the same
    // row in the started table.
    const auto& row = asmdefs::KeyWords()[static_cast<std::size_t>(rows.front() - Rows().data())];
    // Operand 1 reads OpSet1, 2 reads OpSet2, and any other value reads OpSet3.
    const asmdefs::TOperandSet set = c.operand == 1 ? row.OpSet1 : c.operand == 2 ? row.OpSet2 : row.OpSet3;
    for (const auto token_class : c.accepted) {
      EXPECT_TRUE(asmdefs::Contains(set, token_class)) << c.name << " " << c.operand << " " << int(token_class);
    }
    for (const auto token_class : c.refused) {
      EXPECT_FALSE(asmdefs::Contains(set, token_class)) << c.name << " " << c.operand << " " << int(token_class);
    }
  }
}

TEST_F(StartedKeyWords, CoreClassesOfInstructionsThatOnlySomeCoresHave) {
  // The table is indexed by opcode word, so a row's Code selects its entry.
  const auto& table = asmdefs::OpcodeCoreTable();
  for (const auto* row : RowsNamed("LPM")) {
    // Only the LPM form without operands is limited to classes 1 to 5.
    if (KindsOf(*row) == std::vector<std::uint8_t>{0}) {
      EXPECT_EQ(table[row->Code], asmdefs::CoreClasses1To5);
    }
  }
  // The extended forms are not told apart: valid on every class.
  for (const auto name : {"ELPM", "EIJMP", "EICALL"}) {
    for (const auto* row : RowsNamed(name)) EXPECT_EQ(table[row->Code], asmdefs::CoreClasses0To5) << name;
  }
  for (const auto name : {"MUL", "MULS", "MULSU", "FMUL", "FMULS", "FMULSU", "CALL", "JMP"}) {
    EXPECT_EQ(table[OnlyRow(name).Code], asmdefs::CoreClasses4To5) << name;
  }
  const auto& x = OnlyRow("X");
  for (const auto* row : RowsNamed("LD")) {
    if (KindsOf(*row) == std::vector<std::uint8_t>{21, 30}) {
      EXPECT_EQ(table[row->Code], asmdefs::CoreClasses0To5);  // LD Rd, Z
      // The X form's word is the Z form's code plus X's offset, as checked in
      // IndexOffsetsTurnTheZFormsIntoTheXAndYForms.
      EXPECT_EQ(table[row->Code + x.Code], asmdefs::CoreClasses2To5);  // LD Rd, X
    }
  }
}

}  // namespace
