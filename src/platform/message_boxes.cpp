#include "platform/message_boxes.h"

#include <mutex>
#include <utility>

namespace platform {

namespace {

struct Settings {
  std::mutex mutex;
  std::string title;
  MessageBoxes::Presenter presenter;
};

Settings& State() {
  static Settings settings;
  return settings;
}

}  // namespace

void MessageBoxes::ShowMessage(std::string_view text) {
  Present({ApplicationTitle(), std::string(text), MessageIcon::None, MessageButtons::Ok});
}

void MessageBoxes::ShowError(std::string_view text) {
  Present({"Chyba", std::string(text), MessageIcon::Error, MessageButtons::Ok});
}

MessageAnswer MessageBoxes::AskErrorQuestion(std::string_view text) {
  return Present({"Chyba", std::string(text), MessageIcon::Error, MessageButtons::YesNo});
}

MessageAnswer MessageBoxes::AskConfirmation(std::string_view text) {
  return Present({"Potvrzení", std::string(text), MessageIcon::Question, MessageButtons::YesNo});
}

void MessageBoxes::ShowException(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  Present({ApplicationTitle(), text, MessageIcon::Error, MessageButtons::Ok});
}

void MessageBoxes::SetApplicationTitle(std::string title) {
  std::lock_guard lock(State().mutex);
  State().title = std::move(title);
}

std::string MessageBoxes::ApplicationTitle() {
  std::lock_guard lock(State().mutex);
  return State().title;
}

MessageBoxes::Presenter MessageBoxes::SetPresenter(Presenter presenter) {
  std::lock_guard lock(State().mutex);
  return std::exchange(State().presenter, std::move(presenter));
}

MessageAnswer MessageBoxes::Present(const MessageBoxRequest& request) {
  Presenter presenter;
  {
    std::lock_guard lock(State().mutex);
    presenter = State().presenter;
  }
  return presenter ? presenter(request) : PresentWithDialog(request);
}

}  // namespace platform
