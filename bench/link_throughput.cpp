// How close a link comes to the line's limit when the transfer thread's
// pattern (many small WriteBuffer calls) drives it: 64 KB in 10-byte calls at
// 57600 baud, 8N2 (11 bits a byte, so at most 57600 / 11 bytes a second).
// Prints each figure as a ratio to that limit.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "links/serial_port_link.h"
#include "links/usb_link.h"
#include "platform/pseudo_terminal.h"
#include "support/child_process.h"
#include "support/d2xx_standin.h"
#include "support/port_sandbox.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kTotal = 65536;
constexpr std::size_t kPiece = 10;
constexpr double kLineLimit = 57600.0 / 11;  // bytes per second
constexpr std::uint8_t kBaudIndex57600 = 11;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

struct Outcome {
  double seconds = 0;
  std::size_t written = 0;
  bool error = false;
};

// The transfer thread's pattern: one WriteBuffer per piece.
Outcome WriteInPieces(links::TBaseComm& link, const std::vector<std::uint8_t>& data) {
  Outcome outcome;
  const auto start = Clock::now();
  for (std::size_t offset = 0; offset < data.size(); offset += kPiece) {
    const auto piece = std::span(data).subspan(offset, std::min(kPiece, data.size() - offset));
    outcome.written += link.WriteBuffer(piece);
  }
  outcome.seconds = Seconds(Clock::now() - start);
  outcome.error = link.TakeError();
  return outcome;
}

// Prints the rate as a ratio to the line's limit, and how long the line stood
// idle per call on average (time beyond the bytes' line time).
void Report(const char* what, const Outcome& outcome) {
  const double rate = static_cast<double>(outcome.written) / outcome.seconds;
  const double calls = static_cast<double>((kTotal + kPiece - 1) / kPiece);
  const double idle = std::max(0.0, outcome.seconds - static_cast<double>(outcome.written) / kLineLimit) / calls;
  std::printf("%-56s %7.3f s %6.0f B/s  ratio %.3f  idle/call %5.1f us%s\n", what, outcome.seconds, rate,
              rate / kLineLimit, idle * 1e6, outcome.error || outcome.written != kTotal ? "  (short writes!)" : "");
}

void MeasureStandin(unsigned txBuffer, const char* what) {
  testsupport::D2xxStandin standin;
  if (!standin.IsStandin()) {
    std::printf("%-58s the stand-in did not load\n", what);
    return;
  }
  standin.Reset();
  standin.AddDevice("TRIVOK01", "USB <-> Serial");
  standin.SetLineTiming(true, txBuffer);
  links::TUSBPortDriver link;
  link.SerialNumber = "TRIVOK01";
  link.SetBaudIndex(kBaudIndex57600);
  if (!link.Open()) {
    std::printf("%-58s the stand-in device did not open\n", what);
    return;
  }
  const std::vector<std::uint8_t> data(kTotal, 0x5A);
  Report(what, WriteInPieces(link, data));
}

// Takes bytes from the far end no faster than the line delivers them, from
// its first byte on; returns when all have come (or after 60 s).
struct LineSpeedReader {
  explicit LineSpeedReader(platform::PseudoTerminal& pty) : pty_(pty) {
    thread_ = std::thread([this] { Run(); });
  }
  ~LineSpeedReader() {
    if (thread_.joinable()) thread_.join();
  }
  // Waits for the reader; when it took the last byte.
  Clock::time_point Finish() {
    thread_.join();
    return last;
  }

  void Run() {
    std::vector<std::uint8_t> buffer(4096);
    const auto deadline = Clock::now() + 60s;
    Clock::time_point first{};
    while (taken < kTotal && Clock::now() < deadline) {
      std::size_t allowed = buffer.size();
      if (taken > 0) {
        const auto due = static_cast<std::size_t>(Seconds(Clock::now() - first) * kLineLimit) + 1;
        allowed = std::min(allowed, due > taken ? due - taken : 0);
      } else {
        allowed = 1;
      }
      if (allowed == 0) {
        std::this_thread::sleep_for(500us);
        continue;
      }
      const auto packet = pty_.ReadPacket(std::span(buffer).first(allowed), 5ms);
      if (packet.kind != platform::PseudoTerminal::PacketKind::Data) continue;
      if (taken == 0) first = Clock::now();
      taken += packet.count;
      last = Clock::now();
    }
  }

  platform::PseudoTerminal& pty_;
  std::thread thread_;
  std::size_t taken = 0;
  Clock::time_point last{};
};

void MeasurePseudoTerminalLink() {
  testsupport::PortSandbox sandbox;
  platform::PseudoTerminal pty;
  sandbox.LinkPort(0, pty.DevicePath());
  links::TCOMPortDriver link;
  link.SetBaudIndex(kBaudIndex57600);
  if (!link.Open()) {
    std::printf("the pseudo-terminal did not open\n");
    return;
  }
  const std::vector<std::uint8_t> data(kTotal, 0x5A);
  Outcome outcome;
  Clock::time_point start;
  Clock::time_point readerDone;
  {
    LineSpeedReader reader(pty);
    start = Clock::now();
    outcome = WriteInPieces(link, data);
    readerDone = reader.Finish();
  }
  Report("serial link on a pty, reader at line speed: writer", outcome);
  Outcome far = outcome;
  far.seconds = Seconds(readerDone - start);
  Report("  the same run as the reader received it", far);
}

// The same pattern straight into a pseudo-terminal, without the link: what a
// write that trusts the kernel to say when bytes have left would do.
void MeasureBarePseudoTerminal() {
  platform::PseudoTerminal pty;
  const int fd = open(pty.DevicePath().c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return;
  const std::vector<std::uint8_t> data(kTotal, 0x5A);
  Outcome outcome;
  Clock::time_point readerDone;
  const auto start = Clock::now();
  {
    LineSpeedReader reader(pty);
    for (std::size_t offset = 0; offset < data.size(); offset += kPiece) {
      const auto size = std::min(kPiece, data.size() - offset);
      const ssize_t n = write(fd, data.data() + offset, size);
      if (n > 0) outcome.written += static_cast<std::size_t>(n);
      tcdrain(fd);  // returns at once: a pty's output queue always reads empty
    }
    outcome.seconds = Seconds(Clock::now() - start);
    readerDone = reader.Finish();
  }
  close(fd);
  Report("bare pty write + tcdrain, reader at line speed: writer", outcome);
  Outcome far = outcome;
  far.seconds = Seconds(readerDone - start);
  Report("  the same run as the reader received it", far);
}

}  // namespace

int main(int, char** argv) {
  // The program loads the D2XX library by its bare name: the stand-in's.
  if (!testsupport::RunWithLibraryFolderFirst(D2XX_STANDIN_DIR, argv)) {
    std::perror("execv");
    return 1;
  }
  std::printf("64 KB in %zu-byte WriteBuffer calls at 57600 baud 8N2; line limit %.1f B/s\n\n", kPiece, kLineLimit);
  MeasureStandin(0, "USB link, stand-in line timing, returns when bytes left");
  MeasureStandin(128, "USB link, stand-in line timing, 128-byte chip buffer");
  MeasurePseudoTerminalLink();
  MeasureBarePseudoTerminal();
  return 0;
}
