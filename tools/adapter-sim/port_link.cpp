/*
 * Makes a name appear in one step: a hidden temporary is made beside the target and renamed over
 * it, as a symlink in PortLink and as file content in WriteWhole.
 */
#include "port_link.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

namespace adaptersim {

namespace {

std::filesystem::path Beside(const std::filesystem::path& file) {
  // The temporary sits in the same folder, so the rename stays on one file system, and carries the
  // process id, e.g. ".COM3.4711" for COM3, so two simulators never share one.
  return file.parent_path() / ("." + file.filename().string() + "." + std::to_string(getpid()));
}

}  // namespace

PortLink::PortLink(const std::filesystem::path& folder, int port, const std::filesystem::path& device)
    : link_(folder / ("COM" + std::to_string(port))), device_(device) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const auto fresh = Beside(link_);
  // A temporary left under this name by an earlier process with the same id would make
  // create_symlink fail.
  std::filesystem::remove(fresh, error);
  std::filesystem::create_symlink(device_, fresh, error);
  if (!error) std::filesystem::rename(fresh, link_, error);
  if (error) {
    std::filesystem::remove(fresh, error);
    error_ = "cannot make the link " + link_.string() + ": " + error.message();
    return;
  }
  made_ = true;
}

PortLink::~PortLink() {
  if (!made_) return;
  std::error_code error;
  // Removed only while the link still names this device, so a link another simulator has taken
  // over since survives.
  if (std::filesystem::read_symlink(link_, error) == device_) std::filesystem::remove(link_, error);
}

bool WriteWhole(const std::filesystem::path& file, std::string_view content) {
  const auto fresh = Beside(file);
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(fresh, file, error);
  if (!error) return true;
  std::filesystem::remove(fresh, error);
  return false;
}

}  // namespace adaptersim
