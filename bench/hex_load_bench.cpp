// Loading and packing a HEX file of a 128 KB image, as the send flow does it.
// The file comes from QUILL_BENCH_HEX (bench/hex_load.sh makes one).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "app/image_files.h"

namespace {

void LoadAndPackHex(benchmark::State& state) {
  const char* file = std::getenv("QUILL_BENCH_HEX");
  if (file == nullptr) {
    state.SkipWithError("QUILL_BENCH_HEX names no HEX file");
    return;
  }
  auto files = std::make_unique<app::ImageFiles>();
  files->SetLoadPause(std::chrono::milliseconds(0));
  files->SetFileName(file);
  for (auto _ : state) {
    if (!files->LoadHexFile()) {
      state.SkipWithError("the HEX file did not load");
      return;
    }
    files->PackImage(files->ImageStream);
    benchmark::DoNotOptimize(files->ImageStream.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(file)));
  state.counters["image_bytes"] = static_cast<double>(files->ImageStream.size());
}
BENCHMARK(LoadAndPackHex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
