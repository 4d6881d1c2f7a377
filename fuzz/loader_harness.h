#pragma once

// What the image-file loader targets share: the content an input stands for
// in a memory file, one set of loaders pointed at it, and the message boxes
// they show counted instead of shown.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/image_files.h"
#include "memory_file.h"
#include "platform/message_boxes.h"

namespace fuzzing {

class LoaderHarness {
 public:
  LoaderHarness() {
    platform::MessageBoxes::SetPresenter([this](const platform::MessageBoxRequest&) {
      ++messages;
      return platform::MessageAnswer::Ok;
    });
    files.SetLoadPause(std::chrono::milliseconds(0));
    files.SetFileName(file_.Name());
  }

  // Puts the content `data` stands for into the file and returns it; the
  // count of messages starts again.
  const std::vector<std::uint8_t>& Take(const std::uint8_t* data, std::size_t size) {
    messages = 0;
    content_ = GrownContent(data, size);
    file_.Fill(content_.data(), content_.size());
    return content_;
  }

  app::ImageFiles files;
  int messages = 0;

 private:
  MemoryFile file_;
  std::vector<std::uint8_t> content_;
};

}  // namespace fuzzing
