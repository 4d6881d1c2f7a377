/*
 * String-based path helpers: the current folder, %NAME% environment expansion, lexical absolute
 * paths, and folder checks and creation. FullPath resolves "." and ".." from the text alone,
 * without following links, and relies on CurrentDir for relative input.
 */
#include "platform/folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {

std::string Folders::CurrentDir() {
  std::error_code error;
  const auto current = std::filesystem::current_path(error);
  return error ? std::string() : current.string();
}

std::string Folders::ExpandEnvironment(std::string_view text) {
  std::string result;
  std::size_t position = 0;
  // "%HOME%/x" becomes HOME's value followed by "/x". An unset name or "%%" is copied as it
  // stands, and a '%' with no closing partner stops the scan, so the rest is copied verbatim.
  while (position < text.size()) {
    const std::size_t open = text.find('%', position);
    const std::size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    result.append(text.substr(position, open - position));
    const std::string name(text.substr(open + 1, close - open - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    result.append(value != nullptr ? std::string_view(value) : text.substr(open, close - open + 1));
    position = close + 1;
  }
  result.append(text.substr(position));
  return result;
}

std::string Folders::FullPath(std::string_view text) {
  if (text.empty()) return {};
  std::string absolute(text);
  // A relative text is prefixed with the current folder; when that is unknown, the result is
  // empty.
  if (text.front() != PathDelim) {
    const std::string current = CurrentDir();
    if (current.empty()) return {};
    absolute = current + PathDelim + absolute;
  }
  std::vector<std::string_view> parts;
  const std::string_view whole(absolute);
  // The <= bound visits the trailing empty part. A ".." at the root is dropped, so "/a/../../b"
  // gives "/b".
  for (std::size_t start = 0; start <= whole.size();) {
    const std::size_t end = std::min(whole.find(PathDelim, start), whole.size());
    const auto part = whole.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const auto part : parts) (result += PathDelim) += part;
  // With a '/' delimiter, the root alone gives "/", and a trailing delimiter on the input is kept:
  // "a/./" run from /home gives "/home/a/".
  if (result.empty() || text.back() == PathDelim) result += PathDelim;
  return result;
}

bool Folders::DirectoryExists(std::string_view folder) {
  struct stat status {};
  return !folder.empty() && ::stat(std::string(folder).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool Folders::ForceDirectories(std::string_view folder) {
  if (folder.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder), error);
  // The check afterward makes the result true only when a folder stands at that name.
  return !error && DirectoryExists(folder);
}

}  // namespace platform
