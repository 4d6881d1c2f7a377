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

using testsupport::ExpectShown;
using testsupport::Screenshot;
using testsupport::ShownShare;
using testsupport::WindowShot;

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
    const WindowShot shot = Screenshot(window, "quillmote-main-window.png");
    auto& ui = window.Controls();
    ExpectShown(shot, *ui.Button2, "Odeslat");
    ExpectShown(shot, *ui.Button5, QString::fromUtf8("Nastavení"));
    for (const char* text : {"Odesílatel", "Připojení", "Stav relace", "místní připojení"}) {
      ExpectShown(shot, *ui.StringGrid1, QString::fromUtf8(text));
    }
    // A text that is not there must not match anywhere: the check can fail.
    EXPECT_LT(ShownShare(shot, QString::fromUtf8("Zrušit vše"), ui.Button2->font(), shot.Whole()), 0.9);

    transfer::TProgress1& progress = transfer::CommSender->Progress();
    progress.Start({"Místní připojení, COM1", "blikání.hex"});
    transfer::PostTransferStatus(&progress, transfer::tsReset, 100);
    progress.show();
    progress.raise();  // on top, which no window manager sees to under Xvfb
    const WindowShot progressShot = Screenshot(progress, "quillmote-progress-window.png");
    auto& pui = progress.Controls();
    ExpectShown(progressShot, *pui.GroupBox1, QString::fromUtf8("Průběh přenosu"));
    ExpectShown(progressShot, *pui.Button1, QString::fromUtf8("Přerušit"));
    ExpectShown(progressShot, *pui.Label1, QString::fromUtf8("Místní připojení, COM1"));
    ExpectShown(progressShot, *pui.StatusBar1, "Reset HW ...");
    progress.hide();
  }
  transfer::CommSender.reset();
}

}  // namespace
