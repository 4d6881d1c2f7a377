/*
 * Checks that TBprHeader writes its fields as little-endian bytes in a fixed order, with a
 * checksum in byte 0, and reads them back into the same fields. It also checks the trailer's bytes
 * and the frame and maximum image sizes.
 */
#include "bpr/bpr_image.h"

#include <gtest/gtest.h>

namespace {

using bpr::TBprHeader;

TEST(BprImage, HeaderBytesAreLittleEndianAndReadBackAsTheyWereWritten) {
  TBprHeader header;
  header.Reserved = {1, 2, 3};
  header.WordCount = 0x1234;
  header.DataSum = 0x55;
  header.FuseFlags = 0x07;
  header.FuseLo = 0xE1;
  header.FuseHi = 0xD9;
  header.FuseEx = 0xFF;
  header.LockFlags = 0x01;
  header.Lock = 0x3C;
  // HeaderSum has to be set before Bytes is called so that byte 0 carries it.
  header.HeaderSum = header.ComputeHeaderSum();
  const auto bytes = header.Bytes();
  EXPECT_EQ(bytes[4], 0x34);
  EXPECT_EQ(bytes[5], 0x12);
  std::uint8_t sum = 0;
  // Byte 0 is the low 8 bits of the sum of bytes 1 to 12. Here that sum is 926, and 926 - 3 × 256
  // = 158 = 0x9E.
  for (std::size_t i = 1; i < bytes.size(); ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  EXPECT_EQ(bytes[0], sum) << "the sum of bytes 1 to 12";
  EXPECT_EQ(TBprHeader::FromBytes(bytes).Bytes(), bytes);
  // Every field at its own place (a round trip alone would pass two fields swapped both ways).
  const std::array<std::uint8_t, bpr::kBprHeaderSize> expected = {0x9E, 1,    2,    3,    0x34, 0x12, 0x55,
                                                                  0x07, 0xE1, 0xD9, 0xFF, 0x01, 0x3C};
  EXPECT_EQ(bytes, expected);
  const TBprHeader read = TBprHeader::FromBytes(expected);
  EXPECT_EQ(read.Reserved, header.Reserved);
  EXPECT_EQ(read.WordCount, 0x1234);
  EXPECT_EQ(read.DataSum, 0x55);
  EXPECT_EQ(read.FuseFlags, 0x07);
  EXPECT_EQ(read.FuseLo, 0xE1);
  EXPECT_EQ(read.FuseHi, 0xD9);
  EXPECT_EQ(read.FuseEx, 0xFF);
  EXPECT_EQ(read.LockFlags, 0x01);
  EXPECT_EQ(read.Lock, 0x3C);
}

TEST(BprImage, TheTrailerAndTheFrame) {
  // A default trailer is the three bytes 00 00 03. The frame is 16 bytes, and the largest image is
  // the frame plus 131,071 bytes.
  EXPECT_EQ(bpr::TBprTrailer{}.Bytes, (std::array<std::uint8_t, 3>{0x00, 0x00, 0x03}));
  EXPECT_EQ(bpr::kBprFrameSize, 16u);
  EXPECT_EQ(bpr::kMaxBprImageSize, 131'071u + 16u);
}

}  // namespace
