/*
 * Converts the BPR header to and from its 13 little-endian wire bytes and sums it; FromBytes reads
 * the offsets Bytes writes, so a round trip keeps every field.
 */
#include "bpr/bpr_image.h"

namespace bpr {

std::array<std::uint8_t, kBprHeaderSize> TBprHeader::Bytes() const {
  return {HeaderSum,
          Reserved[0],
          Reserved[1],
          Reserved[2],
          static_cast<std::uint8_t>(WordCount & 0xFF),
          static_cast<std::uint8_t>(WordCount >> 8),
          DataSum,
          FuseFlags,
          FuseLo,
          FuseHi,
          FuseEx,
          LockFlags,
          Lock};
}

std::uint8_t TBprHeader::ComputeHeaderSum() const {
  const auto bytes = Bytes();
  std::uint8_t sum = 0;
  // Starting at index 1 leaves HeaderSum out of its own sum; each addition wraps modulo 256.
  for (std::size_t i = 1; i < bytes.size(); ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  return sum;
}

TBprHeader TBprHeader::FromBytes(std::span<const std::uint8_t, kBprHeaderSize> bytes) {
  TBprHeader header;
  header.HeaderSum = bytes[0];
  header.Reserved = {bytes[1], bytes[2], bytes[3]};
  // Low byte first: bytes 0x34 and 0x12 give WordCount 0x1234.
  header.WordCount = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
  header.DataSum = bytes[6];
  header.FuseFlags = bytes[7];
  header.FuseLo = bytes[8];
  header.FuseHi = bytes[9];
  header.FuseEx = bytes[10];
  header.LockFlags = bytes[11];
  header.Lock = bytes[12];
  return header;
}

}  // namespace bpr
