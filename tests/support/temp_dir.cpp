/*
 * Makes a scratch folder with a unique name for each test, writes files into it byte for byte,
 * reads files back whole and finds the fixture folder. The folder and everything in it go when the
 * TempDir is destroyed.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quilltest.XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in the string's own buffer, so pattern then names the
  // folder it created.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Owner rights are added back to the folder first, so that a test that took them away does not
  // block its removal. Errors are dropped because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(std::string_view name, std::string_view content) const {
  const auto file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path TestDataDir() {
  const char* dir = std::getenv("QUILL_TEST_DATA");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path(QUILL_SOURCE_DIR) / "tests" / "data";
}

}  // namespace testsupport
