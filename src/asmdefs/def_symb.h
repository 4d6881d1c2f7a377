#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace platform {
class ByteInput;
}

namespace asmdefs {

// One 88-byte record of the device definition file as held in memory: the
// bytes as read, except the byte count and byte offset, which loading turns
// into a count and an index of 32-bit items.
struct TDefSymbRecord {
  std::array<std::uint8_t, 36> Leading{};  // not interpreted
  std::int32_t ItemCount = 0;              // byte count div 4
  std::int32_t ItemIndex = 0;              // (byte offset - record 0's byte offset) div 4
  std::array<std::uint8_t, 44> Trailing{};  // not interpreted
};

// The device definition file "library/Korvel.def" beside the program:
//   count N, magic, pool size P, reserved   (four little-endian int32)
//   N records of 88 bytes, the items block (S = sum of the records' byte
//   counts), the pool block of P bytes, the trailer 0xFFA5FFFD.
// Loading never fails visibly: what could be loaded is held, and Valid says
// whether the file was whole and well formed. Each block is loaded only when
// the file still holds all of it, so no header can make the loader allocate
// or read beyond the file; a block that does not fit ends the load there,
// not valid, keeping the blocks before it.
class TDefSymb {
 public:
  static constexpr std::int32_t FileMagic = 0x005A0002;
  static constexpr std::uint32_t FileTrailer = 0xFFA5FFFD;
  static constexpr std::size_t RecordSize = 88;

  // Every field at its default, as when there is no file.
  TDefSymb() = default;

  // Loads the file beside the program; what the system's start-up uses.
  static std::unique_ptr<TDefSymb> Create();
  static std::filesystem::path DefaultFileName();

  // No regular file of that name: every field at its default. A file that
  // cannot be opened: nothing loaded, not valid.
  static TDefSymb FromFile(const std::filesystem::path& file);
  // The bytes of a file.
  static TDefSymb FromBytes(std::span<const std::uint8_t> bytes);

  std::int32_t Count() const { return Count_; }
  std::int32_t Magic() const { return Magic_; }
  std::int32_t PoolSize() const { return PoolSize_; }
  std::int32_t Reserved() const { return Reserved_; }
  const std::vector<TDefSymbRecord>& Records() const { return Records_; }
  // The 32-bit items as bytes (S of them; S need not be a multiple of 4).
  const std::vector<std::uint8_t>& Items() const { return Items_; }
  const std::vector<std::uint8_t>& Pool() const { return Pool_; }
  bool Valid() const { return Valid_; }

 private:
  void Load(platform::ByteInput& input);
  void LoadBlocks(platform::ByteInput& input);
  // Reads the records and rewrites their counts and offsets; answers the sum
  // of the byte counts as stored, or -1 when one of them is negative.
  std::int64_t LoadRecords(platform::ByteInput& input, bool& whole);

  std::int32_t Count_ = 0;
  std::int32_t Magic_ = 0;
  std::int32_t PoolSize_ = 0;
  std::int32_t Reserved_ = 0;
  std::vector<TDefSymbRecord> Records_;
  std::vector<std::uint8_t> Items_;
  std::vector<std::uint8_t> Pool_;
  bool Valid_ = false;
};

}  // namespace asmdefs
