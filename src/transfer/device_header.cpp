/*
 * Builds the 23 bytes that go to the adapter ahead of the program bytes, taking the trailer and
 * the header from a BPR image. Bytes() then lays the fields out in a fixed order that differs from
 * their declared order.
 */
#include "transfer/device_header.h"

#include <algorithm>

#include "bpr/bpr_image.h"

namespace transfer {

TDeviceHeader TDeviceHeader::FromImage(std::span<const std::uint8_t> Image, std::int32_t RunAfterSend,
                                       std::int32_t SpeedSPI) {
  TDeviceHeader header;
  header.Signature = {'A', 'V', 'R', '0', '1'};
  // Bit 7 is always set and only the low two bits of RunAfterSend are kept: RunAfterSend 5 gives
  // 0x80 | 1 = 0x81.
  header.RunFlags = static_cast<std::uint8_t>(0x80 | (RunAfterSend & 3));
  header.SpeedSPI = static_cast<std::uint8_t>(SpeedSPI & 0xFF);
  std::copy_n(Image.begin(), header.BprHeader.size(), header.BprHeader.begin());
  std::copy(Image.end() - bpr::kBprTrailerSize, Image.end(), header.Trailer.begin());
  return header;
}

std::array<std::uint8_t, TDeviceHeader::Size> TDeviceHeader::Bytes() const {
  std::array<std::uint8_t, Size> bytes{};
  // Trailer goes first, so the offsets are: trailer 0-2, signature 3-7, flags 8, SPI speed 9, BPR
  // header 10-22.
  auto out = std::copy(Trailer.begin(), Trailer.end(), bytes.begin());
  out = std::copy(Signature.begin(), Signature.end(), out);
  *out++ = RunFlags;
  *out++ = SpeedSPI;
  std::copy(BprHeader.begin(), BprHeader.end(), out);
  return bytes;
}

}  // namespace transfer
