// What building the assembler tables adds to every start of the program:
// the whole start-up step (follow sets, operand sets, names, opcode table)
// with its shut-down, and the 65,536-word opcode pass alone.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "asmdefs/keyword_unit.h"
#include "asmdefs/opcode_core_table.h"

namespace {

void KeyWordUnitStartAndShutDown(benchmark::State& state) {
  for (auto _ : state) {
    asmdefs::InitKeyWordUnit();
    benchmark::DoNotOptimize(asmdefs::OpcodeCoreTable().data());
    asmdefs::DoneKeyWordUnit();
  }
}
BENCHMARK(KeyWordUnitStartAndShutDown)->Unit(benchmark::kMicrosecond);

void OpcodeCoreTablePass(benchmark::State& state) {
  static std::array<std::uint8_t, asmdefs::OpcodeCount> table;
  for (auto _ : state) {
    asmdefs::BuildOpcodeCoreTable(table);
    benchmark::DoNotOptimize(table.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(OpcodeCoreTablePass)->Unit(benchmark::kMicrosecond);

}  // namespace
