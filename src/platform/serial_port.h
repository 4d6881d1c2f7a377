#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>

#include "platform/serial_line.h"
#include "platform/wait_clock.h"

namespace platform {

enum class ModemLine : std::uint8_t { DTR, RTS };

// Modem status bits as the links report them.
inline constexpr std::uint32_t kModemCtsOn = 0x10;
inline constexpr std::uint32_t kModemDsrOn = 0x20;
inline constexpr std::uint32_t kModemRingOn = 0x40;
inline constexpr std::uint32_t kModemCarrierOn = 0x80;

// The outcome of a read or write: whether the system call went well, and how
// many bytes moved (a failed write may still have moved some).
struct IoResult {
  bool ok = false;
  std::uint32_t count = 0;
};

// One serial device, held exclusively while open.
//
// Safe to use from several threads at once: the receive poll reads while
// another thread writes, purges or pushes settings. Closing waits for the
// operations in progress (a write is cut short first), so no call ever
// reaches a descriptor number that has been closed and handed out again.
//
// Writes return when their bytes have left for the line, or when the write
// time-out cut them short (then with the count that left; the rest is
// discarded). A pseudo-terminal cannot tell when bytes leave - its output
// queue always reads as empty - so on one the port keeps its own clock of
// the line at the set speed: the bytes of a write enter a 16-byte transmit
// FIFO as a UART has, no faster than the line takes them, and the write
// returns half a millisecond before its last byte has left the line - time
// for the caller to hand over its next bytes before the line runs dry - or
// at the time-out, with the count that entered the FIFO.
//
// The timed waits of a write and the line clock run on `clock`; a wait for
// room in the device's own buffer is a wait on the device.
class SerialPort {
 public:
  explicit SerialPort(std::shared_ptr<WaitClock> clock = SystemWaitClock());
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens `device` for reading and writing, exclusively: no other open of the
  // device succeeds while this one holds it. Lets go of a device held before;
  // holds nothing when it fails, and leaves a device that another holder has
  // as it was.
  bool Open(const std::filesystem::path& device);
  // Releases the device (also one that has gone away). Nothing when none is held.
  void Close();
  // Whether a device is held at all, working or not.
  bool HoldsDevice() const;
  // Whether the held device works: its line settings and its modem status can
  // be read, or it has no modem lines (a pseudo-terminal). False once the
  // device has gone away.
  bool IsOpen() const;

  // Raw mode with the framing, speed and handshake of `settings`. The modem
  // lines follow: DTR is held up under the DTR/DSR handshake and RTS under
  // RTS/CTS (as a handshake line is while there is room for input); a line
  // that is not under handshake is dropped.
  bool Configure(const LineSettings& settings);

  // Discards received bytes (rx) and bytes not yet sent (tx); a write in
  // progress returns at once with what has left.
  bool Purge(bool rx, bool tx);
  // Raises or drops one modem line. A device without modem lines has nothing
  // to drive and reports success.
  bool SetLine(ModemLine line, bool on);
  // The kModem* bits. A device without modem lines reports CTS and DSR on.
  std::optional<std::uint32_t> ModemStatus() const;

  // What has arrived, at most `buffer.size()` bytes; never waits. Fails on a
  // device that has gone away (hung up or unplugged), also with nothing read.
  IoResult Read(std::span<std::uint8_t> buffer);
  // See the class comment. Under the DTR/DSR handshake each piece waits for
  // DSR first (a device without modem lines counts as DSR on).
  IoResult Write(std::span<const std::uint8_t> data);

 private:
  using TimePoint = WaitClock::TimePoint;

  struct WriteContext;

  bool Aborted(std::uint64_t generation) const;
  void Abort();
  bool SleepUntil(TimePoint until, std::uint64_t generation);
  std::int64_t NowNs() const;
  bool WaitForDsr(const WriteContext& context);
  bool WaitWritable(const WriteContext& context);
  std::uint32_t WaitForRoomOnLine(const WriteContext& context, std::uint32_t piece);
  bool WaitUntilSent(const WriteContext& context);
  std::uint32_t OutputQueued() const;
  void DiscardOutput();

  const std::shared_ptr<WaitClock> clock_;

  mutable std::shared_mutex handleLock_;  // shared: use of fd_; exclusive: change of fd_
  int fd_ = -1;
  bool clockedLine_ = false;  // the device cannot tell when output has left

  mutable std::mutex settingsLock_;
  LineSettings settings_;

  std::mutex writeLock_;  // one write at a time, as on one synchronous handle
  // The clocked line: when the last byte written will have left (the
  // clock's nanoseconds); a purge of the transmit side empties it.
  std::atomic<std::int64_t> lineFreeAtNs_{0};

  mutable std::mutex abortLock_;
  std::condition_variable abortSignal_;
  std::uint64_t abortGeneration_ = 0;
};

}  // namespace platform
