#include "platform/poll_timer.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>

namespace platform {

struct PollTimer::State {
  std::recursive_mutex tickLock;  // held while a tick runs the function
  std::function<void()> onTick;
  std::atomic<bool> active{false};
  std::atomic<int> intervalMs{0};
  QTimer* timer = nullptr;  // lives on the UI thread; owned by the PollTimer

  // Runs on the timer's thread: brings the timer in line with what was asked last.
  void Sync() const {
    if (!active) {
      timer->stop();
    } else if (!timer->isActive() || timer->interval() != intervalMs) {
      timer->start(intervalMs);
    }
  }

  void Tick() {
    std::lock_guard lock(tickLock);
    if (active && onTick) onTick();
  }

  // Carries a change to the timer's thread; directly when already on it. The
  // last request wins, so requests from different threads cannot leave a
  // stopped link polling.
  static void Request(const std::shared_ptr<State>& state) {
    if (state->timer == nullptr) return;
    if (QThread::currentThread() == state->timer->thread()) {
      state->Sync();
      return;
    }
    std::weak_ptr<State> weak = state;
    QMetaObject::invokeMethod(
        state->timer,
        [weak] {
          if (auto alive = weak.lock()) alive->Sync();
        },
        Qt::QueuedConnection);
  }
};

PollTimer::PollTimer(std::function<void()> onTick) : state_(std::make_shared<State>()) {
  state_->onTick = std::move(onTick);
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return;
  state_->timer = new QTimer;
  if (state_->timer->thread() != application->thread()) state_->timer->moveToThread(application->thread());
  std::weak_ptr<State> weak = state_;
  QObject::connect(state_->timer, &QTimer::timeout, state_->timer, [weak] {
    if (auto alive = weak.lock()) alive->Tick();
  });
}

PollTimer::~PollTimer() {
  {
    std::lock_guard lock(state_->tickLock);
    state_->active = false;
    state_->onTick = nullptr;
  }
  if (state_->timer == nullptr) return;
  if (QThread::currentThread() == state_->timer->thread()) {
    delete state_->timer;
  } else {
    state_->timer->deleteLater();
  }
}

void PollTimer::Start(std::chrono::milliseconds interval) {
  state_->intervalMs = static_cast<int>(interval.count());
  state_->active = true;
  State::Request(state_);
}

void PollTimer::Stop() {
  {
    std::lock_guard lock(state_->tickLock);
    state_->active = false;
  }
  State::Request(state_);
}

bool PollTimer::IsActive() const { return state_->active; }

}  // namespace platform
