#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace adaptersim {

// The link "COM<n>" in a ports folder that names the simulator's device, so
// that the program finds the simulator as that serial port. It replaces an
// older link of that name at once (a program never sees the name missing)
// and goes when this object goes, unless something else took the name since.
class PortLink {
 public:
  PortLink(const std::filesystem::path& folder, int port, const std::filesystem::path& device);
  ~PortLink();
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;

  bool Made() const { return made_; }
  const std::filesystem::path& Path() const { return link_; }
  const std::string& Error() const { return error_; }

 private:
  std::filesystem::path link_;
  std::filesystem::path device_;
  bool made_ = false;
  std::string error_;
};

// Writes `content` to `file` through a new file renamed over it, so that a
// reader sees the old content or the new, never a part.
bool WriteWhole(const std::filesystem::path& file, std::string_view content);

}  // namespace adaptersim
