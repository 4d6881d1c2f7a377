// The INI reader on any file content (sections, keys, quotes, long lines,
// any bytes): no crash, and every value read is the default or a piece of one
// line of the file, at most 2047 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "memory_file.h"
#include "platform/ini_file.h"

namespace {

constexpr std::string_view kDefault = "\x01-default";  // marks the default

// The names looked up: the transfer settings' own, and two taken from the
// input itself, so that any section and key can match.
struct Lookup {
  std::string section;
  std::string key;
};

std::string Piece(std::string_view text, std::size_t start, std::size_t length) {
  return start < text.size() ? std::string(text.substr(start, length)) : std::string();
}

void Check(std::string_view content, const std::string& value) {
  if (value == kDefault) return;
  if (value.size() > platform::IniFile::kMaxValueLength) std::abort();
  if (value.find_first_of("\r\n") != std::string::npos) std::abort();
  if (content.find(value) == std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::MemoryFile file;
  file.Fill(data, size);
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const Lookup lookups[] = {
      {"ConnectHW", "COM"},
      {"Network", "HostName"},
      {"PATH", "CUSTINI"},
      {Piece(content, 2, size > 0 ? data[0] % 16 : 0), Piece(content, 18, size > 1 ? data[1] % 16 : 0)},
  };
  const platform::IniFile ini(file.Name());
  for (const auto& [section, key] : lookups) {
    Check(content, ini.ReadString(section, key, kDefault));
    ini.ReadInteger(section, key, 5);
    ini.ReadBool(section, key, true);
  }
  return 0;
}
