// The device definition loader on any bytes: no crash, no sanitizer report,
// and whatever it keeps agrees with the header and fits in the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "asmdefs/def_symb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto loaded = asmdefs::TDefSymb::FromBytes(std::span(data, size));
  const std::size_t kept = 16 + loaded.Records().size() * asmdefs::TDefSymb::RecordSize + loaded.Items().size() +
                           loaded.Pool().size();
  if (!loaded.Records().empty() && kept > size) std::abort();
  if (!loaded.Records().empty() && loaded.Records().size() != static_cast<std::size_t>(loaded.Count())) std::abort();
  if (!loaded.Pool().empty() && loaded.Pool().size() != static_cast<std::size_t>(loaded.PoolSize())) std::abort();
  if (loaded.Valid() && (loaded.Records().empty() || kept + 4 > size)) std::abort();
  return 0;
}
