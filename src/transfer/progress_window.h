#pragma once

#include <QColor>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

#include "transfer/progress_log.h"
#include "transfer/transfer_status.h"

namespace Ui {
class TProgress1;
}

namespace transfer {

// The window that follows one transfer: connection, progress bar, status
// line and the abort button. Statuses arrive only as posted
// WM_TRANSFER_STATUS events. It closes by itself 5000 ms after the last
// status, 1000 ms after tsDone, and stays open while an error is shown until
// the button is pressed.
class TProgress1 : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kIdleCloseMs = 5000;
  static constexpr int kDoneCloseMs = 1000;
  static constexpr int kErrorCloseMs = 10;

  explicit TProgress1(QWidget* parent = nullptr);
  ~TProgress1() override;

  // Prepares the window for a new transfer.
  void Start(const TProgressInfo& Info);
  // Shows the window modally; returns when it closes.
  void ShowModal();
  // Brings a visible window to the front.
  void BringToFront();

  std::function<void(const void* Sender)> OnAbort;

  // What the window shows, for the engine and for tests.
  QString StatusText() const;
  QColor StatusColor() const { return StatusColor_; }
  bool ErrorShown() const { return ErrorShown_; }
  const QTimer& CloseTimer() const { return CloseTimer_; }
  Ui::TProgress1& Controls() { return *ui_; }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void WMTransferStatus(const TransferStatusMessage& Message);
  void Button1Click();
  void CloseTimerTimer();
  void StatusBar1DrawPanel(QPainter& painter, const QRect& Rect);
  void SetStatusText(std::uint8_t code);
  void SetBar(std::int32_t position);
  void SetBarMaximum(std::int32_t maximum);
  void StopCountDown();

  std::unique_ptr<Ui::TProgress1> ui_;
  QColor StatusColor_;
  bool ErrorShown_ = false;
  QTimer CloseTimer_;
  std::int32_t barMaximum_ = 100;
  ProgressLog log_;
};

// The status line's text of a status, empty for the ones that show none.
const char* StatusTextOf(std::uint8_t status);

}  // namespace transfer
