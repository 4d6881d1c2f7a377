#pragma once

#include <array>
#include <cstdint>
#include <shared_mutex>
#include <string>

#include "links/base_link.h"
#include "links/d2xx_entry_points.h"
#include "links/locked_text.h"
#include "platform/dynamic_library.h"

namespace links {

// The link over an FTDI USB adapter through the D2XX library, which is loaded
// at run time by its bare name (the loader's search only). Without the
// library every operation fails cleanly and the program runs on.
// The adapter is found by SerialNumber, else by Description.
//
// Safe to use from several threads at once, as the serial link is: every
// call on the device handle runs under a shared hold of it, and Open and
// Close change the handle only under an exclusive one. A Close therefore
// waits for a call in progress, at most a write blocked until its write
// time-out, and no call ever reaches a handle that has been closed.
class TUSBPortDriver : public TBaseComm {
 public:
  static constexpr const char* LibraryName = "libftd2xx.so";
  // Room for the name passed to FT_OpenEx: 49 characters and the terminator.
  static constexpr std::size_t OpenArgLength = 49;

  // Loads the library and looks up its entry points.
  TUSBPortDriver();
  // Closes the device, then unloads the library.
  ~TUSBPortDriver() override;

  // Reads only what is queued (no library call beyond the queue query when
  // nothing is), so it never waits.
  std::uint32_t Read(std::span<std::uint8_t> Buffer) override;
  std::uint32_t Write(std::span<const std::uint8_t> Buffer) override;
  // Speed, framing, handshake and time-outs, results unused; no purge.
  void ApplySettings() override;
  void GetModemStatus(std::uint32_t& Status) override;
  // Closes a handle left by an adapter that has gone away, then opens anew.
  bool Open() override;
  // The library accepts the handle in a queue query.
  bool IsOpen() override;
  TLinkKind GetKind() override;
  // Closes whatever handle is held (0 when none) and forgets it.
  void Close() override;
  // One purge call per side, receive side first; results unused.
  void Purge(bool RX, bool TX) override;
  // Drive the line unless the handshake holds it; results unused.
  void SetDTR(bool On) override;
  void SetRTS(bool On) override;

  // OpenArg := the first 49 characters of S.
  void SetOpenArg(const std::string& S);
  // A handle held before is closed first.
  bool OpenBySerialNumber(const std::string& S);
  bool OpenByDescription(const std::string& S);

  // Which adapter Open looks for; the engine sets them before each Open,
  // possibly while another thread uses the link.
  TLockedText SerialNumber;
  TLockedText Description;

 private:
  // These expect handleLock_ held: shared for HandleWorks, exclusive for the others.
  bool HandleWorks();
  void FillOpenArg(const std::string& S);
  bool OpenBy(const std::string& S, d2xx::DWORD Flags);

  platform::DynamicLibrary LibHandle;
  FTEntryPoints FT;
  std::shared_mutex handleLock_;  // shared: use of FTHandle; exclusive: change of FTHandle and OpenArg
  std::array<char, OpenArgLength + 1> OpenArg{};
  d2xx::FT_HANDLE FTHandle = nullptr;
};

}  // namespace links
