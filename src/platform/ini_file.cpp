#include "platform/ini_file.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/file_bytes.h"
#include "platform/integer_text.h"
#include "platform/text_lines.h"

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

std::string_view Unquote(std::string_view value) {
  const bool quoted =
      value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'');
  return quoted ? value.substr(1, value.size() - 2) : value;
}

// Where a key is, or would go, in the lines of a file.
struct KeyPlace {
  std::optional<std::size_t> section;  // header line of the first section of the name
  std::optional<std::size_t> key;      // first line of the key in that section
  std::size_t lastEntry = 0;           // last line of that section that is not blank
};

KeyPlace FindKey(const std::vector<std::string_view>& lines, std::string_view section, std::string_view ident) {
  KeyPlace place;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto text = Trim(lines[i]);
    if (IsSectionHeader(text)) {
      if (place.section) break;
      if (AsciiEqualNoCase(SectionName(text), section)) place.section = place.lastEntry = i;
      continue;
    }
    if (!place.section || text.empty()) continue;
    place.lastEntry = i;
    if (AsciiEqualNoCase(KeyName(text), ident)) {
      place.key = i;
      break;
    }
  }
  return place;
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
  const auto lines = SplitLines(content);
  const auto place = FindKey(lines, section, ident);
  std::string result = content;
  if (place.key) {
    const auto line = lines[*place.key];
    const std::string entry = std::string(KeyName(Trim(line))) + "=" + std::string(value);
    return result.replace(OffsetOf(content, line), line.size(), entry);
  }
  std::string entry = std::string(ident) + "=" + std::string(value) + std::string(kLineEnd);
  if (place.section) {
    const auto last = lines[place.lastEntry];
    const std::size_t offset = OffsetAfterLine(content, last);
    if (offset == OffsetOf(content, last) + last.size()) entry.insert(0, kLineEnd);
    return result.insert(offset, entry);
  }
  if (!result.empty() && result.back() != '\n' && result.back() != '\r') result += kLineEnd;
  return result + "[" + std::string(section) + "]" + std::string(kLineEnd) + entry;
}

}  // namespace

std::string IniFile::ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const {
  const std::string content = ReadTextFile(fileName_).value_or("");
  const auto lines = SplitLines(content);
  const auto place = FindKey(lines, Section, Ident);
  if (!place.key) return std::string(Default);
  const auto entry = Trim(lines[*place.key]);
  const auto equals = entry.find('=');
  if (equals == std::string_view::npos) return std::string(Default);
  return std::string(Unquote(Trim(entry.substr(equals + 1))).substr(0, kMaxValueLength));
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
