// The BPR loader on any file content: an empty file or one of 16 to 131,087
// bytes goes out unchanged; a shorter one is no BPR image and a longer one is
// too large, each refused with its message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "loader_harness.h"

namespace {

constexpr std::size_t kFrame = 16;             // header and trailer of a BPR image
constexpr std::size_t kLargestImage = 131087;  // the largest program and its frame

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::LoaderHarness harness;
  const auto& content = harness.Take(data, size);
  const bool valid = content.empty() || (content.size() >= kFrame && content.size() <= kLargestImage);
  if (harness.files.LoadBprFile() != valid) std::abort();
  const auto& image = harness.files.ImageStream;
  if (valid && !std::equal(content.begin(), content.end(), image.begin(), image.end())) std::abort();
  if (harness.messages != (valid ? 0 : 1)) std::abort();
  return 0;
}
