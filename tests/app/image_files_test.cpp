/*
 * Drives app::ImageFiles through its HEX, BIN and BPR loaders and its packer on toolchain, crafted
 * and oversized files. A load reads the file named by SetFileName into ImageStream; on refusal, a
 * thrown error or a No answer, the tests expect ImageStream unchanged. PackImage wraps an image in
 * a 13-byte header and a 3-byte tail, taking the fuse and lock bytes from the source given to
 * SetFuseLockSource. MessageRecorder captures the message boxes, so the tests can check their
 * texts and queue answers.
 */
#include "app/image_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/integer_text.h"
#include "support/message_recorder.h"
#include "support/same_bytes.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::MessageRecorder;
using testsupport::ReadFileBytes;
using testsupport::SameBytes;
using testsupport::TempDir;

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

class ImageFilesTest : public testing::Test {
 protected:
  // A zero pause keeps the many loads below from waiting.
  ImageFilesTest() { files.SetLoadPause(std::chrono::milliseconds(0)); }

  // Writes a file and points the loader at it.
  std::string Use(const std::string& name, const std::string& content) {
    const auto file = dir.Write(name, content).string();
    files.SetFileName(file);
    return file;
  }

  TempDir dir;
  MessageRecorder messages;
  app::ImageFiles files;
};

// Files made by avr-gcc, avr-objcopy and srec_cat; the expected images come
// from avr-objcopy -O binary and an independent packer (tests/data/hex).
TEST_F(ImageFilesTest, ToolchainHexFilesLoadToTheirImagesAndPack) {
  const auto hexDir = testsupport::TestDataDir() / "hex";
  const char* names[] = {"m8_blink",           "m8_blink_start03",   "m8_blink_start05",     "m8_blink_start05_crlf",
                         "m8_blink_start03_lower", "m328p_table_rec255", "m128_big_seg02", "m128_big_lin04",
                         "m128_big_lin04_rec255"};
  for (const std::string name : names) {
    files.SetFileName((hexDir / (name + ".hex")).string());
    ASSERT_TRUE(files.LoadHexFile()) << name;
    EXPECT_TRUE(SameBytes(files.ImageStream, AsBytes(ReadFileBytes(hexDir / "expected" / (name + ".bin"))))) << name;
    // Packing in place replaces the raw image with header, program and tail, which must equal the
    // .bpr made for that file.
    files.PackImage(files.ImageStream);
    EXPECT_TRUE(SameBytes(files.ImageStream, AsBytes(ReadFileBytes(hexDir / "expected" / (name + ".bpr"))))) << name;
  }
  EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(ImageFilesTest, HexImageBeyond128KIsRefused) {
  files.ImageStream = {1, 2, 3};
  const auto file = (testsupport::TestDataDir() / "hex" / "m2560_over128k.hex").string();
  files.SetFileName(file);
  EXPECT_FALSE(files.LoadHexFile());
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Soubor " + file + " je příliš velký"});
  EXPECT_EQ(files.ImageStream, (Bytes{1, 2, 3}));
}

struct HexCase {
  const char* what;
  std::string text;
  std::size_t size;                                    // program bytes loaded
  std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // spot checks
};

TEST_F(ImageFilesTest, CraftedHexFiles) {
  // The loaded size is the highest address written plus one, with gaps left zero: 16 bytes at
  // 0x100 give 0x110. Segment 0x1000 times 16 and linear 0x0001 shifted by 16 both give base
  // 0x10000, so offset 4 lands at 0x10004. Addresses run past 0xFFFF instead of wrapping.
  const HexCase cases[] = {
      {"end-of-file record only", ":00000001FF\n", 0, {}},
      {"data only at 0x0100", ":10010000000102030405060708090A0B0C0D0E0F77\n:00000001FF\n", 0x110,
       {{0x00, 0}, {0xFF, 0}, {0x100, 0x00}, {0x10F, 0x0F}}},
      {"record near 0xFFFF runs on past 64 KB", ":10FFF800A1A2A3A4A5A6A7A8A9AAABACADAEAFB071\n", 0x10008,
       {{0xFFF8, 0xA1}, {0xFFFF, 0xA8}, {0x10000, 0xA9}, {0x10007, 0xB0}}},
      {"the later record for an address wins", ":0100100011DE\n:0100100022CD\n", 0x11, {{0x10, 0x22}}},
      {"lower-case digits and lone CR line ends", ":02000000abcd86\r:00000001ff\r", 2, {{0, 0xAB}, {1, 0xCD}}},
      {"lines after the end-of-file record still count", ":00000001FF\n:010000007788\n", 1, {{0, 0x77}}},
      {"extended segment address", ":020000021000EC\n:0100040055A6\n", 0x10005, {{0x10004, 0x55}}},
      {"extended linear address", ":020000040001F9\n:0100040055A6\n", 0x10005, {{0x10004, 0x55}}},
      {"start records store nothing", ":0400000300001234B3\n:0400000500001234B1\n:010000007788\n", 1,
       {{0, 0x77}}},
      {"last byte at 0x1FFFE", ":020000040001F9\n:01FFFE00EE14\n", 0x1FFFF, {{0x1FFFE, 0xEE}}},
      {"lines too short for a record type are empty data records", ":0100000011EE\n:000\n:000000\n:0000000\n", 1,
       {{0, 0x11}}},
  };
  for (const auto& c : cases) {
    Use("case.hex", c.text);
    ASSERT_TRUE(files.LoadHexFile()) << c.what;
    ASSERT_EQ(files.ImageStream.size(), c.size) << c.what;
    for (const auto& [address, value] : c.bytes) EXPECT_EQ(files.ImageStream[address], value) << c.what;
  }
  EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(ImageFilesTest, HexDataTheBprHeaderCannotDescribeIsRefused) {
  // A byte at 0x1FFFF makes 131,072 program bytes: more words than WordCount holds.
  // A byte at 0x20000 lies beyond the buffer.
  for (const std::string tail : {":01FFFF00EE13\n", ":010000000000FF\n:020000040002F8\n:0100000011EE\n"}) {
    files.ImageStream = {9};
    // The first record sets the linear base 0x10000 for both tails.
    const auto file = Use("big.hex", ":020000040001F9\n" + tail);
    EXPECT_FALSE(files.LoadHexFile());
    EXPECT_EQ(messages.Texts().back(), "Soubor " + file + " je příliš velký");
    EXPECT_EQ(files.ImageStream, Bytes{9});
  }
}

TEST_F(ImageFilesTest, ChecksumQuestionYesKeepsTheLineNoStopsReading) {
  const std::string badSum = ":0100000011FF\n";  // should end in EE
  const std::string after = ":0100010022DC\nnot a record\n";

  // The sum of 0x01 and 0x11 is 0x12, and 0x100 minus 0x12 is 0xEE, so FF fails. The answer is
  // queued before the load so that the question finds it.
  messages.QueueAnswer(platform::MessageAnswer::Yes);
  Use("sum.hex", badSum + ":0100010022DC\n");
  ASSERT_TRUE(files.LoadHexFile());
  EXPECT_EQ(files.ImageStream, (Bytes{0x11, 0x22}));
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].caption, "Chyba");
  EXPECT_EQ(messages.Boxes()[0].text, "Chyba v kontrolním součtu, pokračovat ?");
  EXPECT_EQ(messages.Boxes()[0].buttons, platform::MessageButtons::YesNo);

  // No: the load ends there; the bad line after it is never read and the
  // previous image stays.
  messages.QueueAnswer(platform::MessageAnswer::No);
  Use("sum.hex", badSum + after);
  EXPECT_FALSE(files.LoadHexFile());
  EXPECT_EQ(files.ImageStream, (Bytes{0x11, 0x22}));
  EXPECT_EQ(messages.Boxes().size(), 2u);
}

TEST_F(ImageFilesTest, MalformedHexLinesRaiseTheConversionError) {
  struct Bad {
    std::string text;
    std::string message;
  } cases[] = {
      {":0100000011EE\n\n", "'$' is not a valid integer value"},  // a trailing empty line
      {":01000 0011EE\n", "'$000 ' is not a valid integer value"},
      {":0300000011EE\n", "'$' is not a valid integer value"},  // too short for the count it announces
      {":01000000G1EE\n", "'$G1' is not a valid integer value"},
  };
  // The messages show that the loader puts '$' before a field's text and converts it, so a field
  // cut short, or holding a space or a non-hex digit, fails in that conversion. The address field
  // is four characters wide, so ':01000 0011EE' gives '$000 '.
  for (const auto& c : cases) {
    files.ImageStream = {5};
    Use("bad.hex", c.text);
    try {
      files.LoadHexFile();
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const platform::EConvertError& error) {
      EXPECT_EQ(error.what(), c.message) << c.text;
    }
    EXPECT_EQ(files.ImageStream, Bytes{5});
  }
}

// A record uses at most 521 characters; whatever a line holds beyond them is
// passed over unread by the conversion, however long it is.
TEST_F(ImageFilesTest, HexLinesLongerThanAnyRecordArePassedOverAfterTheRecord) {
  std::string record = ":FF000000";
  unsigned sum = 0xFF;
  // The sum starts at the count 0xFF, and each of the 255 data bytes adds 0xA5; the address and
  // type fields are zero.
  for (int i = 0; i < 255; ++i) {
    record += "A5";
    sum += 0xA5;
  }
  char checksum[3];
  // The checksum is the two's complement of the sum's low byte; the outer % 256 turns a complement
  // of 256 into 0.
  std::snprintf(checksum, sizeof checksum, "%02X", (256 - sum % 256) % 256);
  record += checksum;
  // One colon plus 2 count, 4 address, 2 type, 510 data and 2 checksum characters make 521.
  ASSERT_EQ(record.size(), 521u);
  // Three megabytes of junk follow the record on its line; the next line must still put 0x77 at
  // 0x100.
  Use("long.hex", record + std::string(3 * 1024 * 1024, 'Z') + "\r\n:010100007787\n");
  ASSERT_TRUE(files.LoadHexFile());
  // 255 bytes at 0..0xFE and one at 0x100 give 0x101, with 0xFF left zero.
  ASSERT_EQ(files.ImageStream.size(), 0x101u);
  EXPECT_EQ(files.ImageStream[0], 0xA5);
  EXPECT_EQ(files.ImageStream[0xFE], 0xA5);
  EXPECT_EQ(files.ImageStream[0x100], 0x77);
  EXPECT_TRUE(messages.Boxes().empty());
}

// How much this process has read from files so far.
std::uint64_t BytesReadSoFar() {
  // rchar counts every byte this process has taken through read calls, files or not; a missing
  // line gives 0.
  std::istringstream io(ReadFileBytes("/proc/self/io"));
  for (std::string key; io >> key;) {
    std::uint64_t value = 0;
    io >> value;
    if (key == "rchar:") return value;
  }
  return 0;
}

// A proc file reports no size but holds megabytes: the loaders read one byte
// more than the largest valid file, and that byte refuses it.
TEST_F(ImageFilesTest, FilesWithoutATrueSizeAreReadNoFurtherThanCanBeValid) {
  const std::filesystem::path proc = "/proc/kallsyms";
  // The check needs a file far larger than any loader may read, so systems without one skip it.
  if (!std::filesystem::exists(proc) || ReadFileBytes(proc).size() < 2 * 1024 * 1024) {
    GTEST_SKIP() << "needs a proc file of megabytes";
  }
  const struct {
    const char* name;
    bool (app::ImageFiles::*load)();
  } loaders[] = {{"proc.bin", &app::ImageFiles::LoadBinFile}, {"proc.bpr", &app::ImageFiles::LoadBprFile}};
  for (const auto& loader : loaders) {
    const auto link = dir / loader.name;
    // Through the link the name carries the loader's extension, while the reads come from the proc
    // file.
    std::filesystem::create_symlink(proc, link);
    files.SetFileName(link.string());
    const std::uint64_t before = BytesReadSoFar();
    EXPECT_FALSE((files.*loader.load)()) << loader.name;
    // 256 KiB sits above the roughly 128 KiB a loader may read and far below the megabytes the
    // file holds.
    EXPECT_LT(BytesReadSoFar() - before, 256u * 1024) << loader.name;
    EXPECT_EQ(messages.Texts().back(), "Soubor " + link.string() + " je příliš velký");
  }
}

TEST_F(ImageFilesTest, MissingFilesAndTheirMessages) {
  const std::string missing = (dir / "none").string();
  files.SetFileName(missing + ".hex");
  EXPECT_FALSE(files.LoadHexFile());
  files.SetFileName(missing + ".bin");
  EXPECT_FALSE(files.LoadBinFile());
  files.SetFileName(missing + ".bpr");
  EXPECT_FALSE(files.LoadBprFile());
  // Three failed loads leave only two messages, and only the HEX one names the file.
  EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Soubor " + missing + ".hex nenalezen", "Soubor nenalezen"}));
}

TEST_F(ImageFilesTest, BinFilesUpToTheLargestImage) {
  Use("empty.bin", "");
  ASSERT_TRUE(files.LoadBinFile());
  files.PackImage(files.ImageStream);
  EXPECT_EQ(files.ImageStream, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}));

  // 131071 bytes is the largest BIN: half of it rounded down, 65535, fills WordCount at bytes 4
  // and 5.
  Use("full.bin", std::string(131071, '\x01'));
  ASSERT_TRUE(files.LoadBinFile());
  files.PackImage(files.ImageStream);
  EXPECT_EQ(files.ImageStream[4], 0xFF);  // WordCount 65535
  EXPECT_EQ(files.ImageStream[5], 0xFF);

  // One byte more would need WordCount 65536 and is refused.
  const auto big = Use("big.bin", std::string(131072, '\x01'));
  EXPECT_FALSE(files.LoadBinFile());
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Soubor " + big + " je příliš velký"});
}

TEST_F(ImageFilesTest, BprFilesGoOutUnchangedUnlessTooShort) {
  Use("empty.bpr", "");
  EXPECT_TRUE(files.LoadBprFile());
  EXPECT_TRUE(files.ImageStream.empty());

  const std::string image(16, '\x07');
  Use("ok.bpr", image);
  EXPECT_TRUE(files.LoadBprFile());
  EXPECT_EQ(files.ImageStream, AsBytes(image));
  EXPECT_TRUE(messages.Boxes().empty());

  const auto big = Use("big.bpr", std::string(131088, '\x07'));  // more than the largest image
  EXPECT_FALSE(files.LoadBprFile());
  EXPECT_EQ(messages.Texts().back(), "Soubor " + big + " je příliš velký");
  files.SetFileName("/dev/zero");  // no regular file: refused at once, silently
  EXPECT_FALSE(files.LoadBprFile());
  EXPECT_EQ(messages.Texts().back(), "Soubor " + big + " je příliš velký");

  // Anything shorter than the 16 bytes of header and tail is refused, while an empty file loads as
  // an empty image.
  for (std::size_t size : {1u, 15u}) {
    const auto file = Use("short.bpr", std::string(size, '\x07'));
    EXPECT_FALSE(files.LoadBprFile());
    EXPECT_EQ(messages.Texts().back(), "Soubor " + file + " není platný obraz BPR");
  }
}

TEST_F(ImageFilesTest, PackImageWorkedExampleAndFuseLockFields) {
  Bytes image{0x0C, 0x94, 0x34, 0x00, 0x11};
  files.PackImage(image);
  // Five program bytes sit between a 13-byte header and the tail 0,0,3. WordCount is 5/2 = 2, and
  // byte 0, 0xD6, is the sum of bytes 1..12, here 0x02 + 0xD4.
  EXPECT_EQ(image, (Bytes{0xD6, 0, 0, 0, 0x02, 0, 0xD4, 0, 0, 0, 0, 0, 0, 0x0C, 0x94, 0x34, 0x00, 0x11, 0, 0, 3}));

  // A text cut to its low byte gives 0377 as 0xFF, 300 as 0x2C and -1 as 0xFF. A ticked valid or
  // empty text sets its bit (fuses in bits 0..2 of FuseFlags, the lock in bit 0 of LockFlags),
  // while a ticked bad text such as zz sets nothing.
  struct FieldCase {
    app::FuseLockFields fields;
    std::array<std::uint8_t, 6> expected;  // FuseFlags, FuseLo, FuseHi, FuseEx, LockFlags, Lock
  } cases[] = {
      {{}, {0, 0, 0, 0, 0, 0}},
      {{{{true, "0b11111111"}, {true, "$3F"}, {true, "0377"}, {true, "300"}}}, {0x07, 0xFF, 0x3F, 0xFF, 0x01, 0x2C}},
      {{{{false, "$12"}, {true, "zz"}, {true, ""}, {false, "1"}}}, {0x04, 0, 0, 0, 0, 0}},
      {{{{true, "-1"}, {false, ""}, {false, ""}, {false, ""}}}, {0x01, 0xFF, 0, 0, 0, 0}},
  };
  // The fields' bytes are 7..12 (FuseFlags..Lock) with FuseLo..FuseEx at 8..10.
  for (const auto& c : cases) {
    files.SetFuseLockSource([&c] { return c.fields; });
    Bytes empty;
    files.PackImage(empty);
    ASSERT_EQ(empty.size(), 16u);
    EXPECT_EQ(empty[7], c.expected[0]);
    EXPECT_EQ(empty[8], c.expected[1]);
    EXPECT_EQ(empty[9], c.expected[2]);
    EXPECT_EQ(empty[10], c.expected[3]);
    EXPECT_EQ(empty[11], c.expected[4]);
    EXPECT_EQ(empty[12], c.expected[5]);
    std::uint8_t sum = 0;
    for (int i = 1; i <= 12; ++i) sum = static_cast<std::uint8_t>(sum + empty[i]);
    // Byte 0 must stay the low byte of the sum of bytes 1..12, whatever the fields put there.
    EXPECT_EQ(empty[0], sum);
  }
}

TEST(ImageFileKind, OnlyTheExtensionDecidesInAnyCase) {
  using app::ImageFileKind;
  const std::pair<const char*, ImageFileKind> cases[] = {
      {"a.hex", ImageFileKind::Hex},         {"A.Hex", ImageFileKind::Hex},    {"/x.y/prog.HEX", ImageFileKind::Hex},
      {"p.bin", ImageFileKind::Bin},         {"p.BPR", ImageFileKind::Bpr},    {"p.hex.txt", ImageFileKind::Unknown},
      {"hex", ImageFileKind::Unknown},       {"dir.hex/file", ImageFileKind::Unknown}, {".hex", ImageFileKind::Hex},
  };
  // Only the last path part's final extension counts, in any case. A dot in a directory name or a
  // bare word gives Unknown, while '.hex' alone is Hex.
  for (const auto& [name, kind] : cases) EXPECT_EQ(app::ImageFileKindOf(name), kind) << name;
}

TEST(HexToInt, ReadsHexadecimalFieldsOnly) {
  EXPECT_EQ(app::ImageFiles::HexToInt("1f"), 31);
  EXPECT_EQ(app::ImageFiles::HexToInt("FFFF"), 0xFFFF);
  // Signs, spaces, prefixes and the empty string are refused; only hex digits of either case are
  // read.
  for (const char* bad : {"", " 1", "1 ", "-1", "x1", "g"}) {
    EXPECT_THROW(app::ImageFiles::HexToInt(bad), platform::EConvertError) << '"' << bad << '"';
  }
}

}  // namespace
