/*
 * Runs the program. The module start-up object lives for the whole function. A second start hands
 * its arguments to the running instance and leaves. Otherwise the main window and the hidden fuse
 * and lock dialog are made, the command-line file is sent and the event loop runs. A termination
 * signal only sets a flag and closes windows, so each later step checks that flag before going on.
 */
#include "app/program_main.h"

#include <QApplication>
#include <QScreen>
#include <memory>

#include "app/fuse_lock_dialog.h"
#include "app/program_units.h"
#include "app/send_form.h"
#include "app/server_search.h"
#include "app/settings_dialog.h"
#include "app/single_instance.h"
#include "platform/message_boxes.h"
#include "platform/termination_signals.h"

namespace app {

namespace {

void CentreOnScreen(QWidget& window) {
  // Falls back to the primary screen; with no screen at all the window keeps its position.
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  window.move((area.width() - window.width()) / 2, (area.height() - window.height()) / 2);
}

}  // namespace

int ProgramMain(const std::vector<std::string>& Arguments) {
  const ProgramUnits units;
  if (ActivatePreviousInstance(Arguments)) return 0;

  platform::MessageBoxes::SetApplicationTitle("Quillmote");
  QApplication::setApplicationName("Quillmote");
  SetServerSearch(RunServerSearch);
  // SIGTERM and the like take the same way out as closing the window; one
  // that comes while a start-up message is up ends that message too.
  bool endRequested = false;
  // Declared before the signal handler so that the lambda can reach it; a signal before the window
  // exists only sets the flag.
  std::unique_ptr<TSendForm1> SendForm1;
  const platform::TerminationSignals endRequests([&] {
    endRequested = true;
    if (SendForm1) SendForm1->close();
    QApplication::closeAllWindows();
  });
  SendForm1 = std::make_unique<TSendForm1>(Arguments);
  auto Form2 = std::make_unique<TForm2>();
  // The packer calls back into the dialog on every pack, so the dialog must outlive the window.
  SendForm1->SetFuseLockSource([form = Form2.get()] { return form->Fields(); });
  CentreOnScreen(*SendForm1);

  if (!endRequested) SendForm1->SendCommandLineFile();
  if (!endRequested && !SendForm1->Closed()) {
    SendForm1->show();
    QApplication::exec();
  }
  // The window goes before the dialog that its fuse and lock source reads.
  SendForm1.reset();
  Form2.reset();
  return 0;
}

}  // namespace app
