#include "transfer/send_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "recording_link.h"

namespace {

using namespace transfer;
using testsupport::FakeClock;
using testsupport::RecordingLink;
using Status = std::pair<int, std::int32_t>;

// A BPR image with `program` program bytes: header 0x10..0x1C, program 1..n, trailer 00 00 03.
std::vector<std::uint8_t> Image(std::size_t program) {
  std::vector<std::uint8_t> image;
  for (std::uint8_t i = 0; i < 13; ++i) image.push_back(static_cast<std::uint8_t>(0x10 + i));
  for (std::size_t i = 0; i < program; ++i) image.push_back(static_cast<std::uint8_t>(i + 1));
  image.insert(image.end(), {0x00, 0x00, 0x03});
  return image;
}

class SendThreadTest : public testing::Test {
 protected:
  SendThreadTest() : clock(std::make_shared<FakeClock>()), link(*clock), thread(clock) {
    thread.OnProgress = [this](const void*, std::uint32_t code, std::int32_t value) {
      std::lock_guard lock(mutex);
      statuses.emplace_back(static_cast<int>(code), value);
      if (code == tsDone) done.notify_all();
    };
    thread.SetLink(&link);
  }

  void Configure(int bufferLen, int replyTime, int sleepTime, int runAfterSend = 0, int speedSPI = 0) {
    auto settings = thread.Settings();
    settings.BufferLen = bufferLen;
    settings.ReplyTime = replyTime;
    settings.SleepTime = sleepTime;
    settings.RunAfterSend = runAfterSend;
    settings.SpeedSPI = speedSPI;
    thread.SetSettings(settings);
  }

  // Runs one image and returns the statuses of the run.
  std::vector<Status> RunImage(const std::vector<std::uint8_t>& image) {
    EXPECT_TRUE(thread.Prepare(image));
    std::unique_lock lock(mutex);
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(10),
                              [this] { return !statuses.empty() && statuses.back().first == tsDone; }));
    return statuses;
  }

  std::shared_ptr<FakeClock> clock;
  RecordingLink link;
  TSendThread thread;
  std::mutex mutex;
  std::condition_variable done;
  std::vector<Status> statuses;
};

TEST_F(SendThreadTest, EmptyProgramSendsTheHeaderInChunksAndEndsWithDone) {
  Configure(10, 100000, 20);  // no pacing point anywhere
  const auto image = Image(0);
  EXPECT_EQ(RunImage(image),
            (std::vector<Status>{{tsReset, 0}, {tsData, 0}, {tsData, 0}, {tsRunning, 0}, {tsDone, 0}}));
  EXPECT_EQ(link.ChunkSizes(), (std::vector<std::size_t>{10, 10, 3}));
  const auto written = link.Written();
  const std::vector<std::uint8_t> header(written.end() - 23, written.end());
  std::vector<std::uint8_t> expected = {0x00, 0x00, 0x03, 'A', 'V', 'R', '0', '1', 0x80, 0x00};
  expected.insert(expected.end(), image.begin(), image.begin() + 13);
  EXPECT_EQ(header, expected);
}

TEST_F(SendThreadTest, WakeUpPatternFlowControlAndLinesInOrder) {
  Configure(10, 50, 20);
  link.usPerByte = 1000;  // a pair takes 2 ms: pairs start at 0, 2, ..., 148
  RunImage(Image(4));
  EXPECT_EQ(link.WakeUpBytes(), 150);
  EXPECT_EQ(link.Controls(), (std::vector<std::string>{"Flow none", "DTR on", "RTS on", "Purge rxtx", "Flow dtrdsr",
                                                       "DTR on", "RTS on"}));
  const auto written = link.Written();
  for (int i = 0; i < 150; i += 2) {
    ASSERT_EQ(written[i], 0x5A) << i;
    ASSERT_EQ(written[i + 1], 0xFF) << i;
  }
  // The pauses: 10 ms after the purge, 20 ms after each block; pacing
  // points of the 23 header bytes (written in 10/10/3) add SleepTime ones.
  const auto pauses = clock->Pauses();
  ASSERT_GE(pauses.size(), 3u);
  EXPECT_EQ(pauses.front(), 10u);
  EXPECT_EQ(pauses.back(), 20u);
}

TEST_F(SendThreadTest, UsbLinkGetsNoLineChanges) {
  RecordingLink usb(*clock, links::TLinkKind::lkUSB);
  thread.SetLink(&usb);
  RunImage(Image(2));
  EXPECT_EQ(usb.Controls(), (std::vector<std::string>{"Flow none", "Purge rxtx", "Flow dtrdsr"}));
}

TEST_F(SendThreadTest, ChunksAndThePacingPointAfterTheLastChunk) {
  // 3 ms a byte, 10-byte chunks: the program's chunks start at 0, 30 and 60
  // ms after the block began; only the third is past ReplyTime 50.
  Configure(10, 50, 20);
  link.usPerByte = 3000;
  link.freeChunks = 3;
  const auto statuses = RunImage(Image(25));
  EXPECT_EQ(link.ChunkSizes(), (std::vector<std::size_t>{10, 10, 3, 10, 10, 5}));
  EXPECT_EQ(statuses, (std::vector<Status>{
                          {tsReset, 25}, {tsData, 0}, {tsData, 26}, {tsData, 25}, {tsRunning, 25}, {tsDone, 0}}));
}

// Runs of a 60-byte program on the fake clock, one byte a millisecond and
// 10-byte chunks, so chunks begin 10 ms apart: the whole run's statuses and
// the pauses after the purge (10 ms), at pacing points and after each block
// (20 ms).
TEST_F(SendThreadTest, StatusesAndPausesOfRunsOnTheFakeClock) {
  struct Case {
    const char* what;
    int replyTime;
    int sleepTime;
    bool headerPaced;         // the header's chunks take time too (else they are free)
    bool failWakeUp;          // the one-byte writes of the wake-up pattern all fail
    bool errorBetweenBlocks;  // the link's error flag is set in the pause after the header
    std::vector<Status> statuses;
    std::vector<std::uint32_t> pauses;
    // clang-format off
  } cases[] = {
      // Chunks start at 0, 10, 20: a pacing point after the third (20 > 15) and its pause; the
      // next pacing period counts from after the pause.
      {"paced", 15, 10, false, false, false,
       {{tsReset, 60}, {tsData, 0}, {tsData, 31}, {tsData, 61}, {tsData, 60}, {tsRunning, 60}, {tsDone, 0}},
       {10, 20, 10, 10, 20}},
      {"SleepTime 0: statuses without pauses", 15, 0, false, false, false,
       {{tsReset, 60}, {tsData, 0}, {tsData, 31}, {tsData, 61}, {tsData, 60}, {tsRunning, 60}, {tsDone, 0}},
       {10, 20, 20}},
      {"ReplyTime -1: never a pacing point", -1, 10, false, false, false,
       {{tsReset, 60}, {tsData, 0}, {tsData, 60}, {tsRunning, 60}, {tsDone, 0}}, {10, 20, 20}},
      // Strictly more than ReplyTime: the chunk that begins 20 ms after the
      // block is none; the one at 30 is. After its pause chunks begin at 0,
      // 10 and 20 again, and the last is none either.
      {"a chunk that begins exactly ReplyTime after is no pacing point", 20, 10, false, false, false,
       {{tsReset, 60}, {tsData, 0}, {tsData, 41}, {tsData, 60}, {tsRunning, 60}, {tsDone, 0}}, {10, 20, 10, 20}},
      // The header's chunks begin at 0, 10 and 20: its pacing point reports
      // tsReset with the program length again, not a byte count.
      {"a pacing point in the header repeats tsReset with the program length", 15, 10, true, false, false,
       {{tsReset, 60}, {tsReset, 60}, {tsData, 0}, {tsData, 31}, {tsData, 61}, {tsData, 60}, {tsRunning, 60},
        {tsDone, 0}},
       {10, 10, 20, 10, 10, 20}},
      // The error flag is cleared before each block: failures of the
      // wake-up pattern, or one left from before the block, fail no block.
      {"failed wake-up writes do not fail the header", -1, 10, false, true, false,
       {{tsReset, 60}, {tsData, 0}, {tsData, 60}, {tsRunning, 60}, {tsDone, 0}}, {10, 20, 20}},
      {"an error left between the blocks does not fail the program", -1, 10, false, false, true,
       {{tsReset, 60}, {tsData, 0}, {tsData, 60}, {tsRunning, 60}, {tsDone, 0}}, {10, 20, 20}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingLink fresh(*clock);
    fresh.usPerByte = 1000;
    fresh.freeChunks = c.headerPaced ? 0 : 3;  // the 23 header bytes are chunks 1 to 3
    fresh.failWakeUp = c.failWakeUp;
    bool headerDone = false;
    clock->onPause = [&](std::uint32_t ms) {
      if (c.errorBetweenBlocks && ms == 20 && !headerDone) fresh.SetError();
      headerDone = headerDone || ms == 20;
    };
    thread.SetLink(&fresh);
    Configure(10, c.replyTime, c.sleepTime);
    {
      std::lock_guard lock(mutex);
      statuses.clear();
    }
    const auto before = clock->Pauses().size();
    EXPECT_EQ(RunImage(Image(60)), c.statuses);
    const auto pauses = clock->Pauses();
    EXPECT_EQ(std::vector<std::uint32_t>(pauses.begin() + static_cast<std::ptrdiff_t>(before), pauses.end()), c.pauses);
    clock->onPause = nullptr;
    thread.SetLink(&link);  // before `fresh` goes
  }
}

TEST_F(SendThreadTest, ABufferLargerThanTheBlockWritesItInOneChunk) {
  Configure(100, 100000, 20);
  RunImage(Image(40));
  EXPECT_EQ(link.ChunkSizes(), (std::vector<std::size_t>{23, 40}));
}

TEST_F(SendThreadTest, ClosedLinkReportsNoPortAndWritesNothing) {
  link.open = false;
  EXPECT_EQ(RunImage(Image(5)), (std::vector<Status>{{tsNoPort, 0}, {tsDone, 0}}));
  EXPECT_TRUE(link.Written().empty());
  EXPECT_EQ(clock->Pauses(), std::vector<std::uint32_t>{10});
}

TEST_F(SendThreadTest, AbortDuringTheWakeUpLetsThePatternRunItsTime) {
  link.beforeWrite = [this] { thread.Abort(); };
  EXPECT_EQ(RunImage(Image(5)), (std::vector<Status>{{tsDone, 0}}));
  EXPECT_EQ(link.WakeUpBytes(), 150);
  EXPECT_TRUE(link.ChunkSizes().empty());
}

TEST_F(SendThreadTest, WriteFailureInTheThirdProgramChunk) {
  Configure(10, 100000, 20);
  link.chunkResult = [](int chunk, std::size_t size) { return chunk == 3 + 3 ? size - 4 : size; };
  EXPECT_EQ(RunImage(Image(40)), (std::vector<Status>{{tsReset, 40}, {tsData, 0}, {tsHwError, 31}, {tsDone, 0}}));
  EXPECT_EQ(link.ChunkSizes().size(), 6u);
}

// The settings RunAfterSend and SpeedSPI, as Prepare hands them to the
// header, in the bytes the link is given.
TEST_F(SendThreadTest, RunFlagsAndSpeedBytesOfTheHeader) {
  const struct {
    int runAfterSend;
    int speedSPI;
    std::uint8_t runFlags;
    std::uint8_t speed;
  } cases[] = {{2, 0x1A5, 0x82, 0xA5}, {7, 0, 0x83, 0x00}, {0, 0xFF, 0x80, 0xFF}, {1, 2, 0x81, 0x02}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runAfterSend);
    Configure(10, 100000, 20, c.runAfterSend, c.speedSPI);
    {
      std::lock_guard lock(mutex);
      statuses.clear();
    }
    RunImage(Image(3));
    const auto written = link.Written();
    ASSERT_GE(written.size(), 26u);
    const auto header = written.end() - 3 - 23;  // the program's 3 bytes follow it
    EXPECT_EQ(header[8], c.runFlags);
    EXPECT_EQ(header[9], c.speed);
  }
}

TEST_F(SendThreadTest, APrepareDuringARunIsRefusedAsBusy) {
  Configure(10, 100000, 20);
  bool refused = false;
  link.beforeWrite = [&] {
    if (refused) return;
    refused = !thread.Prepare(Image(7));  // called by another sender while this run goes
  };
  RunImage(Image(5));
  std::vector<Status> seen;
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [this] {
      return std::count(statuses.begin(), statuses.end(), Status{tsDone, 0}) == 2;
    }));
    seen = statuses;
  }
  EXPECT_TRUE(refused);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(std::vector<Status>(seen.begin(), seen.begin() + 2), (std::vector<Status>{{tsHwBusy, 0}, {tsDone, 0}}));
  EXPECT_EQ(seen.back(), (Status{tsDone, 0}));
  const auto written = link.Written();
  EXPECT_EQ(std::vector<std::uint8_t>(written.end() - 5, written.end()), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
}

// tsDone means the thread is ready: the next image is taken whether it comes
// from the tsDone handler itself or from another thread that has just seen it.
TEST(SendThreadReady, TheNextImageIsTakenAsSoonAsDoneIsSeen) {
  constexpr int kRunsFromHandler = 200;
  constexpr int kRunsFromWaiter = 200;
  auto clock = std::make_shared<FakeClock>();
  RecordingLink link(*clock);
  TSendThread thread(clock);
  const auto image = Image(3);
  std::mutex mutex;
  std::condition_variable changed;
  int done = 0;
  int busy = 0;
  bool handlerTakes = true;
  thread.OnProgress = [&](const void*, std::uint32_t code, std::int32_t) {
    std::unique_lock lock(mutex);
    if (code == tsHwBusy) ++busy;
    if (code != tsDone) return;
    ++done;
    const bool next = handlerTakes && done < kRunsFromHandler && busy == 0;
    if (done >= kRunsFromHandler) handlerTakes = false;
    lock.unlock();
    changed.notify_all();
    if (next) thread.Prepare(image);
  };
  thread.SetLink(&link);
  ASSERT_TRUE(thread.Prepare(image));
  const auto waitForDone = [&](int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return done >= count || busy > 0; });
  };
  ASSERT_TRUE(waitForDone(kRunsFromHandler));
  for (int run = 0; run < kRunsFromWaiter && busy == 0; ++run) {
    ASSERT_TRUE(thread.Prepare(image)) << "run " << run << " from another thread";
    ASSERT_TRUE(waitForDone(kRunsFromHandler + run + 1));
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(busy, 0);
  EXPECT_EQ(done, kRunsFromHandler + kRunsFromWaiter);
}

TEST_F(SendThreadTest, TooShortAnImageIsRefusedWithoutWriting) {
  const std::vector<std::uint8_t> shortImage(15, 0);
  EXPECT_FALSE(thread.Prepare(shortImage));
  EXPECT_EQ(statuses, (std::vector<Status>{{tsHwError, 0}, {tsDone, 0}}));
  EXPECT_TRUE(link.Written().empty());
}

TEST(SendThreadEnd, AWakeUpWithTerminatedSetRunsNothing) {
  auto clock = std::make_shared<FakeClock>();
  RecordingLink link(*clock);
  int reported = 0;
  {
    TSendThread thread(clock);
    thread.OnProgress = [&](const void*, std::uint32_t, std::int32_t) { ++reported; };
    thread.SetLink(&link);
    thread.Terminate();
    EXPECT_FALSE(thread.Prepare(Image(5)));
  }
  EXPECT_EQ(reported, 0);
  EXPECT_TRUE(link.Written().empty());
}

}  // namespace
