#include "platform/ini_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "platform/ascii_text.h"
#include "platform/file_bytes.h"
#include "platform/file_replacement.h"
#include "platform/integer_text.h"
#include "platform/text_lines.h"
#include "platform/utf8_text.h"

namespace platform {

namespace {

constexpr std::string_view kBlanks = " \t\v\f\r\n";
constexpr std::string_view kLineEnd = "\r\n";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool IsSectionHeader(std::string_view trimmed) { return !trimmed.empty() && trimmed.front() == '['; }

// The name between "[" and the first "]", or to the end of a line without one.
std::string_view SectionName(std::string_view header) {
  const auto inner = header.substr(1);
  return Trim(inner.substr(0, inner.find(']')));
}

std::string_view KeyName(std::string_view entry) { return Trim(entry.substr(0, entry.find('='))); }

// The quote of a matching pair that encloses `value`, if one does.
std::optional<char> EnclosingQuote(std::string_view value) {
  const bool quoted =
      value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'');
  return quoted ? std::optional<char>(value.front()) : std::nullopt;
}

std::string_view Unquote(std::string_view value) {
  return EnclosingQuote(value) ? value.substr(1, value.size() - 2) : value;
}

// Follows the lines of a file, in order, to the key of a section: the first
// section of the name, and in it the first key of the name. It holds nothing
// of the lines it is shown.
class KeySearch {
 public:
  enum class Line {
    Other,         // outside the section, or blank
    Header,        // the section's header
    Entry,         // a line of the section that is not the key
    Key,           // the key's line: the search is over
    AfterSection,  // the header after the section: the search is over
  };

  KeySearch(std::string_view section, std::string_view ident) : section_(section), ident_(ident) {}

  Line Feed(std::string_view line) {
    const auto text = Trim(line);
    if (IsSectionHeader(text)) {
      if (inSection_) return Line::AfterSection;
      inSection_ = AsciiEqualNoCase(SectionName(text), section_);
      return inSection_ ? Line::Header : Line::Other;
    }
    if (!inSection_ || text.empty()) return Line::Other;
    return AsciiEqualNoCase(KeyName(text), ident_) ? Line::Key : Line::Entry;
  }

 private:
  std::string_view section_;
  std::string_view ident_;
  bool inSection_ = false;
};

// The value of a key's line; none when the line has no "=".
std::optional<std::string> ValueOf(std::string_view keyLine) {
  const auto entry = Trim(keyLine);
  const auto equals = entry.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return CutUtf8(Unquote(Trim(entry.substr(equals + 1))), IniFile::kMaxValueLength);
}

std::optional<char> LastNonBlank(std::string_view text) {
  const auto last = text.find_last_not_of(kBlanks);
  return last != std::string_view::npos ? std::optional<char>(text[last]) : std::nullopt;
}

// Where the value of a line starts: past its first "=" and the blanks after
// it; npos for a line of no "=".
std::size_t ValueStart(std::string_view line) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return equals;
  return std::min(line.find_first_not_of(kBlanks, equals + 1), line.size());
}

// A value as a line's text that reads back as it: in `quote` when the value
// had quotes, bare when it reads back so, else in double quotes.
std::string ValueText(std::string_view value, std::optional<char> quote) {
  if (!quote && Trim(value).size() == value.size() && !EnclosingQuote(value)) return std::string(value);
  const char mark = quote.value_or('"');
  return mark + std::string(value) + mark;
}

// The quote that encloses a value which starts with `start` and ends, past
// what is held of it, with `last`.
std::optional<char> QuoteAround(std::string_view start, char last) {
  const bool quoted = !start.empty() && start.front() == last && (last == '"' || last == '\'');
  return quoted ? std::optional<char>(last) : std::nullopt;
}

// A line longer than IniFile::kMaxLineLength as a reader gives it. `held`
// is its first kMaxLineLength + 1 bytes; `restEnd` the last byte that is not
// a blank of the rest, which decides, with the value's first byte, whether
// the value is quoted: a line's blanks at the end do not count.
std::string SeenLongLine(std::string_view held, std::optional<char> restEnd) {
  const auto kept = held.substr(0, Utf8CutLength(held, IniFile::kMaxLineLength));
  const std::size_t valueStart = ValueStart(kept);
  if (valueStart == std::string_view::npos || valueStart > IniFile::kMaxKeyPartLength) return std::string(kept);
  const auto start = kept.substr(valueStart);
  const auto last = restEnd ? restEnd : LastNonBlank(held.substr(kept.size()));
  if (!last) {  // the value ends within what is held
    const auto value = Trim(start);
    return std::string(kept.substr(0, valueStart)) +
           ValueText(CutUtf8(Unquote(value), IniFile::kMaxValueLength), EnclosingQuote(value));
  }
  // The value goes on past the cut: its last byte only tells whether it is
  // quoted, and is never part of what is read. The held start is long
  // enough to give the cut value (a cut that ended it early stands in a run
  // of continuation bytes that also holds the value's own cut), and its
  // blanks at the end lie inside the value.
  const auto quote = QuoteAround(start, *last);
  const auto cut = CutUtf8(start.substr(quote ? 1 : 0), IniFile::kMaxValueLength);
  return std::string(kept.substr(0, valueStart)) + ValueText(cut, quote);
}

// Where a key's write changes the file: the bytes from `start` up to `end`
// give way to `text`.
struct KeyEdit {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string text;
};

// An offset past any file's end: an edit there adds to the end.
constexpr std::uint64_t kPastTheEnd = UINT64_MAX;

// Reads up to `bytes.size()` bytes at `offset` of the open file; raises
// EFileStreamError when the read fails.
std::size_t ReadBytesAt(int fd, std::span<char> bytes, std::uint64_t offset) {
  const std::int64_t got = ReadAt(fd, bytes, offset);
  if (got < 0) throw EFileStreamError(kStreamReadError);
  return static_cast<std::size_t>(got);
}

// The length of the line end (CR LF, CR or LF) at `offset`, where a line's
// text ends; 0 at the end of the file.
std::uint64_t LineEndLength(int fd, std::uint64_t offset) {
  std::array<char, 2> bytes{};
  const std::size_t got = ReadBytesAt(fd, bytes, offset);
  if (got == 0) return 0;
  return bytes[0] == '\r' && got == 2 && bytes[1] == '\n' ? 2 : 1;
}

// Whether the file's last byte ends a line; true for an empty file.
bool EndsWithLineEnd(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw EFileStreamError(kStreamReadError);
  if (info.st_size == 0) return true;
  std::array<char, 1> last{};
  return ReadBytesAt(fd, last, static_cast<std::uint64_t>(info.st_size - 1)) == 0 || last[0] == '\r' || last[0] == '\n';
}

// The edit that sets the key, by the rules of WriteString, found in one
// pass over the lines as a reader sees them: the key's line is replaced
// whole; a new key goes after the line end of the section's last entry (its
// header when it has none), a new section at the end of the file.
KeyEdit PlanKeyEdit(IniLineReader& lines, std::string_view section, std::string_view ident, std::string_view value) {
  std::string entry = std::string(ident) + "=" + std::string(value) + std::string(kLineEnd);
  if (!lines.IsOpen()) return {0, kPastTheEnd, "[" + std::string(section) + "]" + std::string(kLineEnd) + entry};
  KeySearch search(section, ident);
  std::optional<std::uint64_t> lastEntryEnd;  // where the text of the section's last line ends
  for (std::string line; lines.ReadNonEmptyLine(line);) {
    const auto kind = search.Feed(line);
    if (kind == KeySearch::Line::AfterSection) break;
    if (kind == KeySearch::Line::Key) {
      return {lines.LineStart(), lines.LineTextEnd(), std::string(KeyName(Trim(line))) + "=" + std::string(value)};
    }
    if (kind != KeySearch::Line::Other) lastEntryEnd = lines.LineTextEnd();
  }
  const int fd = lines.Descriptor();
  if (lastEntryEnd) {
    const std::uint64_t lineEnd = LineEndLength(fd, *lastEntryEnd);
    if (lineEnd == 0) entry.insert(0, kLineEnd);
    return {*lastEntryEnd + lineEnd, *lastEntryEnd + lineEnd, std::move(entry)};
  }
  std::string text = "[" + std::string(section) + "]" + std::string(kLineEnd) + entry;
  if (!EndsWithLineEnd(fd)) text.insert(0, kLineEnd);
  return {kPastTheEnd, kPastTheEnd, std::move(text)};
}

// The new content of the file: its bytes with the edit made, taken from
// the open file a block at a time.
void WriteEdited(const IniLineReader& lines, const KeyEdit& edit, FileReplacement& output) {
  if (!output.AppendFrom(lines.Descriptor(), 0, edit.start)) throw EFileStreamError(kStreamReadError);
  output.Append(edit.text);
  if (!output.AppendFrom(lines.Descriptor(), edit.end)) throw EFileStreamError(kStreamReadError);
}

}  // namespace

IniLineReader::IniLineReader(const std::filesystem::path& file) : reader_(file, kHeldLength) {
  // A file that exists and cannot be read is no file without keys: settings
  // taken for defaults there would send with the wrong port and pacing.
  if (!reader_.IsOpen() && !reader_.Missing()) throw EFileStreamError(kStreamReadError);
}

// One byte past the bound is read, so that the cut can tell whether the
// line's last byte held ends a character or begins one.
bool IniLineReader::ReadNonEmptyLine(std::string& line) {
  if (!reader_.ReadNonEmptyLine(line)) return false;
  if (line.size() > IniFile::kMaxLineLength) line = SeenLongLine(line, reader_.PassOverRest());
  return true;
}

std::string IniFile::ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const {
  // One pass over the lines, holding only the current one: a file of
  // millions of lines costs time in proportion and no more memory. Empty
  // lines never decide a search.
  IniLineReader reader(fileName_);
  KeySearch search(Section, Ident);
  for (std::string line; reader.ReadNonEmptyLine(line);) {
    switch (search.Feed(line)) {
      case KeySearch::Line::Key:
        return ValueOf(line).value_or(std::string(Default));
      case KeySearch::Line::AfterSection:
        return std::string(Default);
      default:
        break;
    }
  }
  return std::string(Default);
}

std::int32_t IniFile::ReadInteger(std::string_view Section, std::string_view Ident, std::int32_t Default) const {
  const std::string text = ReadString(Section, Ident, "");
  if (text.empty()) return Default;
  const auto reading = ReadInt32(text);
  return reading.ok() ? reading.value : Default;
}

bool IniFile::ReadBool(std::string_view Section, std::string_view Ident, bool Default) const {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view Section, std::string_view Ident, std::string_view Value) {
  // The file is read twice, a line and then a block at a time, and never
  // held: once to find where the key goes, once to copy it with the key set.
  // It is read through the replacement's own descriptor, so the content is
  // that of the very file it replaces. A file that exists but cannot be
  // read, or whose new content could never take its place, is neither read
  // nor written. Where a program that takes no turns put another file under
  // the name meanwhile, the key is set anew in that one.
  constexpr int kMostStarts = 4;
  for (int start = 1;; ++start) {
    try {
      FileReplacement output(fileName_, FileReplacement::Kind::Save);
      if (!output.Error()) {
        IniLineReader lines(output.OldFile());
        WriteEdited(lines, PlanKeyEdit(lines, Section, Ident, Value), output);
      }
      const auto error = output.Commit();
      if (!error) return;
      if (!output.Superseded() || start == kMostStarts) {
        throw IniFileError("Cannot write the INI file " + fileName_ + ": " + error.message());
      }
    } catch (const EFileStreamError&) {
      throw IniFileError("Cannot read the INI file " + fileName_);
    }
  }
}

void IniFile::WriteInteger(std::string_view Section, std::string_view Ident, std::int32_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

}  // namespace platform
