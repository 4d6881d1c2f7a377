// The source folders stack: each folder's libraries link those of the
// folders below it. A header that a folder reads from a folder above it (the
// transfer thread reading the image files' folder, say) ties the lower
// library to the higher one and its windows, and turns the stack into a
// circle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSources = fs::path(QUILL_SOURCE_DIR) / "src";

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The folder right below src/ that holds `path`.
std::string TopFolder(const fs::path& path) { return fs::relative(path, kSources).begin()->string(); }

// Every match of the first group of `pattern` in `text`.
std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1].str());
  }
  return found;
}

// The folders below src/ and, for each, the folders whose libraries its own
// libraries link, directly or through others.
class FolderStack {
 public:
  FolderStack() {
    static const std::regex library(R"(quill_folder_library\(\s*(quill_[a-z0-9_]+)([^)]*)\))");
    static const std::regex dependency(R"(\b(quill_[a-z0-9_]+))");
    std::map<std::string, std::set<std::string>> libraryLinks;  // library -> the libraries it links
    std::map<std::string, std::string> folderOf;                // library -> its top folder
    for (const auto& entry : fs::recursive_directory_iterator(kSources)) {
      if (entry.is_directory()) {
        if (entry.path().parent_path() == kSources) folders_.insert(entry.path().filename().string());
        continue;
      }
      if (entry.path().filename() != "CMakeLists.txt") continue;
      const std::string text = ReadText(entry.path());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), library); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1].str();
        const std::string arguments = (*it)[2].str();
        folderOf[name] = TopFolder(entry.path());
        libraryLinks[name] = Matches(arguments, dependency);
      }
    }
    for (const auto& [name, links] : libraryLinks) {
      for (const std::string& linked : Reach(name, libraryLinks)) {
        if (folderOf.count(linked) && folderOf[linked] != folderOf[name]) below_[folderOf[name]].insert(folderOf[linked]);
      }
    }
  }

  const std::set<std::string>& Folders() const { return folders_; }
  // The folders below `folder`: those whose libraries its libraries link.
  std::set<std::string> Below(const std::string& folder) const {
    const auto found = below_.find(folder);
    return found != below_.end() ? found->second : std::set<std::string>{};
  }

 private:
  static std::set<std::string> Reach(const std::string& from, const std::map<std::string, std::set<std::string>>& links) {
    std::set<std::string> reached;
    std::vector<std::string> open = {from};
    while (!open.empty()) {
      const std::string next = open.back();
      open.pop_back();
      const auto found = links.find(next);
      if (found == links.end()) continue;
      for (const std::string& other : found->second) {
        if (reached.insert(other).second) open.push_back(other);
      }
    }
    return reached;
  }

  std::set<std::string> folders_;
  std::map<std::string, std::set<std::string>> below_;
};

TEST(FolderIncludes, NoFolderIncludesFromAFolderAboveIt) {
  static const std::regex include(R"re(#include\s+"([a-z0-9_]+)/)re");
  const FolderStack stack;
  ASSERT_TRUE(stack.Folders().count("transfer") && stack.Folders().count("app"))
      << "the source folders are not where they were looked for: " << kSources;
  for (const auto& entry : fs::recursive_directory_iterator(kSources)) {
    const auto extension = entry.path().extension();
    if (extension != ".h" && extension != ".cpp") continue;
    const std::string folder = TopFolder(entry.path());
    for (const std::string& used : Matches(ReadText(entry.path()), include)) {
      if (used == folder || !stack.Folders().count(used)) continue;
      EXPECT_FALSE(stack.Below(used).count(folder))
          << fs::relative(entry.path(), kSources).string() << " includes from " << used
          << "/, a folder above its own (whose libraries link those of " << folder << "/)";
    }
  }
}

TEST(FolderIncludes, TheImageFormatSitsBelowTheImageFilesAndTheTransferThread) {
  const FolderStack stack;
  for (const char* user : {"app", "transfer"}) {
    EXPECT_TRUE(stack.Below(user).count("bpr")) << user;
  }
  EXPECT_TRUE(stack.Below("bpr").empty()) << "the format links nothing";
}

}  // namespace
