// Under a real X server (Xvfb): the main window and the progress window,
// shown as the user sees them, carry their Czech texts on screen; the
// screenshots are kept for a person to see.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <filesystem>

#include "app/send_form.h"
#include "support/home_sandbox.h"
#include "support/message_recorder.h"
#include "support/screen_text.h"
#include "transfer/comm_sender.h"
#include "transfer/progress_window.h"
#include "ui_progress_window.h"
#include "ui_send_form.h"

namespace {

using testsupport::BestMatch;
using testsupport::ExpectShown;
using testsupport::InkOf;
using testsupport::Screenshot;

TEST(CzechTexts, MainWindowAndProgressWindowOnScreen) {
  ASSERT_EQ(QGuiApplication::platformName(), QString("xcb")) << "run under an X server";
  testsupport::HomeSandbox sandbox;
  sandbox.UsePrivateRuntimeDir();
  testsupport::MessageRecorder messages;
  {
    app::TSendForm1 window({"quillmote"});
    // Away from the screen's corner, as the program places it: the progress
    // window, centred over it, stands wholly on the screen.
    window.move(300, 300);
    window.show();
    const QImage shot = Screenshot(window, "quillmote-main-window.png");
    auto& ui = window.Controls();
    for (const char* text : {"Odeslat", "Nastavení"}) ExpectShown(shot, QString::fromUtf8(text), ui.Button2->font());
    for (const char* text : {"Odesílatel", "Připojení", "Stav relace", "místní připojení"}) {
      ExpectShown(shot, QString::fromUtf8(text), ui.StringGrid1->font());
    }
    // A text that is not there must not match: the check can fail.
    EXPECT_LT(BestMatch(shot, InkOf("Zrušit vše", ui.Button2->font())), 0.9);

    transfer::TProgress1& progress = transfer::CommSender->Progress();
    progress.Start({"Místní připojení, COM1", "blikání.hex"});
    transfer::PostTransferStatus(&progress, transfer::tsReset, 100);
    progress.show();
    progress.raise();  // on top, which no window manager sees to under Xvfb
    const QImage progressShot = Screenshot(progress, "quillmote-progress-window.png");
    auto& pui = progress.Controls();
    ExpectShown(progressShot, QString::fromUtf8("Průběh přenosu"), pui.GroupBox1->font());
    ExpectShown(progressShot, QString::fromUtf8("Přerušit"), pui.Button1->font());
    ExpectShown(progressShot, QString::fromUtf8("Místní připojení, COM1"), pui.Label1->font());
    ExpectShown(progressShot, QString::fromUtf8("Reset HW ..."), pui.StatusBar1->font());
    progress.hide();
  }
  transfer::CommSender.reset();
}

}  // namespace
