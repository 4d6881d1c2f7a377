#include "platform/ini_file.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/ascii_text.h"
#include "platform/file_bytes.h"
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

// The content the write starts from: what the file holds, or nothing when it
// does not exist yet. A file that exists but cannot be read is not written,
// since writing would lose its other lines.
std::string ContentToRewrite(const std::string& fileName) {
  if (!FileExists(fileName)) return {};
  auto content = ReadTextFile(fileName);
  if (!content) throw IniFileError("Cannot read the INI file " + fileName);
  return std::move(*content);
}

std::size_t OffsetOf(const std::string& content, std::string_view line) {
  return static_cast<std::size_t>(line.data() - content.data());
}

// `content` with the key set to `value`, by the rules of WriteString.
std::string WithEntry(const std::string& content, std::string_view section, std::string_view ident,
                      std::string_view value) {
  KeySearch search(section, ident);
  std::optional<std::string_view> lastEntry;  // of the section, its header included
  LineCursor cursor(content);
  for (std::string_view line; cursor.Next(line);) {
    // Found by what a reader sees of the line; replaced whole.
    const std::string seen = SeenIniLine(line);
    const auto kind = search.Feed(seen);
    if (kind == KeySearch::Line::AfterSection) break;
    if (kind == KeySearch::Line::Key) {
      const std::string entry = std::string(KeyName(Trim(seen))) + "=" + std::string(value);
      return std::string(content).replace(OffsetOf(content, line), line.size(), entry);
    }
    if (kind != KeySearch::Line::Other) lastEntry = line;
  }
  std::string result = content;
  std::string entry = std::string(ident) + "=" + std::string(value) + std::string(kLineEnd);
  if (lastEntry) {
    const std::size_t offset = OffsetAfterLine(content, *lastEntry);
    if (offset == OffsetOf(content, *lastEntry) + lastEntry->size()) entry.insert(0, kLineEnd);
    return result.insert(offset, entry);
  }
  if (!result.empty() && result.back() != '\n' && result.back() != '\r') result += kLineEnd;
  return result + "[" + std::string(section) + "]" + std::string(kLineEnd) + entry;
}

}  // namespace

IniLineReader::IniLineReader(const std::filesystem::path& file) : reader_(file, IniFile::kMaxLineLength + 1) {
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

std::string SeenIniLine(std::string_view line) {
  const auto held = line.substr(0, IniFile::kMaxLineLength + 1);
  if (held.size() <= IniFile::kMaxLineLength) return std::string(line);
  return SeenLongLine(held, LastNonBlank(line.substr(held.size())));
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
  const std::string content = WithEntry(ContentToRewrite(fileName_), Section, Ident, Value);
  if (const auto error = WriteFileBytes(fileName_, content)) {
    throw IniFileError("Cannot write the INI file " + fileName_ + ": " + error.message());
  }
}

void IniFile::WriteInteger(std::string_view Section, std::string_view Ident, std::int32_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

}  // namespace platform
