#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "links/link_types.h"

namespace platform {
class PollTimer;
}

namespace links {

// The device link that the transfer engine and the transfer thread talk
// through. It holds the line settings every link shares, pushes them to an
// open device when they change, keeps a sticky error flag instead of
// failing loudly, and polls an open device for received bytes every 50 ms on
// the user-interface thread. This base link never opens: every operation has
// a harmless base behaviour, so it serves as the idle link.
//
// Thread use: the poll runs on the UI thread; the transfer thread writes,
// purges, changes the handshake and the lines; the engine may open and close
// from a network thread. The settings and the error flag are atomic; the
// concrete links keep their devices safe against that mix.
class TBaseComm {
 public:
  TBaseComm();
  virtual ~TBaseComm();
  TBaseComm(const TBaseComm&) = delete;
  TBaseComm& operator=(const TBaseComm&) = delete;

  // Received bytes that have arrived, at most Buffer.size(); never waits.
  virtual std::uint32_t Read(std::span<std::uint8_t> Buffer);
  virtual std::uint32_t Write(std::span<const std::uint8_t> Buffer);
  // Stores a changed handshake and pushes the settings.
  virtual void SetFlowControl(TFlowControl Value);
  // Pushes every setting at once to an open device; nothing on a closed one.
  virtual void ApplySettings();
  virtual void GetModemStatus(std::uint32_t& Status);
  // Starts the receive poll when the link is open; returns IsOpen. The
  // concrete links call it once their device is open.
  virtual bool Open();
  virtual bool IsOpen();
  virtual TLinkKind GetKind();
  // Stops the receive poll. The concrete links release their device after it.
  virtual void Close();
  virtual void Purge(bool RX, bool TX);
  virtual void SetDTR(bool On);
  virtual void SetRTS(bool On);

  // Store a changed value and push the settings; an unchanged value does
  // nothing at all (on a serial link a push also empties both queues).
  // An index outside BaudRates is not taken.
  void SetBaudIndex(std::uint8_t Value);
  void SetWriteTimeout(std::uint16_t Value);

  // The sticky error flag: set by failed device calls and short writes, kept
  // until taken.
  void SetError();
  bool TakeError();
  // What the transfer thread does before each block it writes.
  void ClearError();

  // Writes all of Buffer in one Write; a short count sets the error flag and
  // is still returned.
  std::uint32_t WriteBuffer(std::span<const std::uint8_t> Buffer);
  std::uint32_t WriteByte(std::uint8_t Value);

  // The handler for polled bytes; an empty handler lets the poll drop them.
  // Once it has returned, the old handler is not called any more (a call in
  // progress on another thread is waited for). A handler may replace itself.
  void SetOnReceive(TReceiveEvent Handler);
  // One tick of the receive poll: reads at most a buffer's worth and hands a
  // non-empty read to the handler. The poll timer calls it on the UI thread.
  void PollTick();
  bool IsPolling() const;

  std::uint8_t BaudIndex() const { return FBaudIndex; }
  TFlowControl FlowControl() const { return FFlowControl; }
  std::uint16_t WriteTimeout() const { return FWriteTimeout; }

  static constexpr std::size_t RxBufferSize = 2048;

 protected:
  // Fixed line framing of every link: eight data bits (the code is the count
  // minus 5), no parity, two stop bits, in the codes the serial port and the
  // D2XX library share.
  static constexpr std::uint8_t DataBits = 3;
  static constexpr std::uint8_t Parity = 0;
  static constexpr std::uint8_t StopBits = 2;
  static constexpr std::chrono::milliseconds PollInterval{50};

 private:
  std::unique_ptr<std::array<std::uint8_t, RxBufferSize>> RxBuffer;
  std::recursive_mutex receiveLock_;  // a handler may replace itself
  // Shared, so that the poll keeps a handler alive that replaces itself; never
  // holds an empty function.
  std::shared_ptr<const TReceiveEvent> OnReceive;
  std::atomic<std::uint16_t> FWriteTimeout{300};
  std::atomic<bool> FError{false};
  std::atomic<std::uint8_t> FBaudIndex{6};
  std::atomic<TFlowControl> FFlowControl{TFlowControl::fcNone};
  // Drives the poll on the UI thread (where the original used a hidden window).
  std::unique_ptr<platform::PollTimer> Poller;
};

}  // namespace links
