/*
 * Tests TDefSymb, the loader of device definition files, on files built byte by byte with DefSpec,
 * through FromBytes and FromFile. A file is a 16-byte header, one 88-byte record per counted
 * record, an item block, a pool block and a trailer. Each test bends one part, and ExpectKept
 * checks which blocks survive and whether Valid holds. In the cases shown, a block that is cut
 * short, oversized or negative is dropped with every block after it, while a wrong trailer keeps
 * every block and only clears Valid.
 */
#include "asmdefs/def_symb.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_bytes.h"
#include "platform/program_file.h"
#include "support/temp_dir.h"

namespace {

using asmdefs::TDefSymb;
using asmdefs_test::FileBytes;

// The value a valid file holds in its second header field; with any other value only the header is
// kept.
constexpr std::int32_t kMagic = 0x005A0002;
// Written as the int32 after the pool; a file whose trailer differs keeps every block but is not
// Valid.
constexpr std::int32_t kTrailer = static_cast<std::int32_t>(0xFFA5FFFD);
// A value no other field holds, so the test can see the fourth header field read back from its own
// place.
constexpr std::int32_t kReserved = 0x11223344;

// A record's two int32 fields as written between its fillers. The loader turns byte_count into
// ItemCount by dividing by four, and byte_offset into ItemIndex counted from record 0's offset.
struct RecordSpec {
  std::int32_t byte_count;
  std::int32_t byte_offset;
};

// A device definition file; every field that is not set follows from the
// others, so the defaults give a whole, valid file of three records.
struct DefSpec {
  std::optional<std::int32_t> count;  // default: the number of records
  std::int32_t magic = kMagic;
  std::optional<std::int32_t> pool_size;  // default: pool_bytes
  std::vector<RecordSpec> records = {{8, 1000}, {4, 1008}, {12, 1012}};
  std::optional<std::size_t> item_bytes;  // default: the sum of the byte counts
  // Pool filler bytes written; the header's pool size follows this unless a case sets pool_size to
  // disagree.
  std::size_t pool_bytes = 5;
  std::int32_t trailer = kTrailer;
  // Bytes written after the trailer.
  std::size_t extra = 0;

  // Lays out four header int32s (count, magic, pool size, reserved), then per record 36 filler
  // bytes, byte count, byte offset and 44 filler bytes, then items, pool, trailer and the extra
  // bytes.
  FileBytes Build() const {
    FileBytes file;
    file.Int32(count.value_or(static_cast<std::int32_t>(records.size())))
        .Int32(magic)
        .Int32(pool_size.value_or(static_cast<std::int32_t>(pool_bytes)))
        .Int32(kReserved);
    std::size_t sum = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      // The fillers 0xA0 + i and 0xB0 + i differ per record, so a test can tell record i's Leading
      // and Trailing bytes from a neighbour's; record 2's Leading is all 0xA2.
      file.Fill(36, static_cast<std::uint8_t>(0xA0 + i))
          .Int32(records[i].byte_count)
          .Int32(records[i].byte_offset)
          .Fill(44, static_cast<std::uint8_t>(0xB0 + i));
      sum += static_cast<std::size_t>(records[i].byte_count);
    }
    // Giving item_bytes apart from the sum lets a case write a byte count that lies while the file
    // keeps its default length.
    file.Fill(item_bytes.value_or(sum), 0x5A).Fill(pool_bytes, 0xC3).Int32(trailer).Fill(extra, 0xEE);
    return file;
  }
};

// What a load keeps: how many records, and the sizes of the other blocks.
struct Kept {
  std::size_t records;
  std::size_t items;
  std::size_t pool;
  bool valid;
};

// The label names the case in any failure, since the callers loop over tables.
void ExpectKept(const TDefSymb& loaded, const Kept& kept, const std::string& label) {
  EXPECT_EQ(loaded.Records().size(), kept.records) << label;
  EXPECT_EQ(loaded.Items().size(), kept.items) << label;
  EXPECT_EQ(loaded.Pool().size(), kept.pool) << label;
  EXPECT_EQ(loaded.Valid(), kept.valid) << label;
}

TEST(DefSymb, AWholeFileLoadsEveryBlock) {
  const auto bytes = DefSpec{}.Build();
  // 16 header + 3 × 88 records + 24 item bytes (8 + 4 + 12) + 5 pool + 4 trailer = 313.
  ASSERT_EQ(bytes.size(), 16u + 88 * 3 + 24 + 5 + 4);
  const auto loaded = TDefSymb::FromBytes(bytes.bytes());
  ExpectKept(loaded, {3, 24, 5, true}, "whole");
  EXPECT_EQ(loaded.Count(), 3);
  EXPECT_EQ(loaded.Magic(), kMagic);
  EXPECT_EQ(loaded.PoolSize(), 5);
  EXPECT_EQ(loaded.Reserved(), kReserved);
  // Counts become item counts, offsets item indexes from record 0's offset.
  const std::pair<std::int32_t, std::int32_t> items[] = {{2, 0}, {1, 2}, {3, 3}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& record = loaded.Records()[i];
    EXPECT_EQ(record.ItemCount, items[i].first) << i;
    EXPECT_EQ(record.ItemIndex, items[i].second) << i;
    EXPECT_EQ(record.Leading.front(), 0xA0 + i);
    EXPECT_EQ(record.Leading.back(), 0xA0 + i);
    EXPECT_EQ(record.Trailing.front(), 0xB0 + i);
    EXPECT_EQ(record.Trailing.back(), 0xB0 + i);
  }
  EXPECT_EQ(loaded.Items().front(), 0x5A);
  EXPECT_EQ(loaded.Items().back(), 0x5A);
  EXPECT_EQ(loaded.Pool().front(), 0xC3);
  EXPECT_EQ(loaded.Pool().back(), 0xC3);
}

TEST(DefSymb, BytesAfterTheTrailerChangeNothing) {
  DefSpec spec;
  spec.extra = 7;
  ExpectKept(TDefSymb::FromBytes(spec.Build().bytes()), {3, 24, 5, true}, "extra");
}

TEST(DefSymb, ByteCountsThatAreNoMultipleOfFour) {
  DefSpec spec;
  // Each 6 bytes holds 6 / 4 = 1 whole item, yet the item block keeps all 12 bytes, the sum of the
  // byte counts.
  spec.records = {{6, 0}, {6, 4}};
  const auto loaded = TDefSymb::FromBytes(spec.Build().bytes());
  ExpectKept(loaded, {2, 12, 5, true}, "6 and 6");
  EXPECT_EQ(loaded.Records()[0].ItemCount, 1);
  EXPECT_EQ(loaded.Records()[1].ItemCount, 1);
}

TEST(DefSymb, ItemIndexesTruncateTowardZero) {
  // Offset 994 gives (994 − 1000) / 4 = −1.5, kept as −1. INT_MIN − INT_MAX is −4294967295, past
  // 32 bits; over four and truncated it gives −1073741823, so the expected index shows no 32-bit
  // wrap.
  const std::pair<std::vector<RecordSpec>, std::vector<std::int32_t>> cases[] = {
      {{{0, 1000}, {0, 1008}, {0, 994}}, {0, 2, -1}},
      // Offsets at opposite extremes still give a defined index.
      {{{0, INT_MAX}, {0, INT_MIN}}, {0, -1073741823}},
      {{{0, INT_MIN}, {0, INT_MAX}}, {0, 1073741823}},
  };
  for (const auto& [records, indexes] : cases) {
    DefSpec spec;
    spec.records = records;
    const auto loaded = TDefSymb::FromBytes(spec.Build().bytes());
    ASSERT_TRUE(loaded.Valid());
    for (std::size_t i = 0; i < indexes.size(); ++i) EXPECT_EQ(loaded.Records()[i].ItemIndex, indexes[i]) << i;
  }
}

TEST(DefSymb, AWrongTrailerKeepsEveryBlock) {
  DefSpec spec;
  spec.trailer = 0x12345678;
  ExpectKept(TDefSymb::FromBytes(spec.Build().bytes()), {3, 24, 5, false}, "trailer");
}

TEST(DefSymb, AWrongMagicKeepsTheHeaderOnly) {
  DefSpec spec;
  spec.magic = 0x005A0003;
  const auto loaded = TDefSymb::FromBytes(spec.Build().bytes());
  ExpectKept(loaded, {0, 0, 0, false}, "magic");
  EXPECT_EQ(loaded.Count(), 3);
  EXPECT_EQ(loaded.Magic(), 0x005A0003);
  EXPECT_EQ(loaded.PoolSize(), 5);
  EXPECT_EQ(loaded.Reserved(), kReserved);
}

// A file cut short keeps the blocks it holds whole; the block it cuts and
// those after it are not loaded.
TEST(DefSymb, TruncationAtEveryBlockBoundary) {
  const auto whole = DefSpec{}.Build();
  // For the default file, records end at 280, items at 304 and pool at 309, and the trailer ends
  // at 313.
  constexpr std::size_t records_end = 16 + 3 * 88;
  constexpr std::size_t items_end = records_end + 24;
  constexpr std::size_t pool_end = items_end + 5;
  // A cut at 16 + 88 holds one record whole yet keeps none, so records load all together or not at
  // all. Only the full 313 bytes give Valid.
  const std::pair<std::size_t, Kept> cases[] = {
      {0, {0, 0, 0, false}},         {12, {0, 0, 0, false}},         {16, {0, 0, 0, false}},
      {16 + 88, {0, 0, 0, false}},   {records_end - 1, {0, 0, 0, false}}, {records_end, {3, 0, 0, false}},
      {items_end - 1, {3, 0, 0, false}}, {items_end, {3, 24, 0, false}}, {pool_end - 1, {3, 24, 0, false}},
      {pool_end, {3, 24, 5, false}}, {pool_end + 3, {3, 24, 5, false}}, {pool_end + 4, {3, 24, 5, true}},
  };
  for (const auto& [length, kept] : cases) {
    ExpectKept(TDefSymb::FromBytes(whole.Cut(length)), kept, "cut at " + std::to_string(length));
  }
}

TEST(DefSymb, AShortHeaderFillsItsFirstFieldsOnly) {
  const auto whole = DefSpec{}.Build();
  // Six bytes hold the count whole but only the first two bytes of the magic, which carry its low
  // half. The pool size has no bytes and stays zero.
  const auto six = TDefSymb::FromBytes(whole.Cut(6));
  EXPECT_EQ(six.Count(), 3);
  EXPECT_EQ(six.Magic(), 0x0002);  // two of its four bytes
  EXPECT_EQ(six.PoolSize(), 0);
  const auto twelve = TDefSymb::FromBytes(whole.Cut(12));
  EXPECT_EQ(twelve.Magic(), kMagic);
  EXPECT_EQ(twelve.PoolSize(), 5);
  EXPECT_EQ(twelve.Reserved(), 0);
  EXPECT_TRUE(twelve.Records().empty());
}

TEST(DefSymb, HeaderFieldsOutOfRange) {
  struct Case {
    std::string label;
    DefSpec spec;
    Kept kept;
  };
  // Builds the default spec with one change, so each case states only what it bends.
  auto with = [](auto change) {
    DefSpec spec;
    change(spec);
    return spec;
  };
  // Counts of 0, −1 and INT_MAX drop everything past the header. So does 4, which needs 16 + 4 ×
  // 88 = 368 bytes of a 313-byte file. A pool size of 10 is one past the 9 bytes after the items,
  // while 9 fits by taking the trailer's bytes, so the pool keeps 9 and the file is not Valid.
  const Case cases[] = {
      {"no records", with([](DefSpec& s) { s.count = 0; }), {0, 0, 0, false}},
      {"negative count", with([](DefSpec& s) { s.count = -1; }), {0, 0, 0, false}},
      {"largest count", with([](DefSpec& s) { s.count = INT_MAX; }), {0, 0, 0, false}},
      {"one record more than the file holds", with([](DefSpec& s) { s.count = 4; }), {0, 0, 0, false}},
      // Fewer records: the blocks are read from the wrong places, the trailer too.
      {"one record less", with([](DefSpec& s) { s.count = 2; }), {2, 12, 5, false}},
      {"negative byte count",
       with([](DefSpec& s) {
         // −4 makes the sum 8 − 4 + 12 = 16, so 16 item bytes keep the layout; the records load
         // and the items do not.
         s.records[1].byte_count = -4;
         s.item_bytes = 16;
       }),
       {3, 0, 0, false}},
      {"byte counts past 32 bits",
       with([](DefSpec& s) {
         // INT_MAX + INT_MAX + 12 is past 32 bits; the items are refused instead of loading a
         // wrapped length.
         s.records[0].byte_count = INT_MAX;
         s.records[1].byte_count = INT_MAX;
         s.item_bytes = 8;
       }),
       {3, 0, 0, false}},
      {"byte counts one past the rest of the file",
       with([](DefSpec& s) {
         // 22 bytes make the sum 34, one more than the 33 left after the records (24 items, 5
         // pool, 4 trailer). The 24 item bytes keep the file at its default length.
         s.records[2].byte_count = 12 + 5 + 4 + 1;
         s.item_bytes = 24;
       }),
       {3, 0, 0, false}},
      {"negative pool size", with([](DefSpec& s) { s.pool_size = -1; }), {3, 24, 0, false}},
      {"largest pool size", with([](DefSpec& s) { s.pool_size = INT_MAX; }), {3, 24, 0, false}},
      {"pool one past the file", with([](DefSpec& s) { s.pool_size = 5 + 4 + 1; }), {3, 24, 0, false}},
      {"pool over the trailer", with([](DefSpec& s) { s.pool_size = 5 + 4; }), {3, 24, 9, false}},
  };
  for (const auto& c : cases) {
    const auto loaded = TDefSymb::FromBytes(c.spec.Build().bytes());
    ExpectKept(loaded, c.kept, c.label);
  }
}

TEST(DefSymb, RecordsKeptWithANegativeByteCountCarryTheirCounts) {
  DefSpec spec;
  // −6 / 4 = −1.5 truncates to −1, the count the kept record carries.
  spec.records[1].byte_count = -6;
  const auto loaded = TDefSymb::FromBytes(spec.Build().bytes());
  ASSERT_EQ(loaded.Records().size(), 3u);
  EXPECT_EQ(loaded.Records()[1].ItemCount, -1);
}

TEST(DefSymb, WithoutAFileEveryFieldKeepsItsDefault) {
  const testsupport::TempDir dir;
  // Both a name with nothing behind it and a directory leave every field at zero.
  for (const auto& name : {std::string("absent.def"), std::string("folder")}) {
    if (name == "folder") std::filesystem::create_directory(dir / name);
    const auto loaded = TDefSymb::FromFile(dir / name);
    EXPECT_EQ(loaded.Count(), 0) << name;
    EXPECT_EQ(loaded.Magic(), 0) << name;
    ExpectKept(loaded, {0, 0, 0, false}, name);
  }
}

// A pipe is no file to load, and must not make the loader wait for a writer.
TEST(DefSymb, APipeLoadsNothing) {
  const testsupport::TempDir dir;
  const auto pipe = dir / "pipe.def";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto loaded = TDefSymb::FromFile(pipe);
  EXPECT_EQ(loaded.Magic(), 0);
  ExpectKept(loaded, {0, 0, 0, false}, "pipe");
}

TEST(DefSymb, AFileThatCannotBeOpenedLoadsNothing) {
  // Root passes permission checks, so the open would succeed and the failure would go untested.
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not hold for root";
  const testsupport::TempDir dir;
  const auto file = dir.Write("locked.def", asmdefs_test::AsText(DefSpec{}.Build().bytes()));
  // With every permission removed, the open fails although the file holds a whole, valid
  // definition.
  std::filesystem::permissions(file, std::filesystem::perms::none);
  const auto loaded = TDefSymb::FromFile(file);
  EXPECT_EQ(loaded.Magic(), 0);
  ExpectKept(loaded, {0, 0, 0, false}, "locked");
}

TEST(DefSymb, AFileLoadsAsItsBytesDo) {
  const testsupport::TempDir dir;
  DefSpec spec;
  // Three bytes after the trailer, which a load from a file ignores just as a load from bytes
  // does.
  spec.extra = 3;
  const auto bytes = spec.Build();
  const auto file = dir.Write("Korvel.def", asmdefs_test::AsText(bytes.bytes()));
  const auto loaded = TDefSymb::FromFile(file);
  ExpectKept(loaded, {3, 24, 5, true}, "file");
  EXPECT_EQ(loaded.Records()[2].ItemIndex, 3);

  // A cut ten bytes into the item block keeps the records and drops the items and pool.
  const auto cut = dir.Write("cut.def", asmdefs_test::AsText(bytes.Cut(16 + 3 * 88 + 10)));
  ExpectKept(TDefSymb::FromFile(cut), {3, 0, 0, false}, "cut file");
}

TEST(DefSymb, TheSystemsFileLiesInTheLibraryFolderBesideTheProgram) {
  EXPECT_EQ(TDefSymb::DefaultFileName(), platform::ProgramDir() / "library" / "Korvel.def");
}

}  // namespace
