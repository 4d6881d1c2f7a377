#include "asmdefs/def_symb.h"

#include <algorithm>
#include <new>

#include "asmdefs/little_endian.h"
#include "platform/byte_input.h"
#include "platform/file_bytes.h"
#include "platform/program_file.h"

namespace asmdefs {
namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kByteCountAt = 36;
constexpr std::size_t kByteOffsetAt = 40;

// Allocates and reads a block only when the input still holds all of it.
// `whole` turns false when the read comes up short (the file shrank or
// could not be read), the block then keeping what was read.
bool ReadBlock(platform::ByteInput& input, std::int64_t size, std::vector<std::uint8_t>& block, bool& whole) {
  if (size < 0 || static_cast<std::uint64_t>(size) > input.Remaining()) return false;
  block.assign(static_cast<std::size_t>(size), 0);
  if (input.Read(block) != block.size()) whole = false;
  return true;
}

}  // namespace

std::filesystem::path TDefSymb::DefaultFileName() { return platform::ProgramDir() / "library" / "Korvel.def"; }

std::unique_ptr<TDefSymb> TDefSymb::Create() { return std::make_unique<TDefSymb>(FromFile(DefaultFileName())); }

TDefSymb TDefSymb::FromFile(const std::filesystem::path& file) {
  TDefSymb loaded;
  if (!platform::FileExists(file)) return loaded;
  if (const auto input = platform::FileInput::Open(file)) loaded.Load(*input);
  return loaded;
}

TDefSymb TDefSymb::FromBytes(std::span<const std::uint8_t> bytes) {
  TDefSymb loaded;
  platform::MemoryInput input(bytes);
  loaded.Load(input);
  return loaded;
}

void TDefSymb::Load(platform::ByteInput& input) {
  try {
    LoadBlocks(input);
  } catch (const std::bad_alloc&) {
    Valid_ = false;  // a block the file holds but memory does not: loading ends there
  }
}

void TDefSymb::LoadBlocks(platform::ByteInput& input) {
  // A short header fills only its first bytes; the rest of it stays 0.
  std::array<std::uint8_t, kHeaderSize> header{};
  bool whole = input.Read(header) == header.size();
  Count_ = ReadInt32LE(header, 0);
  Magic_ = ReadInt32LE(header, 4);
  PoolSize_ = ReadInt32LE(header, 8);
  Reserved_ = ReadInt32LE(header, 12);
  if (Magic_ != FileMagic || !whole) return;

  // Record 0's byte offset is the base of all item indexes, so a file
  // needs at least one record.
  if (Count_ < 1 || static_cast<std::uint64_t>(Count_) * RecordSize > input.Remaining()) return;
  const std::int64_t sum = LoadRecords(input, whole);
  if (sum < 0 || !ReadBlock(input, sum, Items_, whole)) return;
  if (!ReadBlock(input, PoolSize_, Pool_, whole)) return;

  std::array<std::uint8_t, 4> trailer{};  // counts as 0 when nothing is left to read
  if (input.Read(trailer) != trailer.size()) whole = false;
  Valid_ = whole && static_cast<std::uint32_t>(ReadInt32LE(trailer, 0)) == FileTrailer;
}

std::int64_t TDefSymb::LoadRecords(platform::ByteInput& input, bool& whole) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(Count_) * RecordSize);
  if (input.Read(bytes) != bytes.size()) whole = false;
  const std::span<const std::uint8_t> all(bytes);
  const std::int64_t base = ReadInt32LE(all, kByteOffsetAt);
  std::int64_t sum = 0;
  bool negative = false;
  Records_.resize(static_cast<std::size_t>(Count_));
  for (std::size_t i = 0; i < Records_.size(); ++i) {
    const auto raw = all.subspan(i * RecordSize, RecordSize);
    auto& record = Records_[i];
    std::copy_n(raw.begin(), record.Leading.size(), record.Leading.begin());
    std::copy_n(raw.begin() + kByteOffsetAt + 4, record.Trailing.size(), record.Trailing.begin());
    const std::int32_t byte_count = ReadInt32LE(raw, kByteCountAt);
    sum += byte_count;
    negative = negative || byte_count < 0;
    // Both divisions truncate toward zero; the offset difference is taken
    // in 64 bits, so even opposite extremes give a defined index.
    record.ItemCount = byte_count / 4;
    record.ItemIndex = static_cast<std::int32_t>((ReadInt32LE(raw, kByteOffsetAt) - base) / 4);
  }
  return negative ? -1 : sum;
}

}  // namespace asmdefs
