// Under a real X server (Xvfb): the main window and the progress window,
// shown as the user sees them, carry their Czech texts on screen. Each text
// is drawn alone in its control's font and looked for, pixel by pixel, in a
// screenshot of the window; the screenshots are kept for a person to see.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <filesystem>

#include "app/send_form.h"
#include "support/home_sandbox.h"
#include "support/message_recorder.h"
#include "transfer/comm_sender.h"
#include "transfer/progress_window.h"
#include "ui_progress_window.h"
#include "ui_send_form.h"

namespace {

// The ink of a text (dark pixels) as it is drawn in `font`, starting
// `shift` of a pixel to the right (centred captions land between pixels).
QImage InkOf(const QString& text, const QFont& font, qreal shift = 0) {
  const QFontMetrics metrics(font);
  QImage image(metrics.horizontalAdvance(text) + 4, metrics.height() + 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QPointF(2 + shift, 2 + metrics.ascent()), text);
  painter.end();
  return image;
}

// The core of each stroke (pixels that anti-aliasing leaves nearly black)
// must be dark on screen; edge pixels depend on the background and are not
// compared.
bool Core(QRgb pixel) { return qGray(pixel) < 64; }
bool Dark(QRgb pixel) { return qGray(pixel) < 128; }

// The best share of ink pixels that match at some place of the screenshot.
double BestMatch(const QImage& screen, const QImage& ink) {
  std::vector<QPoint> inkPoints;
  for (int y = 0; y < ink.height(); ++y) {
    for (int x = 0; x < ink.width(); ++x) {
      if (Core(ink.pixel(x, y))) inkPoints.emplace_back(x, y);
    }
  }
  if (inkPoints.empty()) return 0.0;
  double best = 0.0;
  for (int top = 0; top + ink.height() <= screen.height(); ++top) {
    for (int left = 0; left + ink.width() <= screen.width(); ++left) {
      int hits = 0;
      for (const QPoint& p : inkPoints) hits += Dark(screen.pixel(left + p.x(), top + p.y())) ? 1 : 0;
      best = std::max(best, static_cast<double>(hits) / static_cast<double>(inkPoints.size()));
    }
  }
  return best;
}

QImage Screenshot(QWidget& window, const std::string& name) {
  QTest::qWait(300);
  const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
  const char* keep = std::getenv("QUILL_SCREENSHOT_DIR");
  shot.save(QString::fromStdString((std::filesystem::path(keep ? keep : "/tmp") / name).string()));
  return shot;
}

void ExpectShown(const QImage& shot, const QString& text, const QFont& font) {
  // Drawn glyphs, not the boxes of a font without them.
  const QFontMetrics metrics(font);
  for (const QChar c : text) EXPECT_TRUE(metrics.inFont(c)) << text.toStdString() << ": " << QString(c).toStdString();
  double match = 0;
  for (const qreal shift : {0.0, 0.25, 0.5, 0.75}) match = std::max(match, BestMatch(shot, InkOf(text, font, shift)));
  EXPECT_GE(match, 0.97) << text.toStdString();
}

TEST(CzechTexts, MainWindowAndProgressWindowOnScreen) {
  ASSERT_EQ(QGuiApplication::platformName(), QString("xcb")) << "run under an X server";
  testsupport::HomeSandbox sandbox;
  sandbox.SetEnv("XDG_RUNTIME_DIR", (sandbox.root() / "runtime").string());
  std::filesystem::create_directories(sandbox.root() / "runtime");
  std::filesystem::permissions(sandbox.root() / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  testsupport::MessageRecorder messages;
  {
    app::TSendForm1 window({"quillmote"});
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
