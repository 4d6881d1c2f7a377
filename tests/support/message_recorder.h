#pragma once

#include <deque>
#include <vector>

#include "platform/message_boxes.h"

namespace testsupport {

// Stands in for the real dialogs while it lives: records every box and
// answers questions from a script (Yes when the script is empty).
class MessageRecorder {
 public:
  MessageRecorder();
  ~MessageRecorder();
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  void QueueAnswer(platform::MessageAnswer answer) { answers_.push_back(answer); }
  const std::vector<platform::MessageBoxRequest>& Boxes() const { return boxes_; }
  std::vector<std::string> Texts() const;
  void Clear() { boxes_.clear(); }

 private:
  platform::MessageAnswer Answer(const platform::MessageBoxRequest& request);

  std::vector<platform::MessageBoxRequest> boxes_;
  std::deque<platform::MessageAnswer> answers_;
  platform::MessageBoxes::Presenter previous_;
};

}  // namespace testsupport
