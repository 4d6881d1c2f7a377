#include "asmdefs/info_io.h"

#include <algorithm>
#include <exception>

#include "asmdefs/little_endian.h"
#include "platform/file_bytes.h"
#include "platform/program_file.h"

namespace asmdefs {

std::filesystem::path TInfoIO::DefaultFileName() { return platform::ProgramDir() / "library" / "Korvel.iod"; }

bool TInfoIO::LoadFromFile(const std::filesystem::path& FileName) {
  const auto file = FileName.empty() ? DefaultFileName() : FileName;
  if (!platform::FileExists(file)) return true;
  std::vector<std::uint8_t> bytes;
  try {
    bytes = platform::ReadWholeFile(file);
  } catch (const std::exception&) {
    return false;  // cannot be opened or read, or more than memory holds
  }
  LoadFromBytes(bytes);
  return true;
}

void TInfoIO::LoadFromBytes(std::span<const std::uint8_t> bytes) {
  FillHeader(bytes);
  if (bytes.size() < 4 || Header_[0] != FileMagic || !BlocksFit(bytes.size())) return;
  const auto record_bytes = bytes.subspan(HeaderSize, static_cast<std::size_t>(Header_[2]));
  Records_.assign(record_bytes.size() / RecordSize, TInfoIORecord{});
  for (std::size_t i = 0; i < Records_.size(); ++i) {
    const auto raw = record_bytes.subspan(i * RecordSize, RecordSize);
    Records_[i].NameOfs = ReadInt32LE(raw, 0);
    std::copy(raw.begin() + 4, raw.end(), Records_[i].Data.begin());
  }
  const auto pool = bytes.subspan(HeaderSize + record_bytes.size(), static_cast<std::size_t>(Header_[3]));
  Pool_.assign(pool.begin(), pool.end());
  BuildGroups();
}

// Up to 28 bytes go into the header; a shorter file replaces only its first
// bytes and leaves the rest of the header as it was.
void TInfoIO::FillHeader(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, HeaderSize> image{};
  for (std::size_t w = 0; w < Header_.size(); ++w) WriteInt32LE(image, 4 * w, Header_[w]);
  std::copy_n(bytes.begin(), std::min(bytes.size(), HeaderSize), image.begin());
  for (std::size_t w = 0; w < Header_.size(); ++w) Header_[w] = ReadInt32LE(image, 4 * w);
}

bool TInfoIO::BlocksFit(std::size_t file_length) const {
  const std::int64_t records = Header_[2];
  const std::int64_t pool = Header_[3];
  if (records < 0 || records % static_cast<std::int64_t>(RecordSize) != 0 || pool < 0) return false;
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(HeaderSize) + records + pool) <= file_length;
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
