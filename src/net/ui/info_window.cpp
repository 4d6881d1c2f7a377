/*
 * Shows and hides one notice form, always on the user-interface thread: both calls first wait out
 * the previous notice's InfoUntil, so two quick notices each stay up their time. ShowInfo builds
 * the frameless yellow form on first use, sizes it to the text and centres it over the main window
 * or the screen. Only the first show of a notice saves the active window and focus and disables
 * the other windows; HideInfo reactivates and re-enables exactly those.
 */
#include "net/ui/info_window.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>

#include "platform/main_window.h"
#include "platform/window_font.h"

namespace net {

namespace {

constexpr int kHeight = 50;
constexpr int kStartWidth = 100;
constexpr int kTextMargin = 40;
const QColor kYellow(255, 255, 0);

}  // namespace

TInfoWindow::TInfoWindow(std::shared_ptr<platform::WaitClock> clock)
    : clock_(std::move(clock)), uiContext_(std::make_unique<QObject>()) {
  // Without an application the context stays on the constructing thread, and OnUiThread compares
  // against that thread instead.
  if (QCoreApplication::instance() != nullptr) uiContext_->moveToThread(QCoreApplication::instance()->thread());
}

TInfoWindow::~TInfoWindow() = default;

bool TInfoWindow::OnUiThread() const { return QThread::currentThread() == uiContext_->thread(); }

void TInfoWindow::RunOnUiThread(std::function<void()> Work) {
  // Queued, so Work runs later from the event loop of the context's thread, never inside this
  // call.
  QMetaObject::invokeMethod(uiContext_.get(), std::move(Work), Qt::QueuedConnection);
}

void TInfoWindow::ShowInfo(std::uint32_t Ms, const std::string& Text) {
  if (!OnUiThread()) {
    // Text is captured by value so that it outlives the caller's string.
    RunOnUiThread([this, Ms, Text] { ShowInfo(Ms, Text); });
    return;
  }
  // Blocks this thread; a 2000 ms notice followed 500 ms later by another waits here about 1500
  // ms.
  WaitForMinimumTime();
  const QString text = QStringLiteral("Korvel: ") + QString::fromStdString(Text);
  if (!InfoForm_) CreateForm();
  InfoLabel_->setText(text);
  PlaceForm(text);
  // A notice replacing a visible one only changes text and place, so the saved window, focus and
  // disabled list are not overwritten.
  if (!InfoForm_->isVisible()) {
    SavedActiveWindow = QApplication::activeWindow();
    SavedFocus = QApplication::focusWidget();
    InfoForm_->show();
    DisableOtherWindows();
  }
  QCoreApplication::processEvents();  // so that the notice paints
  // Counted after painting: with Ms 1500 the next ShowInfo or HideInfo waits until 1500 ms from
  // here.
  InfoUntil = clock_->Now() + std::chrono::milliseconds(Ms);
}

void TInfoWindow::HideInfo() {
  if (!OnUiThread()) {
    RunOnUiThread([this] { HideInfo(); });
    return;
  }
  if (!InfoForm_ || !InfoForm_->isVisible()) return;
  WaitForMinimumTime();
  // If the user activated another window meanwhile, activation is not pulled back from it.
  if (QApplication::activeWindow() != InfoForm_.get()) SavedActiveWindow = nullptr;
  if (SavedActiveWindow) SavedActiveWindow->activateWindow();
  InfoForm_->hide();
  EnableDisabledWindows();
  // Focus returns only while the application is active and the saved widget still exists and is
  // enabled.
  if (QGuiApplication::applicationState() == Qt::ApplicationActive && SavedFocus && SavedFocus->isEnabled()) {
    SavedFocus->setFocus();
  }
}

void TInfoWindow::CreateForm() {
  InfoForm_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  InfoForm_->setObjectName(QStringLiteral("InfoForm"));
  platform::UseDialogFont(*InfoForm_);
  QPalette palette = InfoForm_->palette();
  palette.setColor(QPalette::Window, kYellow);
  InfoForm_->setPalette(palette);
  InfoForm_->setAutoFillBackground(true);
  InfoForm_->resize(kStartWidth, kHeight);
  auto* bevel = new QFrame(InfoForm_.get());
  bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
  bevel_ = bevel;
  InfoLabel_ = new QLabel(InfoForm_.get());
  InfoLabel_->setObjectName(QStringLiteral("InfoLabel"));
  InfoLabel_->setAlignment(Qt::AlignCenter);
  InfoLabel_->setTextFormat(Qt::PlainText);
}

void TInfoWindow::PlaceForm(const QString& Text) {
  // A text 200 pixels wide gives a form 240 wide.
  const int width = InfoForm_->fontMetrics().horizontalAdvance(Text) + kTextMargin;
  InfoForm_->resize(width, kHeight);
  bevel_->setGeometry(0, 0, width, kHeight);
  InfoLabel_->setGeometry(0, 0, width, kHeight);
  // With neither a main window nor a screen, `over` stays an empty rectangle at the origin, so a
  // 240-wide notice lands at (-120, -25).
  QRect over;
  if (const QWidget* main = platform::VisibleMainWindow()) {
    over = main->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    over = screen->geometry();
  }
  // Integer halves toward zero: a notice wider than the main window reaches past both its sides.
  InfoForm_->move(over.left() + (over.width() - width) / 2, over.top() + (over.height() - kHeight) / 2);
}

void TInfoWindow::DisableOtherWindows() {
  // A fresh list: windows already disabled are not recorded, so hiding leaves them disabled.
  TaskWindowList.emplace();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // The notice itself stays enabled so that its text keeps its colour.
    if (window == InfoForm_.get() || !window->isVisible() || !window->isEnabled()) continue;
    window->setEnabled(false);
    TaskWindowList->emplace_back(window);
  }
}

void TInfoWindow::EnableDisabledWindows() {
  if (!TaskWindowList) return;
  // Windows destroyed meanwhile read as null here and are skipped.
  for (const QPointer<QWidget>& window : *TaskWindowList) {
    if (window) window->setEnabled(true);
  }
  // Emptied, so a later call without a new show re-enables nothing.
  TaskWindowList.reset();
}

void TInfoWindow::WaitForMinimumTime() const { clock_->SleepUntil(InfoUntil); }

}  // namespace net
