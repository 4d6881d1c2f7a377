// The HEX loader on any file content: no crash, no read or write outside its
// buffers; a load either raises the conversion error, refuses, or gives an
// image that fits the BPR header and packs to 16 bytes more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bpr/bpr_image.h"
#include "app/image_files.h"
#include "memory_file.h"
#include "platform/integer_text.h"
#include "platform/message_boxes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::MemoryFile file;
  static bool answerYes = true;
  platform::MessageBoxes::SetPresenter([](const platform::MessageBoxRequest&) {
    answerYes = !answerYes;  // both answers of the checksum question get their turn
    return answerYes ? platform::MessageAnswer::Yes : platform::MessageAnswer::No;
  });
  file.Fill(data, size);
  static app::ImageFiles files;
  files.SetLoadPause(std::chrono::milliseconds(0));
  files.SetFileName(file.Name());
  try {
    if (files.LoadHexFile()) {
      if (files.ImageStream.size() > bpr::kMaxBprProgramBytes) std::abort();
      const std::size_t loaded = files.ImageStream.size();
      files.PackImage(files.ImageStream);
      if (files.ImageStream.size() != loaded + bpr::kBprFrameSize) std::abort();
    }
  } catch (const platform::EConvertError&) {
  }
  return 0;
}
