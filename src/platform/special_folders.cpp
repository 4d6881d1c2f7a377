/*
 * Resolves the user's folders from the XDG variables, the home folder and user-dirs.dirs.
 * Configuration, data and cache folders each take their variable when it is absolute, else a fixed
 * folder under home. Personal reads XDG_DOCUMENTS_DIR from the configuration folder's
 * user-dirs.dirs and falls back to home itself. Home is $HOME, else the password database entry of
 * the current user; when neither gives one, every folder that depends on it comes back empty.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_bytes.h"
#include "platform/folders.h"
#include "platform/text_lines.h"

namespace platform {

namespace {

// At least one character stays, so "/" remains "/" while "/home/a//" becomes "/home/a".
std::string WithoutTrailingDelims(std::string folder) {
  while (folder.size() > 1 && folder.back() == Folders::PathDelim) folder.pop_back();
  return folder;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string HomeDir() {
  std::string home = Environment("HOME");
  if (!home.empty()) return WithoutTrailingDelims(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A failed lookup or an unknown user gives an empty home, which callers take as having no home.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_dir != nullptr ? WithoutTrailingDelims(found->pw_dir) : "";
}

// An XDG base folder: the variable when it holds an absolute name (the XDG
// rules ignore relative ones), else the fallback under the home folder.
std::string XdgBaseDir(const char* variable, const char* underHome) {
  const std::string value = Environment(variable);
  if (!value.empty() && value.front() == Folders::PathDelim) return WithoutTrailingDelims(value);
  const std::string home = HomeDir();
  // Without a home the result stays empty rather than becoming a folder such as "/.config" at the
  // root.
  return home.empty() ? home : home + underHome;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/..."
// or XDG_DOCUMENTS_DIR="/absolute"; empty when the file has no usable one.
std::string DocumentsFromUserDirs(const std::string& configHome) {
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=\"";
  constexpr std::string_view kHome = "$HOME";
  const std::string content = ReadTextFile(configHome + "/user-dirs.dirs").value_or("");
  for (auto line : SplitLines(content)) {
    // The line must be longer than the key and end in a quote: XDG_DOCUMENTS_DIR="$HOME/Docs"
    // yields the value $HOME/Docs.
    if (line.size() <= kKey.size() || !line.starts_with(kKey) || !line.ends_with('"')) continue;
    const auto value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    // Only "$HOME" alone or followed by "/" is replaced: "$HOME/Docs" gives home + "/Docs", while
    // "$HOMEX" is passed over.
    if (value == kHome || value.starts_with("$HOME/")) {
      return WithoutTrailingDelims(HomeDir() + std::string(value.substr(kHome.size())));
    }
    // Relative values are skipped; the first usable line wins.
    if (value.starts_with(Folders::PathDelim)) return WithoutTrailingDelims(std::string(value));
  }
  return {};
}

}  // namespace

std::string Folders::Special(SpecialFolder which) {
  switch (which) {
    case SpecialFolder::AppData:
      return XdgBaseDir("XDG_CONFIG_HOME", "/.config");
    case SpecialFolder::CommonAppData:
      return XdgBaseDir("XDG_DATA_HOME", "/.local/share");
    case SpecialFolder::Personal: {
      const std::string configHome = Special(SpecialFolder::AppData);
      const std::string documents = configHome.empty() ? "" : DocumentsFromUserDirs(configHome);
      return documents.empty() ? HomeDir() : documents;
    }
  }
  return {};
}

std::string Folders::UserCache() { return XdgBaseDir("XDG_CACHE_HOME", "/.cache"); }

}  // namespace platform
