#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class MessageIcon { None, Information, Error, Question };
enum class MessageButtons { Ok, YesNo };
// None: the box was closed without pressing a button (only where the
// request lets the close box end it without an answer).
enum class MessageAnswer { Ok, Yes, No, None };

// One box as the user would see it: caption, text, icon and the buttons.
struct MessageBoxRequest {
  std::string caption;
  std::string text;
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;
  // The close box ends the box with no answer instead of pressing the
  // escape button.
  bool closeBoxGivesNoAnswer = false;
};

// Every box and question of the program goes through here, so that tests can
// put a recorder in place of the real dialogs. Call from the UI thread only.
class MessageBoxes {
 public:
  using Presenter = std::function<MessageAnswer(const MessageBoxRequest&)>;

  // The plain box: the application's title as caption and one "&OK" button.
  static void ShowMessage(std::string_view text);
  // The error dialog: caption "Chyba", error icon, one "&OK" button.
  static void ShowError(std::string_view text);
  // The error-kind question: caption "Chyba", "&Ano" and "&Ne"; Esc or the
  // close box answer No.
  static MessageAnswer AskErrorQuestion(std::string_view text);
  // The confirmation: caption "Potvrzení", "&Ano" (the default) and "&Ne";
  // Esc answers No; the close box gives no answer (None).
  static MessageAnswer AskConfirmation(std::string_view text);
  // The application's default error box for an unexpected error: the
  // application's title, the message with a full stop added when it ends in
  // a letter or digit, and "&OK".
  static void ShowException(std::string_view message);

  static void SetApplicationTitle(std::string title);
  static std::string ApplicationTitle();

  // Replaces the real dialogs; an empty presenter restores them. Returns the
  // presenter that was in place.
  static Presenter SetPresenter(Presenter presenter);

 private:
  static MessageAnswer Present(const MessageBoxRequest& request);
};

// The real dialogs (Qt); what MessageBoxes uses when no presenter is set.
MessageAnswer PresentWithDialog(const MessageBoxRequest& request);

}  // namespace platform
