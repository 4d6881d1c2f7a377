/*
 * Shows one transfer's progress. Statuses arrive as posted events: event() hands each one to
 * WMTransferStatus, which moves the bar, sets the status text and colour and restarts the close
 * timer, and then logs it. CloseTimer_ closes the dialog with reject() when it fires. Start arms
 * it at the idle interval, tsDone shortens it, and an error stops it until the button restarts it
 * with a short interval. The button always ends in OnAbort.
 */
#include "transfer/progress_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "platform/main_window.h"
#include "platform/window_font.h"
#include "ui_progress_window.h"

namespace transfer {

namespace {

const QColor kErrorColor(255, 0, 0);

}  // namespace

// tsAck, tsDone and any unknown code give an empty string.
const char* StatusTextOf(std::uint8_t status) {
  switch (status) {
    case tsRequest: return "Žádost o přenos ...";
    case tsNetData: return "Přenos dat ...";
    case tsNetSent: return "Data po síti odeslána ...";
    case tsReset: return "Reset HW ...";
    case tsData: return "Přenos dat do HW ...";
    case tsHwError: return "Chyba při přenosu do HW";
    case tsRunning: return "Program spuštěn ...";
    case tsUserAbort: return "Přenos ukončen uživatelem ...";
    case tsHwBusy: return "HW není dostupný ...";
    case tsNoPort: return "Chyba připojení HW, COM nebo USB není dostupný";
    case tsNetError: return "Chyba v datech při síťovém přenosu";
    default: return "";
  }
}

TProgress1::TProgress1(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      ui_(std::make_unique<Ui::TProgress1>()) {
  ui_->setupUi(this);
  platform::UseDialogFont(*this);
  setFixedSize(size());
  StatusColor_ = palette().color(QPalette::WindowText);
  ui_->StatusBar1->SetDrawPanel([this](QPainter& painter, const QRect& rect) { StatusBar1DrawPanel(painter, rect); });
  connect(ui_->Button1, &QPushButton::clicked, this, &TProgress1::Button1Click);
  // It repeats, so each start() re-arms it with the interval set last, and CloseTimerTimer has to
  // stop it.
  CloseTimer_.setSingleShot(false);
  connect(&CloseTimer_, &QTimer::timeout, this, &TProgress1::CloseTimerTimer);
  // The error flag comes from the colour, which stays red after the button clears ErrorShown_. A
  // window closed that way still logs error=1.
  connect(this, &QDialog::finished, this,
          [this] { log_.Closed(StatusText().toStdString(), StatusColor_ == kErrorColor); });
  // The native window exists from the start, on this (the UI) thread.
  winId();
}

TProgress1::~TProgress1() = default;

void TProgress1::Start(const TProgressInfo& Info) {
  ui_->Label1->setText(QString::fromStdString(Info.Text));
  setWindowTitle(QString::fromStdString(Info.Caption));
  SetBar(0);
  ui_->StatusBar1->SetText(QString());
  // This resets the interval to 5000 ms, which a previous transfer's tsDone (1000) or button press
  // (10) may have changed.
  CloseTimer_.start(kIdleCloseMs);
  ErrorShown_ = false;
}

void TProgress1::ShowModal() { exec(); }

void TProgress1::BringToFront() {
  if (!isVisible()) return;
  raise();
  activateWindow();
}

QString TProgress1::StatusText() const { return ui_->StatusBar1->Text(); }

bool TProgress1::event(QEvent* event) {
  if (event->type() == WM_TRANSFER_STATUS) {
    const auto& message = static_cast<const TransferStatusMessage&>(*event);
    WMTransferStatus(message);
    // It is logged after handling, so the text is the line this status left in place.
    log_.Status(message.WParam, message.LParam, StatusText().toStdString());
    return true;
  }
  return QDialog::event(event);
}

void TProgress1::keyPressEvent(QKeyEvent* event) {
  // Esc presses the abort button instead of closing the window.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    ui_->Button1->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TProgress1::showEvent(QShowEvent* event) {
  // Over the main window when it is on the screen (a hand-over may come
  // while it is not the active one), else in the middle of the screen.
  platform::CentreOverMainWindow(*this);
  QDialog::showEvent(event);
}

void TProgress1::WMTransferStatus(const TransferStatusMessage& Message) {
  // Each status brings back the normal colour unless an error is still shown. After the button is
  // pressed, the next status turns the line back from red.
  if (!ErrorShown_) StatusColor_ = palette().color(QPalette::WindowText);
  const std::uint8_t code = StatusOfCode(Message.WParam);
  switch (code) {
    case tsRequest:
    case tsReset:
      // The bar is zeroed first while the old maximum still bounds it. Zero always fits any range.
      SetBar(0);
      SetBarMaximum(Message.LParam);
      break;
    case tsNetData:
    case tsData:
      SetBar(Message.LParam);
      break;
    case tsNetSent:
    case tsRunning:
    case tsUserAbort:
    case tsHwBusy:
    case tsAck:
      break;
    case tsHwError:
    case tsNoPort:
    case tsNetError:
      StatusColor_ = kErrorColor;
      StopCountDown();
      ErrorShown_ = true;
      break;
    case tsDone:
      // The interval is set even while an error has stopped the timer; setInterval leaves a
      // stopped timer stopped, so the error stays.
      CloseTimer_.setInterval(kDoneCloseMs);
      break;
    default:
      // Returning here also skips the timer restart, so these codes do not postpone the close.
      return;  // keep-alives, holder notices and unknown codes change nothing
  }
  // tsAck and tsDone keep whatever line the status before them left.
  if (code != tsAck && code != tsDone) SetStatusText(code);
  ui_->StatusBar1->update();
  // Each status postpones the close: by 5000 ms normally, or by 1000 ms once tsDone has come.
  if (isVisible() && !ErrorShown_) CloseTimer_.start();
}

void TProgress1::SetStatusText(std::uint8_t code) { ui_->StatusBar1->SetText(QString::fromUtf8(StatusTextOf(code))); }

void TProgress1::Button1Click() {
  // A press while an error is shown closes the window 10 ms later. It still calls OnAbort.
  if (ErrorShown_) {
    CloseTimer_.start(kErrorCloseMs);
    ErrorShown_ = false;
  }
  if (OnAbort) OnAbort(this);
}

void TProgress1::CloseTimerTimer() {
  StopCountDown();
  reject();
}

void TProgress1::StopCountDown() { CloseTimer_.stop(); }

void TProgress1::StatusBar1DrawPanel(QPainter& painter, const QRect& Rect) {
  painter.save();
  painter.fillRect(Rect, palette().brush(QPalette::Window));
  // A sunken edge, as the classic status panel has it.
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(Rect.topLeft(), Rect.topRight());
  painter.drawLine(Rect.topLeft(), Rect.bottomLeft());
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(Rect.bottomLeft(), Rect.bottomRight());
  painter.drawLine(Rect.topRight(), Rect.bottomRight());
  painter.setPen(StatusColor_);
  painter.drawText(Rect.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   ui_->StatusBar1->Text());
  painter.restore();
}

void TProgress1::SetBar(std::int32_t position) {
  // Like the native bar: a position outside the range is held at its ends.
  ui_->ProgressBar1->setValue(std::clamp(position, 0, std::max(barMaximum_, 0)));
}

void TProgress1::SetBarMaximum(std::int32_t maximum) {
  barMaximum_ = maximum;
  // An empty range would make the bar a busy indicator; show it empty.
  ui_->ProgressBar1->setMaximum(std::max(maximum, 1));
}

}  // namespace transfer
