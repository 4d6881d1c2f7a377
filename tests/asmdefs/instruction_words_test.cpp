// The instruction rows against the lines of an independent assembler that
// make the same instructions with every operand field zero
// (tests/data/asmdefs/instruction_words.txt): the base opcode words, and the
// operands as that assembler writes them against the rows' operand sets.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "asmdefs/keyword_table.h"
#include "asmdefs/keyword_unit.h"
#include "support/temp_dir.h"

namespace {

struct AssembledLine {
  std::string source;
  unsigned word;
};

std::vector<AssembledLine> ReadAssembledLines() {
  std::ifstream in(testsupport::TestDataDir() / "asmdefs" / "instruction_words.txt");
  std::vector<AssembledLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    lines.push_back({line.substr(0, tab), static_cast<unsigned>(std::stoul(line.substr(tab + 1), nullptr, 16))});
  }
  return lines;
}

TEST(InstructionWords, EveryBaseOpcodeIsTheAssemblersWord) {
  const auto lines = ReadAssembledLines();
  ASSERT_EQ(lines.size(), 130u);
  const auto& rows = asmdefs::StoredKeyWords();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& row = rows[68 + i];
    const auto mnemonic = lines[i].source.substr(0, lines[i].source.find(' '));
    ASSERT_EQ(row.Name, mnemonic) << "row " << 68 + i;
    EXPECT_EQ(row.Code, lines[i].word) << lines[i].source;
  }
}

using asmdefs::TTokenClass;

std::vector<std::string> OperandsOf(const std::string& source) {
  std::vector<std::string> operands;
  const auto blank = source.find(' ');
  if (blank == std::string::npos) return operands;
  std::istringstream rest(source.substr(blank + 1));
  for (std::string operand; std::getline(rest >> std::ws, operand, ',');) operands.push_back(operand);
  return operands;
}

bool IsIndexLetter(char c) { return c == 'X' || c == 'Y' || c == 'Z'; }

// The token class of an operand as the assembler's line writes it.
TTokenClass ClassOf(std::string_view operand) {
  using enum TTokenClass;
  if (operand.size() == 1 && IsIndexLetter(operand[0])) return tcIndex;
  if (operand.size() == 2 && IsIndexLetter(operand[0]) && operand[1] == '+') return tcIndexPostIncrement;
  if (operand.size() == 2 && operand[0] == '-' && IsIndexLetter(operand[1])) return tcIndexPreDecrement;
  if (operand.size() > 2 && IsIndexLetter(operand[0]) && operand[1] == '+') return tcIndexDisplacement;
  if (operand.front() == 'r') return std::stoi(std::string(operand.substr(1))) < 16 ? tcLowRegister : tcHighRegister;
  return tcExpression;  // a number, or ".+0" for a branch target
}

asmdefs::TOperandSet SetOf(TTokenClass token_class) { return asmdefs::OperandSetOf({static_cast<int>(token_class)}); }

bool IsIndexClass(TTokenClass c) {
  return c == TTokenClass::tcIndex || c == TTokenClass::tcIndexPostIncrement || c == TTokenClass::tcIndexPreDecrement ||
         c == TTokenClass::tcIndexDisplacement;
}

class StartedTables : public ::testing::Test {
 protected:
  void SetUp() override { asmdefs::InitKeyWordUnit(); }
  void TearDown() override { asmdefs::DoneKeyWordUnit(); }
};

// Every operand of the assembler's line is of a class its row accepts; an
// index operand accepts its own form of index and no other, so operand kinds
// given to the wrong row or position show here.
TEST_F(StartedTables, EveryOperandAsTheAssemblerWritesItIsAccepted) {
  const auto lines = ReadAssembledLines();
  ASSERT_EQ(lines.size(), 130u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& row = asmdefs::KeyWords()[68 + i];
    const auto& source = lines[i].source;
    const auto operands = OperandsOf(source);
    const std::array<asmdefs::TOperandSet, 3> sets = {row.OpSet1, row.OpSet2, row.OpSet3};
    std::size_t count = 0;
    for (const int kind : {row.OpKind1, row.OpKind2, row.OpKind3}) count += kind != 0 ? 1 : 0;
    if (count == 1 && operands.size() == 2) {
      // A register or an I/O address and its bit, named by one symbol.
      const auto first = ClassOf(operands[0]);
      const bool on_register = first == TTokenClass::tcLowRegister || first == TTokenClass::tcHighRegister;
      EXPECT_EQ(row.OpSet1, SetOf(on_register ? TTokenClass::tcRegisterBit : TTokenClass::tcIoBit)) << source;
      continue;
    }
    ASSERT_EQ(count, operands.size()) << source;
    for (std::size_t k = 0; k < sets.size(); ++k) {
      if (k >= count) {
        EXPECT_EQ(sets[k], SetOf(TTokenClass::tcNoOperand)) << source << " operand " << k + 1;
        continue;
      }
      const auto token_class = ClassOf(operands[k]);
      EXPECT_TRUE(asmdefs::Contains(sets[k], token_class)) << source << " operand " << k + 1;
      if (IsIndexClass(token_class)) {
        EXPECT_EQ(sets[k], SetOf(token_class)) << source << " operand " << k + 1;
      }
    }
  }
}

}  // namespace
