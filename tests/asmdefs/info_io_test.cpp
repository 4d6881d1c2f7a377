/*
 * Tests how TInfoIO loads I/O definition files that IodSpec builds byte by byte. A file holds a
 * 28-byte header of seven int32 words, the third giving the byte size of the record area and the
 * fourth the pool's size. Records follow, each a 4-byte name offset and 84 data bytes, then the
 * pool of length-prefixed strings. The tests check the records, pool, header and groups read back,
 * where a group opens at each record whose name offset differs from the record before it, starting
 * from -1. They also cover wrong or impossible sizes, short files and loading from disk, including
 * absent, directory, pipe and unreadable paths.
 */
#include "asmdefs/info_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

using asmdefs::TInfoIO;
using asmdefs_test::FileBytes;

// Any other first word leaves only the header filled, as
// AWrongMagicFillsTheHeaderAndKeepsWhatWasLoaded shows.
constexpr std::int32_t kMagic = 0x55AA0003;

// An I/O definition file. By default: a pool with "PORTB" at 0 and "DDRB"
// at 6, and five records named 0, 0, 6, 6, 0; sizes follow from the contents
// unless set.
struct IodSpec {
  std::int32_t magic = kMagic;
  std::vector<std::int32_t> name_offsets = {0, 0, 6, 6, 0};
  // This is the byte size of all records together, not of one, and the loader refuses values that
  // are negative or not a multiple of 88.
  std::optional<std::int32_t> record_size;  // default: 88 per record
  std::optional<std::int32_t> pool_size;    // default: the pool's length
  std::vector<std::string> pool = {"PORTB", "DDRB"};
  // This counts the bytes of 0xEE appended after the pool, past what pool_size announces.
  std::size_t extra = 0;

  FileBytes PoolBytes() const {
    FileBytes bytes;
    for (const auto& text : pool) bytes.PoolString(text);
    return bytes;
  }

  FileBytes Build() const {
    const auto pool_bytes = PoolBytes();
    FileBytes file;
    // The header has seven words, 28 bytes; the three filler patterns are only checked to come
    // back unchanged in Header().
    file.Int32(magic)
        .Int32(0x01010101)
        .Int32(record_size.value_or(static_cast<std::int32_t>(88 * name_offsets.size())))
        .Int32(pool_size.value_or(static_cast<std::int32_t>(pool_bytes.size())))
        .Int32(0x02020202)
        .Int32(0x03030303)
        .Int32(0x04040404);
    for (std::size_t i = 0; i < name_offsets.size(); ++i) {
      // Each record's data bytes are 0x40 plus its index, so records can be told apart: record 4
      // holds 0x44.
      file.Int32(name_offsets[i]).Fill(84, static_cast<std::uint8_t>(0x40 + i));
    }
    // By default the pool is 1 + 5 bytes for "PORTB" and 1 + 4 for "DDRB", 11 in all, with "DDRB"
    // starting at offset 6.
    return file.Append(pool_bytes.bytes()).Fill(extra, 0xEE);
  }
};

// A fresh object is used, so nothing from an earlier load can remain.
TInfoIO Loaded(const std::vector<std::uint8_t>& bytes) {
  TInfoIO info;
  info.LoadFromBytes(bytes);
  return info;
}

struct GroupSpec {
  std::string name;
  std::int32_t name_offset;
  std::int32_t first_index;
};

// ASSERT_EQ returns only from this helper on a count mismatch, so the indexing below never runs
// past either vector.
void ExpectGroups(const TInfoIO& info, const std::vector<GroupSpec>& groups, const std::string& label) {
  ASSERT_EQ(info.Groups().size(), groups.size()) << label;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(info.Groups()[i].Name, groups[i].name) << label << " group " << i;
    EXPECT_EQ(info.Groups()[i].NameOfs, groups[i].name_offset) << label << " group " << i;
    EXPECT_EQ(info.Groups()[i].FirstIndex, groups[i].first_index) << label << " group " << i;
  }
}

void ExpectHeaderOnly(const TInfoIO& info, const std::string& label) {
  EXPECT_TRUE(info.Records().empty()) << label;
  EXPECT_TRUE(info.Pool().empty()) << label;
  EXPECT_TRUE(info.Groups().empty()) << label;
}

TEST(InfoIO, ANameThatComesBackOpensAnotherGroup) {
  // The offsets change 0 to 6 to 0, so groups open at records 0, 2 and 4; the last is a group of
  // its own although its name equals the first.
  const auto info = Loaded(IodSpec{}.Build().bytes());
  ASSERT_EQ(info.Records().size(), 5u);
  EXPECT_EQ(info.Records()[4].Data.front(), 0x44);
  EXPECT_EQ(info.Pool().size(), 11u);
  ExpectGroups(info, {{"PORTB", 0, 0}, {"DDRB", 6, 2}, {"PORTB", 0, 4}}, "0 0 6 6 0");
  const std::array<std::int32_t, 7> header = {kMagic,     0x01010101, 5 * 88,    11,
                                              0x02020202, 0x03030303, 0x04040404};
  EXPECT_EQ(info.Header(), header);
}

TEST(InfoIO, GroupsFollowOffsetsNotTexts) {
  IodSpec spec;
  spec.pool = {"PINB", "PINB"};
  // The first "PINB" takes pool bytes 0 to 4, so the second starts at 5; equal texts at different
  // offsets still give two groups.
  spec.name_offsets = {0, 5};
  ExpectGroups(Loaded(spec.Build().bytes()), {{"PINB", 0, 0}, {"PINB", 5, 1}}, "same text twice");
}

TEST(InfoIO, NoRecordsMakeNoGroupsWhateverThePool) {
  IodSpec spec;
  // The pool is still read although no record names it.
  spec.name_offsets = {};
  const auto info = Loaded(spec.Build().bytes());
  EXPECT_TRUE(info.Records().empty());
  EXPECT_TRUE(info.Groups().empty());
  EXPECT_EQ(info.Pool().size(), 11u);
}

TEST(InfoIO, PoolStringsFromEmptyToTheLongest) {
  IodSpec spec;
  const std::string longest(255, 'L');
  // The empty string is a single length byte at 0, so the 255-byte string's length byte is at 1.
  spec.pool = {"", longest};
  spec.name_offsets = {0, 1};
  ExpectGroups(Loaded(spec.Build().bytes()), {{"", 0, 0}, {longest, 1, 1}}, "empty and 255");
}

TEST(InfoIO, NameOffsetsOutsideThePoolGiveEmptyNames) {
  IodSpec spec;
  spec.pool = {"ABC"};  // pool bytes 0 to 3
  // Only offsets 0 to 3 lie inside the pool, so 4 is just past it; -1 also matches the starting
  // value, so it opens no group.
  spec.name_offsets = {-1, 4, 0, INT_MAX, INT_MIN};
  const auto info = Loaded(spec.Build().bytes());
  // -1 is where grouping starts, so the first record opens no group.
  ExpectGroups(info, {{"", 4, 1}, {"ABC", 0, 2}, {"", INT_MAX, 3}, {"", INT_MIN, 4}}, "outside");
  EXPECT_EQ(info.GetPoolString(3), "");  // 'C' read as a length of 67 runs past the pool
  EXPECT_EQ(info.GetPoolString(0), "ABC");
}

TEST(InfoIO, BytesAfterThePoolAreNotRead) {
  IodSpec spec;
  // Nine bytes past the pool are ignored because pool_size still says 11.
  spec.extra = 9;
  const auto info = Loaded(spec.Build().bytes());
  EXPECT_EQ(info.Pool().size(), 11u);
  EXPECT_EQ(info.Groups().size(), 3u);
}

TEST(InfoIO, AWrongMagicFillsTheHeaderAndKeepsWhatWasLoaded) {
  TInfoIO info;
  info.LoadFromBytes(IodSpec{}.Build().bytes());
  IodSpec other;
  other.magic = kMagic + 1;
  other.name_offsets = {0};
  // The second load, with the wrong magic, overwrites only the header: Header()[2] becomes 88 from
  // the new file, while the five records and three groups of the first load remain.
  info.LoadFromBytes(other.Build().bytes());
  EXPECT_EQ(info.Header()[0], kMagic + 1);
  EXPECT_EQ(info.Header()[2], 88);
  EXPECT_EQ(info.Records().size(), 5u);
  EXPECT_EQ(info.Groups().size(), 3u);

  // A fresh object given the same bytes ends up with a header and nothing else.
  ExpectHeaderOnly(Loaded(other.Build().bytes()), "fresh");
}

TEST(InfoIO, AShortFileFillsOnlyTheFirstHeaderBytes) {
  TInfoIO info;
  info.LoadFromBytes(IodSpec{}.Build().bytes());
  const std::vector<std::uint8_t> two = {0x99, 0x88};
  // Two bytes replace only the lowest two header bytes: 99 88 over 03 00 turns 0x55AA0003 into
  // 0x55AA8899.
  info.LoadFromBytes(two);
  EXPECT_EQ(info.Header()[0], static_cast<std::int32_t>(0x55AA8899));
  EXPECT_EQ(info.Header()[2], 5 * 88);
  EXPECT_EQ(info.Records().size(), 5u);

  const auto whole = IodSpec{}.Build();
  // Ten bytes give the magic, the first filler and the low two bytes of the record size.
  const auto ten = Loaded(whole.Cut(10));
  EXPECT_EQ(ten.Header()[0], kMagic);
  // 440 is 0x1B8 and fits in the two bytes read, while the high bytes stay as a fresh object had
  // them, so only the low 16 bits are compared.
  EXPECT_EQ(ten.Header()[2] & 0xFFFF, 5 * 88);
  EXPECT_EQ(ten.Header()[3], 0);
  ExpectHeaderOnly(ten, "ten bytes");
}

// A captureless lambda converts to this function pointer and changes one field of the default
// spec.
std::vector<std::uint8_t> With(void (*change)(IodSpec&)) {
  IodSpec spec;
  change(spec);
  return spec.Build().bytes();
}

// Sizes that cannot be right give nothing to go by: the header only.
TEST(InfoIO, SizesThatCannotBeRightKeepTheHeaderOnly) {
  // Each case breaks one size: it is negative, it is 439 which is not a multiple of 88, it is
  // INT_MIN, or the pool size is -1.
  const std::pair<std::string, std::vector<std::uint8_t>> cases[] = {
      {"negative record size", With([](IodSpec& s) { s.record_size = -88; })},
      {"record size no multiple of 88", With([](IodSpec& s) { s.record_size = 5 * 88 - 1; })},
      {"smallest record size", With([](IodSpec& s) { s.record_size = INT_MIN; })},
      {"negative pool size", With([](IodSpec& s) { s.pool_size = -1; })},
  };
  for (const auto& [label, bytes] : cases) {
    const auto info = Loaded(bytes);
    EXPECT_EQ(info.Header()[0], kMagic) << label;
    ExpectHeaderOnly(info, label);
  }
}

// A file that does not hold all that its header announces keeps what it has
// (a last record cut short filled with zeros) and builds its groups from
// that; nothing beyond the file is allocated.
TEST(InfoIO, AShortFileKeepsWhatItHas) {
  // The whole file is 28 + 440 + 11 = 479 bytes, and every case shown has an empty pool or one
  // without "DDRB", so "DDRB" at 6 reads as an empty name.
  const auto whole = IodSpec{}.Build();  // 28 + 5 * 88 + 11 bytes
  constexpr std::size_t records_end = 28 + 5 * 88;
  const struct {
    std::string label;
    std::vector<std::uint8_t> bytes;
    std::size_t records;
    std::size_t pool;
    std::vector<GroupSpec> groups;
  } cases[] = {
      {"cut after the header", whole.Cut(28), 0, 0, {}},
      {"cut after a record", whole.Cut(28 + 88), 1, 0, {{"", 0, 0}}},
      {"cut within a record", whole.Cut(28 + 88 + 10), 2, 0, {{"", 0, 0}}},
      {"cut within a name offset", whole.Cut(28 + 2 * 88 + 1), 3, 0, {{"", 0, 0}, {"", 6, 2}}},
      {"cut after the records", whole.Cut(records_end), 5, 0, {{"", 0, 0}, {"", 6, 2}, {"", 0, 4}}},
      {"cut in the pool", whole.Cut(records_end + 6), 5, 6, {{"PORTB", 0, 0}, {"", 6, 2}, {"PORTB", 0, 4}}},
      {"cut before the last byte", whole.Cut(whole.size() - 1), 5, 10, {{"PORTB", 0, 0}, {"", 6, 2}, {"PORTB", 0, 4}}},
      {"pool one byte past the file",
       With([](IodSpec& s) { s.pool_size = 12; }),
       5,
       11,
       {{"PORTB", 0, 0}, {"DDRB", 6, 2}, {"PORTB", 0, 4}}},
      {"largest pool size",
       With([](IodSpec& s) { s.pool_size = INT_MAX; }),
       5,
       11,
       {{"PORTB", 0, 0}, {"DDRB", 6, 2}, {"PORTB", 0, 4}}},
      // The pool's 11 bytes make a sixth record, named by its first four.
      {"one record more than the file",
       With([](IodSpec& s) { s.record_size = 6 * 88; }),
       6,
       0,
       {{"", 0, 0}, {"", 6, 2}, {"", 0, 4}, {"", 0x524F5005, 5}}},
      {"largest record size",
       With([](IodSpec& s) { s.record_size = INT_MAX - INT_MAX % 88; }),
       6,
       0,
       {{"", 0, 0}, {"", 6, 2}, {"", 0, 4}, {"", 0x524F5005, 5}}},
  };
  // Cut 28 + 2 * 88 + 1 leaves one byte, 06, of the third name offset; with zeros filled in it
  // reads as 6 and opens a group at record 2. Pool size 12 and INT_MAX yield only the file's 11
  // bytes. A record size of 6 * 88 or the largest multiple of 88 makes the pool bytes a sixth
  // record, whose offset 0x524F5005 is read little-endian with the length byte 5 lowest.
  for (const auto& c : cases) {
    const auto info = Loaded(c.bytes);
    EXPECT_EQ(info.Header()[0], kMagic) << c.label;
    EXPECT_EQ(info.Records().size(), c.records) << c.label;
    EXPECT_EQ(info.Pool().size(), c.pool) << c.label;
    ExpectGroups(info, c.groups, c.label);
  }
}

TEST(InfoIO, ARecordCutShortIsFilledWithZeros) {
  // The cut leaves 28 + 2 * 88 bytes of whole records, then the third record's 4-byte name offset,
  // 6, and three data bytes of 0x42.
  const auto info = Loaded(IodSpec{}.Build().Cut(28 + 2 * 88 + 4 + 3));  // a name offset and three bytes
  ASSERT_EQ(info.Records().size(), 3u);
  EXPECT_EQ(info.Records()[1].Data.back(), 0x41);  // the record before is whole
  EXPECT_EQ(info.Records()[2].NameOfs, 6);
  std::array<std::uint8_t, 84> expected{};
  std::fill_n(expected.begin(), 3, 0x42);
  EXPECT_EQ(info.Records()[2].Data, expected);
}

TEST(InfoIO, AnEmptyNameStandsForTheFileBesideTheProgram) {
  // The default path is "library/Korvel.iod" under the program's directory.
  EXPECT_EQ(TInfoIO::DefaultFileName(), platform::ProgramDir() / "library" / "Korvel.iod");
}

TEST(InfoIO, AGivenFileNameIsUsedAsItStands) {
  const testsupport::TempDir dir;
  // The name has no .iod ending, and the file still loads.
  const auto file = dir.Write("any.name", asmdefs_test::AsText(IodSpec{}.Build().bytes()));
  TInfoIO info;
  EXPECT_TRUE(info.LoadFromFile(file));
  EXPECT_EQ(info.Groups().size(), 3u);
}

TEST(InfoIO, AShortFileOnDiskKeepsWhatItHas) {
  const testsupport::TempDir dir;
  const auto cut = IodSpec{}.Build().Cut(28 + 5 * 88 + 6);
  TInfoIO info;
  EXPECT_TRUE(info.LoadFromFile(dir.Write("short.iod", asmdefs_test::AsText(cut))));
  EXPECT_EQ(info.Records().size(), 5u);
  EXPECT_EQ(info.Pool().size(), 6u);
  ExpectGroups(info, {{"PORTB", 0, 0}, {"", 6, 2}, {"PORTB", 0, 4}}, "short file");
}

TEST(InfoIO, WithoutAFileNothingChanges) {
  const testsupport::TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  // An absent path and a directory both return true and leave a fresh object untouched, with a
  // zero header.
  for (const auto* name : {"absent.iod", "folder"}) {
    TInfoIO info;
    EXPECT_TRUE(info.LoadFromFile(dir / name)) << name;
    EXPECT_EQ(info.Header()[0], 0) << name;
    ExpectHeaderOnly(info, name);
  }
}

// A pipe is no file to load, and must not make the loader wait for a writer.
TEST(InfoIO, APipeChangesNothing) {
  const testsupport::TempDir dir;
  const auto pipe = dir / "pipe.iod";
  // mkfifo creates a named pipe with owner read and write permission; opening it for reading would
  // block until a writer appears.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  TInfoIO info;
  // The result is not checked; the test passes only if the call returns and nothing has changed.
  info.LoadFromFile(pipe);
  EXPECT_EQ(info.Header()[0], 0);
  ExpectHeaderOnly(info, "pipe");
}

TEST(InfoIO, AFileThatCannotBeReadChangesNothing) {
  // Root ignores permission bits, so the read would succeed and the expectations below would not
  // hold.
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not hold for root";
  const testsupport::TempDir dir;
  const auto file = dir.Write("locked.iod", asmdefs_test::AsText(IodSpec{}.Build().bytes()));
  std::filesystem::permissions(file, std::filesystem::perms::none);
  TInfoIO info;
  // An unreadable file returns false, unlike an absent one, which returns true.
  EXPECT_FALSE(info.LoadFromFile(file));
  ExpectHeaderOnly(info, "locked");
}

}  // namespace
