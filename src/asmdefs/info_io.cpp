#include "asmdefs/info_io.h"

#include <algorithm>
#include <new>
#include <utility>

#include "asmdefs/little_endian.h"
#include "platform/byte_input.h"
#include "platform/file_bytes.h"
#include "platform/program_file.h"

namespace asmdefs {
namespace {

// Reads as much of `into` as the input still holds; `whole` turns false when
// the read comes up short of that (the file shrank or could not be read).
std::size_t ReadHeld(platform::ByteInput& input, std::span<std::uint8_t> into, bool& whole) {
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), input.Remaining()));
  const std::size_t got = input.Read(into.first(wanted));
  if (got != wanted) whole = false;
  return got;
}

}  // namespace

std::filesystem::path TInfoIO::DefaultFileName() { return platform::ProgramDir() / "library" / "Korvel.iod"; }

bool TInfoIO::LoadFromFile(const std::filesystem::path& FileName) {
  const auto file = FileName.empty() ? DefaultFileName() : FileName;
  if (!platform::FileExists(file)) return true;
  const auto input = platform::FileInput::Open(file);
  if (!input) return false;
  // Loaded aside, so that a file that cannot be read in full changes nothing.
  TInfoIO loaded = *this;
  try {
    if (!loaded.Load(*input)) return false;
  } catch (const std::bad_alloc&) {
    return false;  // a file larger than memory holds
  }
  *this = std::move(loaded);
  return true;
}

void TInfoIO::LoadFromBytes(std::span<const std::uint8_t> bytes) {
  platform::MemoryInput input(bytes);
  Load(input);
}

bool TInfoIO::Load(platform::ByteInput& input) {
  std::array<std::uint8_t, HeaderSize> header{};
  bool whole = true;
  const std::size_t got = ReadHeld(input, header, whole);
  FillHeader(std::span(header).first(got));
  if (got < 4 || Header_[0] != FileMagic || !SizesUsable()) return whole;
  LoadRecords(input, whole);
  LoadPool(input, whole);
  BuildGroups();
  return whole;
}

// Up to 28 bytes go into the header; a shorter file replaces only its first
// bytes and leaves the rest of the header as it was.
void TInfoIO::FillHeader(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, HeaderSize> image{};
  for (std::size_t w = 0; w < Header_.size(); ++w) WriteInt32LE(image, 4 * w, Header_[w]);
  std::copy_n(bytes.begin(), std::min(bytes.size(), HeaderSize), image.begin());
  for (std::size_t w = 0; w < Header_.size(); ++w) Header_[w] = ReadInt32LE(image, 4 * w);
}

bool TInfoIO::SizesUsable() const {
  return Header_[2] >= 0 && Header_[2] % static_cast<std::int32_t>(RecordSize) == 0 && Header_[3] >= 0;
}

// Only the part of the record block that the file holds is allocated and
// read; a last record cut short is filled up with zeros.
void TInfoIO::LoadRecords(platform::ByteInput& input, bool& whole) {
  const auto held = static_cast<std::size_t>(std::min(static_cast<std::uint64_t>(Header_[2]), input.Remaining()));
  const std::size_t count = (held + RecordSize - 1) / RecordSize;
  std::vector<std::uint8_t> bytes(count * RecordSize, 0);
  ReadHeld(input, std::span(bytes).first(held), whole);
  const std::span<const std::uint8_t> all(bytes);
  Records_.assign(count, TInfoIORecord{});
  for (std::size_t i = 0; i < count; ++i) {
    const auto raw = all.subspan(i * RecordSize, RecordSize);
    Records_[i].NameOfs = ReadInt32LE(raw, 0);
    std::copy(raw.begin() + 4, raw.end(), Records_[i].Data.begin());
  }
}

// The pool follows the whole record block, so a file cut within the records
// holds none of it; of the pool, only what the file holds is kept.
void TInfoIO::LoadPool(platform::ByteInput& input, bool& whole) {
  Pool_.assign(static_cast<std::size_t>(std::min(static_cast<std::uint64_t>(Header_[3]), input.Remaining())), 0);
  ReadHeld(input, Pool_, whole);
}

void TInfoIO::BuildGroups() {
  Groups_.clear();
  std::int32_t previous = -1;
  for (std::size_t i = 0; i < Records_.size(); ++i) {
    const std::int32_t offset = Records_[i].NameOfs;
    if (offset != previous) {
      Groups_.push_back({GetPoolString(offset), offset, static_cast<std::int32_t>(i)});
    }
    previous = offset;
  }
}

std::string TInfoIO::GetPoolString(std::int32_t Offset) const {
  if (Offset < 0 || static_cast<std::size_t>(Offset) >= Pool_.size()) return {};
  const std::size_t start = static_cast<std::size_t>(Offset) + 1;
  const std::size_t length = Pool_[static_cast<std::size_t>(Offset)];
  if (length > Pool_.size() - start) return {};
  return std::string(Pool_.begin() + static_cast<std::ptrdiff_t>(start),
                     Pool_.begin() + static_cast<std::ptrdiff_t>(start + length));
}

}  // namespace asmdefs
