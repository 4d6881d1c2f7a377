// The real question boxes (offscreen): which answer each way of ending them
// gives, with the captions and buttons the user sees.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "platform/message_boxes.h"

namespace {

using platform::MessageAnswer;
using platform::MessageBoxes;

// What the box showed when it came up, recorded before act ends it.
struct SeenBox {
  QString caption;
  QString text;
  QStringList buttons;
  QString defaultButton;
};

// Runs `ask` and, once its box is up, records it and ends it with `act`.
MessageAnswer AskAndEnd(const std::function<MessageAnswer()>& ask, const std::function<void(QMessageBox&)>& act,
                        SeenBox& seen) {
  // The timer's ticks run inside the modal box's event loop, since ask blocks until the box
  // closes; every 10 ms it looks for the active modal widget.
  QTimer poll;
  int tries = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
      // At 10 ms a tick, 500 tries is about five seconds; the timer keeps running, so every later
      // tick adds another failure.
      if (++tries > 500) ADD_FAILURE() << "no box came up";
      return;
    }
    // Stopped before act, which may close the box, so the box is recorded and ended only once.
    poll.stop();
    seen.caption = box->windowTitle();
    seen.text = box->text();
    for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
    if (box->defaultButton() != nullptr) seen.defaultButton = box->defaultButton()->text();
    act(*box);
  });
  poll.start(10);
  return ask();
}

// Matches the button's full text, mnemonic ampersand included, and returns null when no button
// matches.
QPushButton* ButtonOf(QMessageBox& box, const QString& text) {
  for (QAbstractButton* button : box.buttons()) {
    if (button->text() == text) return qobject_cast<QPushButton*>(button);
  }
  return nullptr;
}

struct EndCase {
  const char* what;
  std::function<void(QMessageBox&)> act;
  MessageAnswer confirmation;   // what AskConfirmation gives
  MessageAnswer errorQuestion;  // what AskErrorQuestion gives
};

TEST(MessageDialog, EachWayOfEndingAQuestionGivesItsAnswer) {
  unsetenv("QUILLMOTE_UNATTENDED");
  // Only the close box answers differently: AskConfirmation gives None for it, while
  // AskErrorQuestion gives No.
  const EndCase cases[] = {
      {"Enter presses the default Ano", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); },
       MessageAnswer::Yes, MessageAnswer::Yes},
      {"Esc presses Ne", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, MessageAnswer::No,
       MessageAnswer::No},
      {"Ne clicked", [](QMessageBox& box) { ButtonOf(box, "&Ne")->click(); }, MessageAnswer::No, MessageAnswer::No},
      {"Ano clicked", [](QMessageBox& box) { ButtonOf(box, "&Ano")->click(); }, MessageAnswer::Yes, MessageAnswer::Yes},
      {"the close box", [](QMessageBox& box) { box.close(); }, MessageAnswer::None, MessageAnswer::No},
  };
  for (const auto& c : cases) {
    SeenBox confirmation;
    EXPECT_EQ(AskAndEnd([] { return MessageBoxes::AskConfirmation("Použít provedené změny ?"); }, c.act, confirmation),
              c.confirmation)
        << c.what;
    // fromUtf8, since the caption holds non-ASCII letters written as UTF-8 in the source.
    EXPECT_EQ(confirmation.caption, QString::fromUtf8("Potvrzení")) << c.what;
    EXPECT_EQ(confirmation.text, QString::fromUtf8("Použít provedené změny ?")) << c.what;
    EXPECT_EQ(confirmation.buttons, (QStringList{"&Ano", "&Ne"})) << c.what;
    EXPECT_EQ(confirmation.defaultButton, QString("&Ano")) << c.what;

    SeenBox error;
    EXPECT_EQ(AskAndEnd([] { return MessageBoxes::AskErrorQuestion("Chyba v kontrolním součtu, pokračovat ?"); }, c.act,
                        error),
              c.errorQuestion)
        << c.what;
    EXPECT_EQ(error.caption, QString("Chyba")) << c.what;
  }
}

// A message names files and stations, whose names may hold anything: the
// box shows them as written, not as markup.
TEST(MessageDialog, AMessageIsShownAsPlainText) {
  unsetenv("QUILLMOTE_UNATTENDED");
  // The name holds a tag, an entity and an image tag; shown as plain text, the box's text must
  // equal it character for character.
  const QString name = QString::fromUtf8("Soubor <b>x</b>&amp;<img src=\"/etc\">.hex");
  SeenBox seen;
  Qt::TextFormat format = Qt::AutoText;
  AskAndEnd(
      [&] {
        // ShowError returns no answer, so the lambda returns Ok only to fit AskAndEnd's signature.
        MessageBoxes::ShowError(name.toStdString());
        return MessageAnswer::Ok;
      },
      [&](QMessageBox& box) {
        // Read before closing, while the box still exists.
        format = box.textFormat();
        box.close();
      },
      seen);
  EXPECT_EQ(seen.text, name);
  EXPECT_EQ(format, Qt::PlainText);
}

}  // namespace
