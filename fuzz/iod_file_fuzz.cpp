// The I/O definition loader on any bytes: no crash, no sanitizer report,
// blocks that fit in the input and groups that point into the records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "asmdefs/info_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  asmdefs::TInfoIO info;
  info.LoadFromBytes(std::span(data, size));
  const auto& records = info.Records();
  if (asmdefs::TInfoIO::HeaderSize + records.size() * asmdefs::TInfoIO::RecordSize + info.Pool().size() > size &&
      !(records.empty() && info.Pool().empty())) {
    std::abort();
  }
  std::int32_t previous_first = -1;
  for (const auto& group : info.Groups()) {
    if (group.FirstIndex <= previous_first || static_cast<std::size_t>(group.FirstIndex) >= records.size()) {
      std::abort();
    }
    if (group.Name.size() > 255 || records[static_cast<std::size_t>(group.FirstIndex)].NameOfs != group.NameOfs) {
      std::abort();
    }
    previous_first = group.FirstIndex;
  }
  // Loading again over what is held must be as safe as the first time.
  info.LoadFromBytes(std::span(data, size / 2));
  return 0;
}
