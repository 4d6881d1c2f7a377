#include "asmdefs/info_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr std::int32_t kMagic = 0x55AA0003;

// An I/O definition file. By default: a pool with "PORTB" at 0 and "DDRB"
// at 6, and five records named 0, 0, 6, 6, 0; sizes follow from the contents
// unless set.
struct IodSpec {
  std::int32_t magic = kMagic;
  std::vector<std::int32_t> name_offsets = {0, 0, 6, 6, 0};
  std::optional<std::int32_t> record_size;  // default: 88 per record
  std::optional<std::int32_t> pool_size;    // default: the pool's length
  std::vector<std::string> pool = {"PORTB", "DDRB"};
  std::size_t extra = 0;

  FileBytes PoolBytes() const {
    FileBytes bytes;
    for (const auto& text : pool) bytes.PoolString(text);
    return bytes;
  }

  FileBytes Build() const {
    const auto pool_bytes = PoolBytes();
    FileBytes file;
    file.Int32(magic)
        .Int32(0x01010101)
        .Int32(record_size.value_or(static_cast<std::int32_t>(88 * name_offsets.size())))
        .Int32(pool_size.value_or(static_cast<std::int32_t>(pool_bytes.size())))
        .Int32(0x02020202)
        .Int32(0x03030303)
        .Int32(0x04040404);
    for (std::size_t i = 0; i < name_offsets.size(); ++i) {
      file.Int32(name_offsets[i]).Fill(84, static_cast<std::uint8_t>(0x40 + i));
    }
    return file.Append(pool_bytes.bytes()).Fill(extra, 0xEE);
  }
};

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
  spec.name_offsets = {0, 5};
  ExpectGroups(Loaded(spec.Build().bytes()), {{"PINB", 0, 0}, {"PINB", 5, 1}}, "same text twice");
}

TEST(InfoIO, NoRecordsMakeNoGroupsWhateverThePool) {
  IodSpec spec;
  spec.name_offsets = {};
  const auto info = Loaded(spec.Build().bytes());
  EXPECT_TRUE(info.Records().empty());
  EXPECT_TRUE(info.Groups().empty());
  EXPECT_EQ(info.Pool().size(), 11u);
}

TEST(InfoIO, PoolStringsFromEmptyToTheLongest) {
  IodSpec spec;
  const std::string longest(255, 'L');
  spec.pool = {"", longest};
  spec.name_offsets = {0, 1};
  ExpectGroups(Loaded(spec.Build().bytes()), {{"", 0, 0}, {longest, 1, 1}}, "empty and 255");
}

TEST(InfoIO, NameOffsetsOutsideThePoolGiveEmptyNames) {
  IodSpec spec;
  spec.pool = {"ABC"};  // pool bytes 0 to 3
  spec.name_offsets = {-1, 4, 0, INT_MAX, INT_MIN};
  const auto info = Loaded(spec.Build().bytes());
  // -1 is where grouping starts, so the first record opens no group.
  ExpectGroups(info, {{"", 4, 1}, {"ABC", 0, 2}, {"", INT_MAX, 3}, {"", INT_MIN, 4}}, "outside");
  EXPECT_EQ(info.GetPoolString(3), "");  // 'C' read as a length of 67 runs past the pool
  EXPECT_EQ(info.GetPoolString(0), "ABC");
}

TEST(InfoIO, BytesAfterThePoolAreNotRead) {
  IodSpec spec;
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
  info.LoadFromBytes(other.Build().bytes());
  EXPECT_EQ(info.Header()[0], kMagic + 1);
  EXPECT_EQ(info.Header()[2], 88);
  EXPECT_EQ(info.Records().size(), 5u);
  EXPECT_EQ(info.Groups().size(), 3u);

  ExpectHeaderOnly(Loaded(other.Build().bytes()), "fresh");
}

TEST(InfoIO, AShortFileFillsOnlyTheFirstHeaderBytes) {
  TInfoIO info;
  info.LoadFromBytes(IodSpec{}.Build().bytes());
  const std::vector<std::uint8_t> two = {0x99, 0x88};
  info.LoadFromBytes(two);
  EXPECT_EQ(info.Header()[0], static_cast<std::int32_t>(0x55AA8899));
  EXPECT_EQ(info.Header()[2], 5 * 88);
  EXPECT_EQ(info.Records().size(), 5u);

  const auto whole = IodSpec{}.Build();
  const auto ten = Loaded(whole.Cut(10));
  EXPECT_EQ(ten.Header()[0], kMagic);
  EXPECT_EQ(ten.Header()[2] & 0xFFFF, 5 * 88);
  EXPECT_EQ(ten.Header()[3], 0);
  ExpectHeaderOnly(ten, "ten bytes");
}

// A file that does not hold all that its header announces, or whose sizes
// cannot be right, fills the header only.
TEST(InfoIO, MalformedSizesAndTruncationKeepTheHeaderOnly) {
  auto with = [](auto change) {
    IodSpec spec;
    change(spec);
    return spec.Build().bytes();
  };
  const auto whole = IodSpec{}.Build();
  constexpr std::size_t records_end = 28 + 5 * 88;
  const std::pair<std::string, std::vector<std::uint8_t>> cases[] = {
      {"negative record size", with([](IodSpec& s) { s.record_size = -88; })},
      {"record size no multiple of 88", with([](IodSpec& s) { s.record_size = 5 * 88 - 1; })},
      {"largest record size", with([](IodSpec& s) { s.record_size = INT_MAX - INT_MAX % 88; })},
      {"negative pool size", with([](IodSpec& s) { s.pool_size = -1; })},
      {"largest pool size", with([](IodSpec& s) { s.pool_size = INT_MAX; })},
      {"pool one byte past the file", with([](IodSpec& s) { s.pool_size = 12; })},
      {"one record more than the file", with([](IodSpec& s) { s.record_size = 6 * 88; })},
      {"cut after the header", whole.Cut(28)},
      {"cut in the records", whole.Cut(28 + 88)},
      {"cut after the records", whole.Cut(records_end)},
      {"cut in the pool", whole.Cut(records_end + 6)},
      {"cut before the last byte", whole.Cut(whole.size() - 1)},
  };
  for (const auto& [label, bytes] : cases) {
    const auto info = Loaded(bytes);
    EXPECT_EQ(info.Header()[0], kMagic) << label;
    ExpectHeaderOnly(info, label);
  }
}

TEST(InfoIO, AnEmptyNameStandsForTheFileBesideTheProgram) {
  EXPECT_EQ(TInfoIO::DefaultFileName(), platform::ProgramDir() / "library" / "Korvel.iod");
}

TEST(InfoIO, AGivenFileNameIsUsedAsItStands) {
  const testsupport::TempDir dir;
  const auto file = dir.Write("any.name", asmdefs_test::AsText(IodSpec{}.Build().bytes()));
  TInfoIO info;
  EXPECT_TRUE(info.LoadFromFile(file));
  EXPECT_EQ(info.Groups().size(), 3u);
}

TEST(InfoIO, WithoutAFileNothingChanges) {
  const testsupport::TempDir dir;
  std::filesystem::create_directory(dir / "folder");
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
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  TInfoIO info;
  info.LoadFromFile(pipe);
  EXPECT_EQ(info.Header()[0], 0);
  ExpectHeaderOnly(info, "pipe");
}

TEST(InfoIO, AFileThatCannotBeReadChangesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not hold for root";
  const testsupport::TempDir dir;
  const auto file = dir.Write("locked.iod", asmdefs_test::AsText(IodSpec{}.Build().bytes()));
  std::filesystem::permissions(file, std::filesystem::perms::none);
  TInfoIO info;
  EXPECT_FALSE(info.LoadFromFile(file));
  ExpectHeaderOnly(info, "locked");
}

}  // namespace
