#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace platform {
class ByteInput;
}

namespace asmdefs {

// One 88-byte record of the I/O definition file.
struct TInfoIORecord {
  std::int32_t NameOfs = 0;  // where the record's name stands in the pool
  std::array<std::uint8_t, 84> Data{};  // not interpreted
};

// Consecutive records that share one name offset.
struct TInfoIOGroup {
  std::string Name;  // as stored in the pool: at most 255 bytes
  std::int32_t NameOfs = 0;
  std::int32_t FirstIndex = 0;  // the group's first record; it runs to the next group's first
};

// The I/O definition file "library/Korvel.iod" beside the program:
//   seven little-endian int32 header words: magic 0x55AA0003, reserved,
//   record block size R (a whole multiple of 88), pool size P, three reserved;
//   R / 88 records of 88 bytes; a pool of P bytes of length-prefixed strings.
// A file shorter than 28 + R + P keeps what it has: the records it holds (a
// last one cut short filled up with zeros) and the pool bytes after a whole
// record block; nothing is allocated or read beyond the file, so no header
// can make the loader allocate without bound. A file whose R or P is
// negative, or R no multiple of 88, has no sizes to go by: like a file with a
// wrong magic it fills only the header.
class TInfoIO {
 public:
  static constexpr std::int32_t FileMagic = 0x55AA0003;
  static constexpr std::size_t HeaderSize = 28;
  static constexpr std::size_t RecordSize = 88;

  // Empty; does not load.
  TInfoIO() = default;

  static std::filesystem::path DefaultFileName();

  // Loads the named file; an empty name stands for the file beside the
  // program. No regular file of that name: nothing changes. Answers false,
  // nothing changed, when the file exists but cannot be opened (or is no
  // longer a regular file when opened) or read in full.
  bool LoadFromFile(const std::filesystem::path& FileName = {});
  // Loads the bytes of a file.
  void LoadFromBytes(std::span<const std::uint8_t> bytes);

  // Rebuilds Groups from Records: a new group wherever the name offset
  // changes, so a name that comes back after others opens another group.
  void BuildGroups();
  // The length-prefixed string at that pool offset; empty when the offset or
  // the string's end lies outside the pool.
  std::string GetPoolString(std::int32_t Offset) const;

  const std::vector<TInfoIORecord>& Records() const { return Records_; }
  const std::array<std::int32_t, 7>& Header() const { return Header_; }
  const std::vector<TInfoIOGroup>& Groups() const { return Groups_; }
  const std::vector<std::uint8_t>& Pool() const { return Pool_; }

 private:
  // Answers false when a read came up short of what the input held.
  bool Load(platform::ByteInput& input);
  void FillHeader(std::span<const std::uint8_t> bytes);
  bool SizesUsable() const;
  void LoadRecords(platform::ByteInput& input, bool& whole);
  void LoadPool(platform::ByteInput& input, bool& whole);

  std::vector<TInfoIORecord> Records_;
  std::array<std::int32_t, 7> Header_{};
  std::vector<TInfoIOGroup> Groups_;
  std::vector<std::uint8_t> Pool_;
};

}  // namespace asmdefs
