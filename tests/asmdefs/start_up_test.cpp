// The start-up and shut-down steps with their files in the library folder
// beside the program (here: beside this test).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "asmdefs/def_symb_unit.h"
#include "asmdefs/info_io_unit.h"
#include "asmdefs/keyword_unit.h"
#include "asmdefs/program_item_names.h"
#include "file_bytes.h"
#include "platform/program_file.h"

namespace {

using asmdefs::DefSymb;
using asmdefs::InfoIO;
using asmdefs_test::FileBytes;

// Each test starts and ends with no library folder beside the program. TearDown shuts the units
// down in the reverse of StartBoth's order, so even a failed assertion leaves no loaded
// definitions or stale files for the next test.
class LibraryFolder : public ::testing::Test {
 protected:
  void SetUp() override { Remove(); }
  void TearDown() override {
    asmdefs::DoneInfoIOUnit();
    asmdefs::DoneSymbolUnit();
    asmdefs::DoneDefSymbUnit();
    Remove();
  }

  static std::filesystem::path Folder() { return platform::ProgramDir() / "library"; }
  static void Remove() {
    // With an error_code, remove_all reports a missing folder instead of throwing, so SetUp also
    // works when nothing was left behind.
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
  }
  static void Write(const char* name, const FileBytes& bytes) {
    // The folder may not exist yet, because SetUp removed it.
    std::filesystem::create_directories(Folder());
    std::ofstream out(Folder() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.bytes().data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Definitions first, then the symbol unit, then the I/O information unit. The start-up order
  // test at the end follows the same order.
  static void StartBoth() {
    asmdefs::InitDefSymbUnit();
    asmdefs::InitSymbolUnit();
    asmdefs::InitInfoIOUnit();
  }

  // A definition file that start-up accepts as valid and reads as four items.
  static FileBytes ValidDef() {
    FileBytes file;
    file.Int32(1).Int32(0x005A0002).Int32(2).Int32(0);
    file.Fill(36, 0).Int32(4).Int32(100).Fill(44, 0);
    return file.Fill(4, 0x11).Fill(2, 0x22).Int32(static_cast<std::int32_t>(0xFFA5FFFD));
  }
  // An I/O description holding one group, whose name is "PIN".
  static FileBytes ValidIod() {
    FileBytes file;
    file.Int32(0x55AA0003).Int32(0).Int32(88).Int32(4).Int32(0).Int32(0).Int32(0);
    return file.Int32(0).Fill(84, 0).PoolString("PIN");
  }
};

TEST_F(LibraryFolder, WithoutFilesStartUpLeavesEmptyDefinitions) {
  StartBoth();
  ASSERT_NE(DefSymb, nullptr);
  EXPECT_EQ(DefSymb->Count(), 0);
  EXPECT_FALSE(DefSymb->Valid());
  ASSERT_NE(InfoIO, nullptr);
  EXPECT_TRUE(InfoIO->Records().empty());
}

TEST_F(LibraryFolder, StartUpLoadsBothFiles) {
  Write("Korvel.def", ValidDef());
  Write("Korvel.iod", ValidIod());
  StartBoth();
  EXPECT_TRUE(DefSymb->Valid());
  EXPECT_EQ(DefSymb->Items().size(), 4u);
  ASSERT_EQ(InfoIO->Groups().size(), 1u);
  EXPECT_EQ(InfoIO->Groups()[0].Name, "PIN");
}

TEST_F(LibraryFolder, TheSymbolModuleKeepsTheLoadedDefinitions) {
  Write("Korvel.def", ValidDef());
  asmdefs::InitDefSymbUnit();
  // InitSymbolUnit keeps the object that InitDefSymbUnit loaded rather than replacing it, and only
  // DoneDefSymbUnit resets the pointer to null.
  const auto* first = DefSymb.get();
  asmdefs::InitSymbolUnit();
  EXPECT_EQ(DefSymb.get(), first);
  asmdefs::DoneSymbolUnit();
  asmdefs::DoneDefSymbUnit();
  EXPECT_EQ(DefSymb, nullptr);
}

TEST_F(LibraryFolder, MalformedOrUnreadableFilesDoNotStopStartUp) {
  // A record count far beyond the file.
  Write("Korvel.def", FileBytes{}.Int32(INT32_MAX).Int32(0x005A0002).Int32(0).Int32(0));
  std::filesystem::create_directories(Folder());
  // A named pipe stands where the I/O file would be. Start-up must still return, and it must leave
  // the I/O header's first value at zero.
  ASSERT_EQ(::mkfifo((Folder() / "Korvel.iod").c_str(), 0600), 0);
  StartBoth();
  EXPECT_FALSE(DefSymb->Valid());
  EXPECT_TRUE(DefSymb->Records().empty());
  EXPECT_EQ(InfoIO->Header()[0], 0);
}

// The keyword tables are built first and released last. After DoneKeyWordUnit the first keyword's
// operand set reads zero, and by then InfoIO and DefSymb are already null.
TEST(StartUpOrder, KeyWordTablesBuildAndReleaseAroundTheDefinitions) {
  asmdefs::InitKeyWordUnit();
  asmdefs::InitDefSymbUnit();
  asmdefs::InitSymbolUnit();
  asmdefs::InitItemNamesUnit();
  asmdefs::InitInfoIOUnit();
  EXPECT_EQ(asmdefs::KeyWords()[0].OpSet1, asmdefs::OperandSetOf({2, 4, 5}));
  EXPECT_EQ(asmdefs::ProgramItemNames[0], "začátek programu");
  asmdefs::DoneInfoIOUnit();
  asmdefs::DoneItemNamesUnit();
  asmdefs::DoneSymbolUnit();
  asmdefs::DoneDefSymbUnit();
  asmdefs::DoneKeyWordUnit();
  EXPECT_EQ(InfoIO, nullptr);
  EXPECT_EQ(DefSymb, nullptr);
  EXPECT_EQ(asmdefs::KeyWords()[0].OpSet1, 0u);
}

}  // namespace
