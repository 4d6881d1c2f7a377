/*
 * Checks the opcode core table that InitKeyWordUnit fills and DoneKeyWordUnit clears, with one
 * entry for each 16-bit instruction word. Each entry is one unbroken run of class bits ending at
 * bit 5, and the tests pin how many words fall in each run and the entries of a few sample words.
 */
#include <gtest/gtest.h>

#include <map>

#include "asmdefs/keyword_unit.h"
#include "asmdefs/opcode_core_table.h"

namespace {

using namespace asmdefs;

TEST(OpcodeCoreTable, IsEmptyBeforeStartUpAndAfterShutDown) {
  // Before start-up every entry reads zero, so the table can be read outside Init and Done but is
  // empty there.
  for (const auto entry : OpcodeCoreTable()) ASSERT_EQ(entry, 0);
  InitKeyWordUnit();
  EXPECT_EQ(OpcodeCoreTable()[0], CoreClasses0To5);
  DoneKeyWordUnit();
  for (const auto entry : OpcodeCoreTable()) ASSERT_EQ(entry, 0);
}

class StartedOpcodeTable : public ::testing::Test {
 protected:
  void SetUp() override { InitKeyWordUnit(); }
  void TearDown() override { DoneKeyWordUnit(); }
};

TEST_F(StartedOpcodeTable, HoldsTheCountsOfEachCoreRange) {
  std::map<int, int> counts;
  for (const auto entry : OpcodeCoreTable()) ++counts[entry];
  // The five counts add up to 54331 + 1 + 9250 + 290 + 1664 = 65536, one entry for every 16-bit
  // word.
  EXPECT_EQ(counts, (std::map<int, int>{{CoreClasses0To5, 54331},
                                        {CoreClasses1To5, 1},
                                        {CoreClasses2To5, 9250},
                                        {CoreClasses3To5, 290},
                                        {CoreClasses4To5, 1664}}));
}

TEST_F(StartedOpcodeTable, AWordValidOnAClassIsValidOnEveryHigherOne) {
  for (const auto entry : OpcodeCoreTable()) {
    ASSERT_EQ(entry & 0xC0, 0);
    ASSERT_NE(entry, 0);
    // Set bits form one run up to bit 5.
    const unsigned lowest = entry & (0u - entry);
    // lowest keeps only the lowest set bit. For 0x38 it is 0x08, and 0x38 + 0x08 = 0x40 passes. A
    // value with a gap, such as 0x28, also gives 0x08, but 0x28 + 0x08 = 0x30 fails.
    ASSERT_EQ(entry + lowest, 0x40u) << int(entry);
  }
}

TEST_F(StartedOpcodeTable, SampleWords) {
  const std::map<unsigned, std::uint8_t> samples = {
      {0x0000, 0x3F}, {0x95C8, 0x3E}, {0x95D8, 0x3F}, {0x9598, 0x38}, {0x8000, 0x3F},
      {0x8001, 0x3C}, {0xA000, 0x3C}, {0x940F, 0x30}, {0x9C00, 0x30}, {0xFFFF, 0x3F},
  };
  // Word 0x0000 expects 0x3F, which matches the first test's CoreClasses0To5 check on entry 0.
  for (const auto& [word, entry] : samples) {
    EXPECT_EQ(OpcodeCoreTable()[word], entry) << std::hex << word;
  }
}

}  // namespace
