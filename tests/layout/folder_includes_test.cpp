// The source folders stack: each folder is one library and includes only
// its own headers and those of the libraries it links, directly or through
// them. A header that a lower folder reads from a higher one (the transfer
// thread reading the image files' folder, say) would tie the lower library
// to the higher one and its windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kSources = fs::path(QUILL_SOURCE_DIR) / "src";

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every match of the first group of `pattern` in `text`.
std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1].str());
  }
  return found;
}

// Folder -> the folders whose libraries its CMakeLists.txt names (quill_<folder>).
std::map<std::string, std::set<std::string>> LinkedFolders() {
  static const std::regex library(R"(\bquill_([a-z0-9_]+)\b(?!\s*\())");  // libraries, not functions
  std::map<std::string, std::set<std::string>> linked;
  for (const auto& entry : fs::directory_iterator(kSources)) {
    const fs::path lists = entry.path() / "CMakeLists.txt";
    if (!entry.is_directory() || !fs::exists(lists)) continue;
    linked[entry.path().filename().string()] = Matches(ReadText(lists), library);
  }
  return linked;
}

// `folder` and every folder it reaches through the libraries it links.
std::set<std::string> Reachable(const std::string& folder, const std::map<std::string, std::set<std::string>>& linked) {
  std::set<std::string> reached = {folder};
  std::vector<std::string> open = {folder};
  while (!open.empty()) {
    const std::string next = open.back();
    open.pop_back();
    const auto found = linked.find(next);
    if (found == linked.end()) continue;
    for (const std::string& other : found->second) {
      if (reached.insert(other).second) open.push_back(other);
    }
  }
  return reached;
}

TEST(FolderIncludes, EveryFolderIncludesOnlyItselfAndWhatItLinks) {
  static const std::regex include(R"re(#include\s+"([a-z0-9_]+)/)re");
  const auto linked = LinkedFolders();
  ASSERT_TRUE(linked.count("transfer") && linked.count("app") && linked.count("bpr"))
      << "the source folders are not where they were looked for: " << kSources;
  for (const auto& [folder, _] : linked) {
    const auto allowed = Reachable(folder, linked);
    for (const auto& entry : fs::recursive_directory_iterator(kSources / folder)) {
      const auto extension = entry.path().extension();
      if (extension != ".h" && extension != ".cpp") continue;
      for (const std::string& used : Matches(ReadText(entry.path()), include)) {
        if (!linked.count(used)) continue;  // not one of the source folders
        EXPECT_TRUE(allowed.count(used)) << fs::relative(entry.path(), kSources).string() << " includes from " << used
                                         << "/, a folder its library does not link";
      }
    }
  }
}

TEST(FolderIncludes, TheImageFormatSitsBelowTheImageFilesAndTheTransferThread) {
  const auto linked = LinkedFolders();
  for (const char* user : {"app", "transfer"}) {
    EXPECT_TRUE(Reachable(user, linked).count("bpr")) << user;
  }
  EXPECT_EQ(Reachable("bpr", linked), std::set<std::string>{"bpr"}) << "the format links nothing";
}

}  // namespace
