#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/fuse_lock_fields.h"

namespace app {

// Which loader a file name asks for: only its extension decides, in any case.
enum class ImageFileKind { Hex, Bin, Bpr, Unknown };
ImageFileKind ImageFileKindOf(std::string_view FileName);

// Loads HEX, BIN and BPR files into a BPR image. These are operations of the
// main window; they live here, with the buffers they own, so that the window
// only wires them. Runs on the user-interface thread: the loaders show their
// message boxes and the HEX checksum question themselves.
class ImageFiles {
 public:
  static constexpr std::size_t kHexBufferSize = 0x20000;

  ImageFiles();

  // Where PackImage reads the fuse and lock fields from each time it packs;
  // without a source no fuse or lock byte is written.
  void SetFuseLockSource(std::function<FuseLockFields()> source) { fuseLockSource_ = std::move(source); }
  // The pause after a successful HEX or BIN load (100 ms by default).
  void SetLoadPause(std::chrono::milliseconds pause) { loadPause_ = pause; }

  void SetFileName(std::string Name) { FileName = std::move(Name); }

  // Text read as a hexadecimal number; raises platform::EConvertError
  // "'$<Text>' is not a valid integer value" for an empty text or any
  // character that is no hexadecimal digit.
  static std::int32_t HexToInt(std::string_view Text);

  // Each returns True when ImageStream holds the loaded program bytes (a
  // BPR file: the image). A file that cannot be read raises; on False or an
  // error ImageStream keeps its previous content unless said otherwise.
  bool LoadHexFile();
  bool LoadBinFile();
  bool LoadBprFile();  // clears ImageStream first

  // Replaces the content of Image by the BPR image of its content.
  void PackImage(std::vector<std::uint8_t>& Image) const;

  std::string FileName;
  std::array<std::uint8_t, kHexBufferSize> HexBuffer{};
  std::vector<std::uint8_t> ImageStream;

 private:
  // The whole file; nothing (after the "too large" message) when it holds
  // more than `limit` bytes. Raises when the file cannot be read.
  std::optional<std::vector<std::uint8_t>> ReadUpTo(std::size_t limit) const;
  void ShowTooLarge() const;
  void Pause() const;

  std::function<FuseLockFields()> fuseLockSource_;
  std::chrono::milliseconds loadPause_{100};
};

}  // namespace app
