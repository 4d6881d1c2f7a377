// The base opcode words of the instruction rows against the words that an
// independent assembler makes of the same instructions with every operand
// field zero (tests/data/asmdefs/instruction_words.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asmdefs/keyword_table.h"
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

}  // namespace
