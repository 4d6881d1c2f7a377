#include "app/image_files.h"

#include <algorithm>
#include <thread>

#include "bpr/bpr_image.h"
#include "config/number_text.h"
#include "platform/ascii_text.h"
#include "platform/file_bytes.h"
#include "platform/integer_text.h"
#include "platform/message_boxes.h"
#include "platform/text_lines.h"

namespace app {

using bpr::kBprFrameSize;
using bpr::kMaxBprImageSize;
using bpr::kMaxBprProgramBytes;
using bpr::TBprHeader;
using bpr::TBprTrailer;

namespace {

enum RecordType : std::int32_t {
  kData = 0x00,
  kEndOfFile = 0x01,
  kExtendedSegmentAddress = 0x02,
  kStartSegmentAddress = 0x03,
  kExtendedLinearAddress = 0x04,
  kStartLinearAddress = 0x05,
};

// The characters a record can use: start code, count, address, type, 255
// data bytes and the checksum. A longer line is held only that far.
constexpr std::size_t kLongestHexRecord = 1 + 2 + 4 + 2 + 2 * 255 + 2;

// The characters from the 1-based `position` on, at most `count` of them;
// fewer (or none) where the line is shorter.
std::string_view Field(std::string_view line, std::size_t position, std::size_t count) {
  if (position < 1 || position > line.size()) return {};
  return line.substr(position - 1, count);
}

// The k-th data byte of a record (k from 1).
std::uint8_t DataByte(std::string_view line, std::int32_t k) {
  return static_cast<std::uint8_t>(ImageFiles::HexToInt(Field(line, 8 + 2 * static_cast<std::size_t>(k), 2)));
}

// The 16-bit value that an address record carries in its data bytes.
std::uint32_t AddressRecordValue(std::string_view line, std::int32_t count) {
  std::uint32_t value = 0;
  for (std::int32_t k = 1; k <= std::min(count, 2); ++k) value = (value << 8) | DataByte(line, k);
  return value;
}

bool ChecksumMatches(std::string_view line) {
  const auto length = static_cast<std::int64_t>(line.size());
  const std::int64_t pairs = (length - 3) / 2;
  std::uint32_t sum = 0;
  for (std::int64_t i = 1; i <= pairs; ++i) {
    sum += static_cast<std::uint32_t>(ImageFiles::HexToInt(Field(line, static_cast<std::size_t>(2 * i), 2)));
  }
  const std::int32_t expected = static_cast<std::int32_t>((256 - sum % 256) % 256);
  return ImageFiles::HexToInt(Field(line, static_cast<std::size_t>(std::max<std::int64_t>(length - 1, 1)), 2)) ==
         expected;
}

// A line too short to hold a record type (":000") is taken as the empty
// data record it always was.
std::int32_t RecordTypeOf(std::string_view line) {
  const auto type = Field(line, 8, 2);
  return type.empty() ? kData : ImageFiles::HexToInt(type);
}

// Places the data records of one HEX file into the buffer, following the
// extended address records so that images over 64 KB land where they belong.
class HexRecordPlacer {
 public:
  explicit HexRecordPlacer(std::span<std::uint8_t> buffer) : buffer_(buffer) {}

  // False when the line holds data for an address beyond the buffer.
  bool Place(std::string_view line) {
    const std::int32_t address = ImageFiles::HexToInt(Field(line, 4, 4));
    const std::int32_t count = ImageFiles::HexToInt(Field(line, 2, 2));
    switch (RecordTypeOf(line)) {
      case kEndOfFile:
      case kStartSegmentAddress:
      case kStartLinearAddress:
        return true;
      case kExtendedSegmentAddress:
        base_ = AddressRecordValue(line, count) << 4;
        return true;
      case kExtendedLinearAddress:
        base_ = AddressRecordValue(line, count) << 16;
        return true;
      default:
        return StoreData(line, base_ + static_cast<std::uint64_t>(address), count);
    }
  }

  // Index of the highest byte stored, -1 when none was.
  std::int64_t Highest() const { return highest_; }

 private:
  bool StoreData(std::string_view line, std::uint64_t address, std::int32_t count) {
    for (std::int32_t k = 1; k <= count; ++k, ++address) {
      if (address >= buffer_.size()) return false;
      buffer_[address] = DataByte(line, k);
      highest_ = std::max(highest_, static_cast<std::int64_t>(address));
    }
    return true;
  }

  std::span<std::uint8_t> buffer_;
  std::uint64_t base_ = 0;
  std::int64_t highest_ = -1;
};

// Where each fuse and lock field goes in the header, in field order.
struct FuseLockSlot {
  std::uint8_t TBprHeader::*value;
  std::uint8_t TBprHeader::*flags;
  std::uint8_t flagBit;
};
constexpr FuseLockSlot kFuseLockSlots[] = {
    {&TBprHeader::FuseLo, &TBprHeader::FuseFlags, 0x01},
    {&TBprHeader::FuseHi, &TBprHeader::FuseFlags, 0x02},
    {&TBprHeader::FuseEx, &TBprHeader::FuseFlags, 0x04},
    {&TBprHeader::Lock, &TBprHeader::LockFlags, 0x01},
};

// A ticked field whose text is a number gives its low 8 bits and its flag;
// anything else leaves both at 0, silently.
void ApplyFuseLockFields(const FuseLockFields& fields, TBprHeader& header) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i].Write) continue;
    std::int32_t value = 0;
    std::int32_t code = 0;
    config::StrToNumber(fields[i].Text, value, code);
    if (code != 0) continue;
    header.*kFuseLockSlots[i].value = static_cast<std::uint8_t>(value & 0xFF);
    header.*kFuseLockSlots[i].flags |= kFuseLockSlots[i].flagBit;
  }
}

std::string ExtensionOf(std::string_view name) {
  const auto slash = name.find_last_of('/');
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return platform::AsciiUpperCase(name.substr(dot));
}

}  // namespace

ImageFileKind ImageFileKindOf(std::string_view FileName) {
  const std::string extension = ExtensionOf(FileName);
  if (extension == ".HEX") return ImageFileKind::Hex;
  if (extension == ".BIN") return ImageFileKind::Bin;
  if (extension == ".BPR") return ImageFileKind::Bpr;
  return ImageFileKind::Unknown;
}

ImageFiles::ImageFiles() = default;

std::int32_t ImageFiles::HexToInt(std::string_view Text) {
  // Fast path for the fields of a HEX line: up to eight hexadecimal digits
  // always convert. Anything else goes through the full conversion, which
  // raises the error with its exact text.
  if (!Text.empty() && Text.size() <= 8) {
    std::uint32_t value = 0;
    for (const char c : Text) {
      const int digit = platform::HexDigitValue(c);
      if (digit < 0) return platform::StrToInt("$" + std::string(Text));
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
  }
  return platform::StrToInt("$" + std::string(Text));
}

bool ImageFiles::LoadHexFile() {
  HexBuffer.fill(0);
  if (!platform::FileExists(FileName)) {
    platform::MessageBoxes::ShowMessage("Soubor " + FileName + " nenalezen");
    return false;
  }
  platform::TextLineReader reader(FileName, kLongestHexRecord);
  if (!reader.IsOpen()) throw platform::EFileStreamError("Cannot open file \"" + FileName + "\".");
  HexRecordPlacer placer(HexBuffer);
  std::string line;
  while (reader.ReadLine(line)) {
    if (!placer.Place(line)) {
      ShowTooLarge();
      return false;
    }
    if (!ChecksumMatches(line) &&
        platform::MessageBoxes::AskErrorQuestion("Chyba v kontrolním součtu, pokračovat ?") ==
            platform::MessageAnswer::No) {
      return false;
    }
  }
  const auto size = static_cast<std::size_t>(placer.Highest() + 1);
  if (size > kMaxBprProgramBytes) {
    ShowTooLarge();
    return false;
  }
  ImageStream.assign(HexBuffer.begin(), HexBuffer.begin() + static_cast<std::ptrdiff_t>(size));
  Pause();
  return true;
}

bool ImageFiles::LoadBinFile() {
  if (!platform::FileExists(FileName)) {
    platform::MessageBoxes::ShowMessage("Soubor nenalezen");
    return false;
  }
  auto bytes = ReadUpTo(kMaxBprProgramBytes);
  if (!bytes) return false;
  ImageStream = std::move(*bytes);
  Pause();
  return true;
}

bool ImageFiles::LoadBprFile() {
  ImageStream.clear();
  // Only a regular file: a pipe or a device named *.bpr would hold the
  // window (or never end) instead of failing.
  if (!platform::FileExists(FileName)) return false;
  std::optional<std::vector<std::uint8_t>> bytes;
  try {
    bytes = ReadUpTo(kMaxBprImageSize);
  } catch (const platform::EFileStreamError&) {
    return false;
  }
  if (!bytes) return false;
  if (!bytes->empty() && bytes->size() < kBprFrameSize) {
    platform::MessageBoxes::ShowMessage("Soubor " + FileName + " není platný obraz BPR");
    return false;
  }
  ImageStream = std::move(*bytes);
  return true;
}

std::optional<std::vector<std::uint8_t>> ImageFiles::ReadUpTo(std::size_t limit) const {
  // One byte more than can be valid decides: a file whose size the system
  // misreports (proc files, sparse files) is never read further than that.
  auto bytes = platform::ReadFileStart(FileName, limit + 1);
  if (bytes.size() > limit) {
    ShowTooLarge();
    return std::nullopt;
  }
  return bytes;
}

void ImageFiles::PackImage(std::vector<std::uint8_t>& Image) const {
  TBprHeader header;
  header.WordCount = static_cast<std::uint16_t>(Image.size() / 2);
  const auto counted = Image.begin() + 2 * static_cast<std::ptrdiff_t>(header.WordCount);
  for (auto byte = Image.begin(); byte != counted; ++byte) header.DataSum = static_cast<std::uint8_t>(header.DataSum + *byte);

  ApplyFuseLockFields(fuseLockSource_ ? fuseLockSource_() : FuseLockFields{}, header);
  header.HeaderSum = header.ComputeHeaderSum();

  std::vector<std::uint8_t> packed;
  packed.reserve(Image.size() + kBprFrameSize);
  const auto headerBytes = header.Bytes();
  packed.insert(packed.end(), headerBytes.begin(), headerBytes.end());
  packed.insert(packed.end(), Image.begin(), Image.end());
  const TBprTrailer trailer;
  packed.insert(packed.end(), trailer.Bytes.begin(), trailer.Bytes.end());
  Image.swap(packed);
}

void ImageFiles::ShowTooLarge() const {
  platform::MessageBoxes::ShowMessage("Soubor " + FileName + " je příliš velký");
}

void ImageFiles::Pause() const {
  if (loadPause_.count() > 0) std::this_thread::sleep_for(loadPause_);
}

}  // namespace app
