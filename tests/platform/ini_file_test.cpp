/*
 * Checks IniFile against files written into a temporary folder. Table tests write a file, build a
 * new IniFile on its path, and compare what ReadString, ReadInteger or ReadBool return, or the
 * exact bytes WriteString leaves. Other tests measure peak memory around reads and writes of files
 * of many megabytes. The rest cover which missing or unopenable paths read as empty and which
 * raise, what a failed or interrupted write must leave untouched, and the modes of new and linked
 * files.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/peak_memory.h"
#include "support/same_bytes.h"
#include "support/temp_dir.h"

namespace {

using platform::IniFile;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

// One read case: the file's whole text, the section and key asked for, and the value that must
// come back; what names the case in failure messages.
struct ReadCase {
  const char* what;
  std::string text;
  const char* section;
  std::string key;
  std::string expected;  // "<default>" when the default must come back
};

// Taken together, the cases fix the reader's rules. Names match regardless of case and surrounding
// blanks, and the first matching section and the first matching key in it win. Matching quotes
// around the whole value come off, and the value is cut to 2047 bytes without splitting a
// multi-byte UTF-8 sequence.
TEST(IniFile, ReadsTheWayTheProfileFunctionsDo) {
  // At 3000 bytes this is well over the 2047-byte cut, so values built from it show where the cut
  // falls; value2047 is the longest value that comes back whole.
  const std::string longValue(3000, 'v');
  const std::string value2047 = longValue.substr(0, 2047);
  const std::string longKey(1000, 'K');
  const std::string hugeValue(5 * 1024 * 1024, 'v');  // far longer than a line is held
  // In the cut cases the two bytes \xC5\xBE form one UTF-8 sequence. After 2046 'v's it would end
  // at byte 2048, past the bound, so it is dropped whole; after 2045 it ends exactly at 2047 and
  // is kept. In the quote-at-the-cut case, "A=\"" plus kMaxLineLength - 3 bytes fills the held
  // line, so the closing quote is the first byte past it and the opening quote stays.
  const ReadCase cases[] = {
      {"exact", "[ConnectHW]\r\nCOM=3\r\n", "ConnectHW", "COM", "3"},
      {"case of names", "[connecthw]\r\ncom=3\r\n", "ConnectHW", "COM", "3"},
      {"blanks around names and value", "  [ ConnectHW ]  \r\n \t COM \t=  3 x  \r\n", "ConnectHW", "COM", "3 x"},
      {"double quotes", "[S]\nName=\"  a b  \"\n", "S", "Name", "  a b  "},
      {"single quotes", "[S]\nName='x'\n", "S", "Name", "x"},
      {"quotes that do not match", "[S]\nName=\"x'\n", "S", "Name", "\"x'"},
      {"one quote", "[S]\nName=\"\n", "S", "Name", "\""},
      {"quotes inside", "[S]\nName=a\"b\"c\n", "S", "Name", "a\"b\"c"},
      {"equals sign in the value", "[S]\nA=b=c\n", "S", "A", "b=c"},
      {"empty value is not the default", "[S]\nA=\n", "S", "A", ""},
      {"first of duplicate keys", "[S]\nA=1\nA=2\n", "S", "A", "1"},
      {"first of duplicate sections", "[S]\nA=1\n[T]\nB=2\n[S]\nA=9\n", "S", "A", "1"},
      {"a later section of the name is not searched", "[S]\nA=1\n[S]\nC=3\n", "S", "C", "<default>"},
      {"key without equals sign comes first", "[S]\nA\nA=2\n", "S", "A", "<default>"},
      {"comment line", "[S]\n;A=1\nA=2\n", "S", "A", "2"},
      {"commented section", ";[S]\nA=1\n[T]\n", "S", "A", "<default>"},
      {"key before any section", "A=1\n[S]\nB=2\n", "S", "A", "<default>"},
      {"key of another section", "[S]\nA=1\n[T]\n", "T", "A", "<default>"},
      {"missing section", "[S]\nA=1\n", "X", "A", "<default>"},
      {"lone CR line ends", "[S]\rA=1\rB=2", "S", "B", "2"},
      {"blank lines inside", "[S]\n\n\nA=1\n", "S", "A", "1"},
      // A value is cut to 2047 bytes whatever its key; quotes come off the
      // whole value before the cut, and blanks around it do not count.
      {"value of 3000 characters", "[S]\nA=" + longValue + "\n", "S", "A", value2047},
      {"a value held whole to the bound", "[S]\nA=" + value2047 + "\n", "S", "A", value2047},
      {"under a key of 1000 characters", "[S]\n" + longKey + " = " + value2047 + " \n", "S", longKey, value2047},
      {"a character across the cut is left out whole", "[S]\nA=" + longValue.substr(0, 2046) + "\xC5\xBEx\n", "S", "A",
       longValue.substr(0, 2046)},
      {"a character that ends at the bound is kept", "[S]\nA=" + longValue.substr(0, 2045) + "\xC5\xBEx\n", "S", "A",
       longValue.substr(0, 2045) + "\xC5\xBE"},
      {"quoted value of 3000 characters", "[S]\nA=\"" + longValue + "\"\n", "S", "A", value2047},
      {"quoted value of 5 MB", "[S]\nA='" + hugeValue + "'  \t\r\n", "S", "A", value2047},
      {"quoted value of 5 MB under a long key", "[S]\n" + longKey + "=\"" + hugeValue + "\"\n", "S", longKey,
       value2047},
      {"a long value in quotes that do not match", "[S]\nA=\"" + hugeValue + "'\n", "S", "A",
       "\"" + longValue.substr(0, 2046)},
      {"a character across the cut of a long quoted value",
       "[S]\nA=\"" + longValue.substr(0, 2046) + "\xC5\xBE" + hugeValue + "\"\n", "S", "A", longValue.substr(0, 2046)},
      {"a quote where the line is cut, the value going on",
       "[S]\nA=\"" + std::string(IniFile::kMaxLineLength - 3, 'v') + "\"" + hugeValue + "\n", "S", "A",
       "\"" + longValue.substr(0, 2046)},
      {"a run of continuation bytes across the cut, the line going on past it",
       "[S]\nA=" + longValue.substr(0, 2000) + "\xC5" + std::string(5000, '\x80') + "x\n", "S", "A",
       longValue.substr(0, 2000)},
      {"a key after an over-long line", "[S]\nB=" + hugeValue + "\nA=1\n", "S", "A", "1"},
      {"a section name past the bound is not seen", "[" + std::string(10000, ' ') + "T]\nB=2\n", "T", "B", "<default>"},
      {"empty file", "", "S", "A", "<default>"},
  };
  // One folder serves every case; each pass overwrites case.ini before a fresh IniFile is built on
  // it.
  const TempDir dir;
  for (const auto& c : cases) {
    const IniFile ini(dir.Write("case.ini", c.text).string());
    // The sentinel stands for whatever default is passed, so the expected text becomes the same
    // "dflt" handed to ReadString.
    const std::string expected = c.expected == "<default>" ? "dflt" : c.expected;
    EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), expected) << c.what;
  }
}

// Millions of lines before a key: each read passes over them once, holding
// only the line it is at, so memory does not grow with the file.
TEST(IniFile, AKeyIsFoundInOnePassHoldingOnlyTheCurrentLine) {
  const TempDir dir;
  const auto file = dir / "huge.ini";
  {
    std::ofstream out(file, std::ios::binary);
    // 1 MiB of bare line ends. Twenty blocks put the section 20 MiB into the file and one more
    // block separates it from its key, so a reader holding the file or the skipped lines would
    // pass the bound below.
    const std::string block(1024 * 1024, '\n');
    for (int i = 0; i < 20; ++i) out << block;
    out << "[ConnectHW]\n" << block << "COM=7\n";
  }
  const IniFile ini(file.string());
  // Resetting the peak first makes the later difference measure only the three reads, not the
  // writing of the file.
  ASSERT_TRUE(testsupport::ResetOwnPeakMemory());
  const long before = testsupport::PeakMemoryKb(::getpid());
  EXPECT_EQ(ini.ReadInteger("ConnectHW", "COM", 0), 7);
  // A key missing from a present section and a section missing from the file both scan on without
  // finding a match and give back the default.
  EXPECT_EQ(ini.ReadInteger("ConnectHW", "USB", 5), 5);
  EXPECT_EQ(ini.ReadString("Network", "HostName", "none"), "none");
  // 16 MiB expressed in KiB, less than the file's 21 MiB and more, so holding the whole file
  // cannot fit under it.
  EXPECT_LT(testsupport::PeakMemoryKb(::getpid()) - before, 16 * 1024);
}

// Only a file that does not exist is a file without keys; one that exists
// and does not open as a file raises, as a read that fails does (a file the
// user may not open is tested with the program run as another user).
TEST(IniFile, AMissingFileReadsAsEmptyAndOneThatDoesNotOpenRaises) {
  const TempDir dir;
  const auto file = dir.Write("file", "[S]\nA=1\n");
  // Three paths that do not exist: a file, one under missing folders, and one under a plain file,
  // whose open fails with ENOTDIR rather than not-found yet must still read as empty.
  for (const auto& name : {dir / "missing.ini", dir / "no" / "such" / "x.ini", file / "x.ini"}) {
    const IniFile ini(name.string());
    EXPECT_EQ(ini.ReadString("S", "A", "dflt"), "dflt") << name;
    EXPECT_EQ(ini.ReadInteger("S", "A", 7), 7) << name;
  }
  std::filesystem::create_directory(dir / "folder.ini");
  // The folder and the FIFO both exist but are not regular files; nothing writes to the FIFO, so
  // the throw is expected without the read waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
  for (const auto& name : {dir / "folder.ini", dir / "fifo.ini"}) {
    const IniFile ini(name.string());
    EXPECT_THROW(ini.ReadString("S", "A", "dflt"), platform::EFileStreamError) << name;
    EXPECT_THROW(ini.ReadInteger("S", "A", 7), platform::EFileStreamError) << name;
  }
}

TEST(IniFile, ReadsIntegersAndBooleansLikeTheClassLibrary) {
  struct Case {
    std::string stored;  // written after "A=", or "<none>" for no key
    std::int32_t integer;
    bool boolean;  // with the default True
  };
  // Both $ and 0x/0X mark hexadecimal, and $FFFFFFFF wraps to -1 as 32 bits. Blanks and quotes
  // around the number come off. Empty, non-numeric, trailing-garbage, out-of-range and fractional
  // text gives the default 99. For ReadBool only "0" reads false here.
  const Case cases[] = {
      {"12", 12, true},         {"-5", -5, true},        {"$1F", 31, true}, {"0x1F", 31, true},
      {"0X1f", 31, true},       {"$FFFFFFFF", -1, true}, {"0", 0, false},   {" 7 ", 7, true},
      {"\"42\"", 42, true},     {"", 99, true},          {"abc", 99, true}, {"12a", 99, true},
      {"2147483648", 99, true}, {"0x", 99, true},        {"1.5", 99, true}, {"<none>", 99, true},
  };
  const TempDir dir;
  for (const auto& c : cases) {
    const IniFile ini(dir.Write("int.ini", c.stored == "<none>" ? "[S]\n" : "[S]\nA=" + c.stored + "\n").string());
    EXPECT_EQ(ini.ReadInteger("S", "A", 99), c.integer) << c.stored;
    EXPECT_EQ(ini.ReadBool("S", "A", true), c.boolean) << c.stored;
  }
  // A missing key gives the default even when that default is false, so ReadBool does not fall
  // back to true on its own.
  const IniFile empty(dir.Write("empty.ini", "").string());
  EXPECT_FALSE(empty.ReadBool("S", "A", false));
}

// One write case: the file before the write, or no file, the key and value written, and every byte
// the file must hold afterwards.
struct WriteCase {
  const char* what;
  std::string before;  // "<none>": the file does not exist
  const char* section;
  std::string key;
  const char* value;
  std::string after;
};

// The expected texts fix the writer's rules. A matched line becomes key=value with the file's own
// spelling of the key and the line's own end. A new key goes straight after its section's last
// non-blank line, ending in CRLF. A new section is appended with CRLF lines, and a file with no
// final line end gets one first.
TEST(IniFile, WriteChangesOnlyTheKeysLine) {
  const std::string messy = "; settings\n[S]\nA=1\n  ; note\nB=2\n\n[T]\r\nA=1\r\n";
  const std::string longKey(3000, 'K');
  // A line whose CR is the last byte of the reader's first 64 KiB and whose
  // LF is the first of the next; a long line without a line end.
  const std::string toBoundary = "[S]\r\nB=" + std::string(64 * 1024 - 8, 'v');
  // A last line of over 10000 bytes with no line end, so adding a key after it needs a CRLF
  // written first.
  const std::string longLast = "[S]\nB=" + std::string(10000, 'v');
  const WriteCase cases[] = {
      {"replace, other lines kept byte for byte", messy, "S", "a", "5",
       "; settings\n[S]\nA=5\n  ; note\nB=2\n\n[T]\r\nA=1\r\n"},
      {"new key after the section's last entry", messy, "S", "C", "3",
       "; settings\n[S]\nA=1\n  ; note\nB=2\nC=3\r\n\n[T]\r\nA=1\r\n"},
      {"new key in the last section", messy, "t", "B", "x",
       "; settings\n[S]\nA=1\n  ; note\nB=2\n\n[T]\r\nA=1\r\nB=x\r\n"},
      {"new section at the end", messy, "U", "K", "v", messy + "[U]\r\nK=v\r\n"},
      {"file without a final line end", "[S]\nA=1", "T", "B", "2", "[S]\nA=1\r\n[T]\r\nB=2\r\n"},
      {"section without a final line end", "[S]\nA=1", "S", "B", "2", "[S]\nA=1\r\nB=2\r\n"},
      {"empty section", "[S]\n[T]\n", "S", "A", "1", "[S]\nA=1\r\n[T]\n"},
      {"lines that end in a lone CR", "[S]\rA=1\r\r[T]\rB=2", "S", "C", "3", "[S]\rA=1\rC=3\r\n\r[T]\rB=2"},
      {"a key between lines of every end", "[S]\r\nA=1\rB=2\nC=3", "S", "b", "x", "[S]\r\nA=1\rB=x\nC=3"},
      {"first of duplicate sections", "[S]\nA=1\n[S]\nA=2\n", "S", "A", "7", "[S]\nA=7\n[S]\nA=2\n"},
      {"key without equals sign", "[S]\nA\n", "S", "A", "1", "[S]\nA=1\n"},
      {"the file's spelling of the key stays", "[ s ]\n  a = 1  \n", "S", "A", "2", "[ s ]\na=2\n"},
      {"empty value", "[S]\nA=1\n", "S", "A", "", "[S]\nA=\n"},
      {"new file", "<none>", "S", "A", "1", "[S]\r\nA=1\r\n"},
      {"an over-long key line is replaced whole", "[S]\nA=\"" + std::string(10000, 'v') + "\"\nB=1\n", "S", "A", "5",
       "[S]\nA=5\nB=1\n"},
      {"a key of 3000 characters", "[S]\n" + longKey + "=" + std::string(3000, 'v') + "\n", "S", longKey, "5",
       "[S]\n" + longKey + "=5\n"},
      {"a line end across the reader's blocks", toBoundary + "\r\nA=1\r\n", "S", "A", "2", toBoundary + "\r\nA=2\r\n"},
      {"a new key after a line end across the reader's blocks", toBoundary + "\r\n[T]\r\n", "S", "C", "3",
       toBoundary + "\r\nC=3\r\n[T]\r\n"},
      {"a new key after a long last line without a line end", longLast, "S", "C", "3", longLast + "\r\nC=3\r\n"},
      {"a section as a reader sees it", "[" + std::string(10000, ' ') + "T]\nB=1\n", "T", "B", "2",
       "[" + std::string(10000, ' ') + "T]\nB=1\n[T]\r\nB=2\r\n"},
  };
  // A fresh folder per case, so the new-file case finds no w.ini left from the case before it.
  for (const auto& c : cases) {
    const TempDir dir;
    const auto file = dir / "w.ini";
    if (c.before != "<none>") dir.Write("w.ini", c.before);
    IniFile ini(file.string());
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_TRUE(testsupport::SameBytes(ReadFileBytes(file), c.after)) << c.what;
    // Reading back through the same object checks that the written line is found under the
    // reader's rules, including where the old section line was beyond the reader's sight.
    EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), c.value) << c.what;
  }
}

// A key's write streams the file through, once to find the key's place
// and once to copy it with the key set: a file of millions of short lines
// costs no more memory than a few blocks, whether the key is replaced, added
// to its section or added in a new section at the end.
TEST(IniFile, ManyMegabytesOfShortLinesAreWrittenHoldingOnlyAFewBlocks) {
  // Each block is 16384 lines of "a=1\n", exactly 65536 bytes, so 128 blocks put 8 MiB of keys
  // inside [S].
  constexpr std::size_t kBlocks = 128;  // of 64 KiB: 8 MiB
  const std::string block = [] {
    std::string lines;
    while (lines.size() < 64 * 1024) lines += "a=1\n";
    return lines;
  }();
  const TempDir dir;
  const auto file = dir / "huge.ini";
  {
    std::ofstream out(file, std::ios::binary);
    out << "[S]\nA=1\n";
    for (std::size_t i = 0; i < kBlocks; ++i) out << block;
    out << "[T]\nB=2\n";
  }
  IniFile ini(file.string());
  ASSERT_TRUE(testsupport::ResetOwnPeakMemory());
  const long before = testsupport::PeakMemoryKb(::getpid());
  // The three writes take the three paths: replacing a key, adding a key to the last section, and
  // appending a new section.
  ini.WriteString("S", "A", "replaced");
  ini.WriteString("T", "C", "added");
  ini.WriteString("U", "D", "new");
  // 2 MiB in KiB, a quarter of the 8 MiB file, so neither the file nor one section's lines may be
  // held whole.
  EXPECT_LT(testsupport::PeakMemoryKb(::getpid()) - before, 2 * 1024);
  // "[S]\nA=replaced\n" is 15 bytes, "[T]\nB=2\n" 8, "C=added\r\n" 9 and "[U]\r\nD=new\r\n" 12.
  EXPECT_EQ(std::filesystem::file_size(file), 15 + kBlocks * block.size() + 8 + 9 + 12);
  std::ifstream in(file, std::ios::binary);
  std::string head(15, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  EXPECT_EQ(head, "[S]\nA=replaced\n");
  // Skips the untouched blocks and reads the tail: the added key after [T]'s last line, then the
  // new section.
  in.seekg(static_cast<std::streamoff>(15 + kBlocks * block.size()));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[T]\nB=2\nC=added\r\n[U]\r\nD=new\r\n");
}

TEST(IniFile, WritesIntegersAsDecimalText) {
  const TempDir dir;
  IniFile ini((dir / "n.ini").string());
  ini.WriteInteger("S", "A", -300);
  ini.WriteInteger("S", "B", 0x1F);
  // The first write creates the file with [S] in CRLF lines, and the second adds B after A; 0x1F
  // is written as decimal 31.
  EXPECT_EQ(ReadFileBytes(dir / "n.ini"), "[S]\r\nA=-300\r\nB=31\r\n");
}

TEST(IniFile, FailedWriteThrowsAndCreatesNothing) {
  const TempDir dir;
  std::filesystem::create_directory(dir / "folder.ini");
  dir.Write("plain", "x");
  // A path under a missing folder, an existing folder, and a path under a plain file: none can
  // become a file, so each write must raise IniFileError without creating the folder or touching
  // the plain file.
  for (const auto& name : {dir / "missing" / "x.ini", dir / "folder.ini", dir / "plain" / "x.ini"}) {
    IniFile ini(name.string());
    EXPECT_THROW(ini.WriteString("S", "A", "1"), platform::IniFileError) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  EXPECT_EQ(ReadFileBytes(dir / "plain"), "x");
}

TEST(IniFile, AWriteThatFailsPartwayLeavesTheFileAsItWas) {
  const TempDir dir;
  // The key goes into the first section, so a file rewritten in place and
  // cut short would lose the lines after it: the comment and the other
  // section.
  const std::string before = "; mine\r\n[S]\r\nA=1\r\n\r\n[T]\r\n; note\r\nB=2\r\n";
  const auto file = dir.Write("w.ini", before);
  IniFile ini(file.string());
  {
    // The limit is half the old file's size and is in force only inside this scope, so the write
    // fails partway and the file is checked after the limit is gone.
    const testsupport::FileSizeLimit limit(before.size() / 2);
    EXPECT_THROW(ini.WriteString("S", "C", "3"), platform::IniFileError);
  }
  EXPECT_EQ(ReadFileBytes(file), before);
  std::size_t entries = 0;
  // Counting the folder's entries shows that no temporary file is left beside w.ini.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no half-written file is left beside it";
}

TEST(IniFile, ANewFileGetsThePermissionsTheUmaskLeaves) {
  namespace fs = std::filesystem;
  const TempDir dir;
  // The umask is set just for this write and restored after it; the expected 0640 has no execute
  // bits and nothing for others.
  const mode_t previous = ::umask(027);
  IniFile((dir / "new.ini").string()).WriteString("S", "A", "1");
  ::umask(previous);
  EXPECT_EQ(fs::status(dir / "new.ini").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(IniFile, AWriteKeepsPermissionsAndReplacesTheTargetOfALink) {
  namespace fs = std::filesystem;
  const TempDir dir;
  const auto file = dir.Write("real.ini", "[S]\nA=1\n");
  const auto permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(file, permissions);
  fs::create_symlink(file, dir / "link.ini");
  IniFile ini((dir / "link.ini").string());
  ini.WriteString("S", "A", "2");
  // The write must reach real.ini through the link: link.ini stays a link, and real.ini keeps its
  // new content and its 0640 mode.
  EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
  EXPECT_EQ(ReadFileBytes(file), "[S]\nA=2\n");
  EXPECT_EQ(fs::status(file).permissions(), permissions);
}

}  // namespace
