/*
 * Installs Answer as the message-box presenter while the recorder lives, and puts the earlier
 * presenter back when it goes; each box is stored, and questions take answers from the front of
 * the queued script.
 */
#include "support/message_recorder.h"

namespace testsupport {

MessageRecorder::MessageRecorder()
    : previous_(platform::MessageBoxes::SetPresenter([this](const auto& request) { return Answer(request); })) {}

MessageRecorder::~MessageRecorder() { platform::MessageBoxes::SetPresenter(previous_); }

std::vector<std::string> MessageRecorder::Texts() const {
  std::vector<std::string> texts;
  for (const auto& box : boxes_) texts.push_back(box.text);
  return texts;
}

platform::MessageAnswer MessageRecorder::Answer(const platform::MessageBoxRequest& request) {
  boxes_.push_back(request);
  // An Ok-only box uses up no scripted answer, so queued answers stay for real questions.
  if (request.buttons == platform::MessageButtons::Ok) return platform::MessageAnswer::Ok;
  if (answers_.empty()) return platform::MessageAnswer::Yes;
  const auto answer = answers_.front();
  answers_.pop_front();
  return answer;
}

}  // namespace testsupport
