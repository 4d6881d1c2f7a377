#include "platform/name_lookup.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace platform {

namespace {

struct NameRequest {
  IPv4Address address;
  NameWanted wanted;
  NameDone done;
};

// The look-ups waiting for a place and the threads that do them: at most
// kMostNameLookups threads, each taking the waiting look-ups in turn until
// none is left and then ending, so that no thread idles and nothing polls.
// The threads are not joined: nobody may have to wait for a name service
// that does not answer.
class NameLookupQueue {
 public:
  bool Take(NameRequest request);
  int UnderWay();

 private:
  void Work();
  std::optional<NameRequest> Next();
  void Finished();
  bool StartWorker();
  void DropUnwanted();

  std::mutex lock_;
  std::deque<NameRequest> waiting_;
  int workers_ = 0;
  int busy_ = 0;
};

constexpr std::size_t kMostWaiting = kMostQueuedNameLookups;

// Never freed: a thread still asking a name service when the program ends
// goes on using it.
NameLookupQueue& TheQueue() {
  static NameLookupQueue* const queue = new NameLookupQueue;
  return *queue;
}

bool NameLookupQueue::Take(NameRequest request) {
  std::lock_guard guard(lock_);
  if (waiting_.size() >= kMostWaiting) DropUnwanted();
  if (waiting_.size() >= kMostWaiting) return false;
  waiting_.push_back(std::move(request));
  // Without a thread of its own, a look-up still goes when a running thread
  // takes it; with no thread running, nobody would.
  if (workers_ < kMostNameLookups && !StartWorker() && workers_ == 0) {
    waiting_.pop_back();
    return false;
  }
  return true;
}

int NameLookupQueue::UnderWay() {
  std::lock_guard guard(lock_);
  return static_cast<int>(waiting_.size()) + busy_;
}

void NameLookupQueue::Work() {
  for (;;) {
    {
      const std::optional<NameRequest> request = Next();
      if (!request) return;
      if (request->wanted()) request->done(NameOfIPv4Address(request->address));
    }
    Finished();
  }
}

// The next waiting look-up; none, and the calling thread ends, when none
// waits.
std::optional<NameRequest> NameLookupQueue::Next() {
  std::lock_guard guard(lock_);
  if (waiting_.empty()) {
    --workers_;
    return std::nullopt;
  }
  std::optional<NameRequest> request(std::move(waiting_.front()));
  waiting_.pop_front();
  ++busy_;
  return request;
}

void NameLookupQueue::Finished() {
  std::lock_guard guard(lock_);
  --busy_;
}

// Under the lock; the new thread waits for it.
bool NameLookupQueue::StartWorker() {
  try {
    std::thread([this] { Work(); }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  ++workers_;
  return true;
}

// Under the lock: look-ups whose askers have called them off give their
// places to new ones.
void NameLookupQueue::DropUnwanted() {
  std::erase_if(waiting_, [](const NameRequest& request) { return !request.wanted(); });
}

}  // namespace

bool LookUpNameLater(IPv4Address address, NameWanted wanted, NameDone done) {
  return TheQueue().Take({address, std::move(wanted), std::move(done)});
}

int NameLookupsUnderWay() { return TheQueue().UnderWay(); }

}  // namespace platform
