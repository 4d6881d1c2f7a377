// The I/O definition loader on any bytes: no crash, no sanitizer report,
// blocks that the input holds (a last record cut short may be filled up to
// its end) and groups that point into the records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "asmdefs/info_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using asmdefs::TInfoIO;
  TInfoIO info;
  info.LoadFromBytes(std::span(data, size));
  const auto& records = info.Records();
  const std::size_t after_header = size > TInfoIO::HeaderSize ? size - TInfoIO::HeaderSize : 0;
  if (records.size() * TInfoIO::RecordSize >= after_header + TInfoIO::RecordSize) std::abort();
  if (records.size() * TInfoIO::RecordSize > static_cast<std::size_t>(std::max(info.Header()[2], 0))) std::abort();
  if (!info.Pool().empty() && (TInfoIO::HeaderSize + records.size() * TInfoIO::RecordSize + info.Pool().size() > size ||
                               info.Pool().size() > static_cast<std::size_t>(info.Header()[3]))) {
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
