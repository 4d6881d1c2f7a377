// The BIN loader on any file content: a file of up to 131,071 bytes loads as
// it is and packs to 16 bytes more; a longer one is refused as too large,
// having been read no further than one byte past the limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "loader_harness.h"

namespace {

constexpr std::size_t kLargestProgram = 131071;  // what the BPR header's word count can describe
constexpr std::size_t kFrame = 16;               // header and trailer of a BPR image

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::LoaderHarness harness;
  const auto& content = harness.Take(data, size);
  auto& image = harness.files.ImageStream;
  if (harness.files.LoadBinFile()) {
    if (content.size() > kLargestProgram || !std::equal(content.begin(), content.end(), image.begin(), image.end())) {
      std::abort();
    }
    harness.files.PackImage(image);
    if (image.size() != content.size() + kFrame) std::abort();
  } else if (content.size() <= kLargestProgram || harness.messages != 1) {
    std::abort();  // only a file too large is refused, and with its message
  }
  return 0;
}
