/*
 * Every helper only fills in a request, and Present picks who answers it. A test presenter comes
 * first. If none is set, the unattended log is used when QUILLMOTE_UNATTENDED names a file.
 * Otherwise the Qt dialog answers. Title and presenter share one static Settings behind its mutex.
 */
#include "platform/message_boxes.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <utility>

namespace platform {

namespace {

struct Settings {
  std::mutex mutex;
  std::string title;
  MessageBoxes::Presenter presenter;
};

// A function-local static is built on first use, whatever order other static objects are
// initialised in.
Settings& State() {
  static Settings settings;
  return settings;
}

// Unattended mode (QUILLMOTE_UNATTENDED names a file): every box is written
// to that file as "caption|text" instead of being shown, and every question
// is answered Yes, so that scripted sends never wait for a hand on the mouse.
MessageAnswer WriteUnattended(const char* logFile, const MessageBoxRequest& request) {
  // The stream is closed at return, so each entry is in the file before the caller goes on.
  std::ofstream log(logFile, std::ios::app);
  log << request.caption << '|' << request.text << '\n';
  return request.buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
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
  return Present({"Potvrzení", std::string(text), MessageIcon::Question, MessageButtons::YesNo, true});
}

void MessageBoxes::ShowException(std::string_view message) {
  std::string text(message);
  // Any last byte above '.' gets a full stop: "Disk full" becomes "Disk full.", while text ending
  // in '.', ',' or ')' stays as it is. The unsigned cast counts UTF-8 letter bytes as above it.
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
    // The presenter is called only after the lock is released, so it may itself call SetPresenter
    // or ApplicationTitle without deadlocking on this mutex.
    presenter = State().presenter;
  }
  if (presenter) return presenter(request);
  // An empty variable counts as unset.
  if (const char* unattended = std::getenv("QUILLMOTE_UNATTENDED"); unattended != nullptr && *unattended != '\0') {
    return WriteUnattended(unattended, request);
  }
  return PresentWithDialog(request);
}

}  // namespace platform
