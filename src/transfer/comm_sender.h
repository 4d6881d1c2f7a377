#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "links/serial_port_link.h"
#include "links/usb_link.h"
#include "transfer/progress_window.h"
#include "transfer/send_thread.h"
#include "transfer/session_manager.h"
#include "transfer/transfer_settings.h"

namespace transfer {

// The transfer engine: every send passes through it. It holds the transfer
// settings, chooses and opens the device link, owns the transfer thread, the
// progress window and (once a network mode is used) the session manager,
// runs a send the way the connection mode asks, and routes every status to
// the progress window or to the network. Made on the UI thread.
class TCommSender {
 public:
  using SessionFactory = std::function<std::unique_ptr<SessionManager>()>;

  // Reads the settings, makes the progress window and the (idle) thread.
  // Settings not read in full are noted with the INI locations, which then
  // leave the files untidied at the shut-down.
  explicit TCommSender(std::shared_ptr<TransferClock> Clock = SystemTransferClock());
  // Closes the session, ends the thread (a run in progress may finish
  // within ten seconds; then it is over), then frees the session and the
  // progress window.
  ~TCommSender();
  TCommSender(const TCommSender&) = delete;
  TCommSender& operator=(const TCommSender&) = delete;

  // The one entry for a send; returns when the progress window has closed.
  // Settings that could not be read in full at the start would send to the
  // wrong link or in the wrong way: every send is then refused with the
  // read error.
  void SendStream(const std::string& FileName, std::span<const std::uint8_t> Stream);
  bool CheckLink();
  // Chooses, configures and opens the link in use; whether it is open.
  // With settings not read in full, nothing opens.
  bool OpenLink();
  void Activate() { ApplySettings(false, false); }
  // Opens the link and, in a network mode, the session, then saves when
  // asked; with settings not read in full it does nothing at all.
  void ApplySettings(bool Save, bool Connect);
  // Whether the settings were read in full when the engine was made.
  bool SettingsRead() const { return settingsRead_; }
  void SetCOMDriver(links::TCOMPortDriver* Driver);
  void SetUSBDriver(links::TUSBPortDriver* Driver);
  void SetBaudRate(std::uint8_t Value);
  bool LoadSettings();
  // Writes nothing, and gives False, while the settings were not read in full.
  bool SaveSettings();
  // The progress window's button: stops the run and a client's send.
  void Abort();

  // Event handlers (public so that the thread, the session and the links
  // can be bound to them).
  void ThreadProgress(const void* Sender, std::uint32_t Code, std::int32_t Value);
  void NetStatus(const void* Sender, std::uint32_t Code, std::int32_t Value);
  void NetData(std::span<const std::uint8_t> Data);
  void LinkReceive(links::TBaseComm& Sender, std::span<const std::uint8_t> Buffer);

  // Settings: read on any thread, changed on the UI thread.
  CommSenderSettings Settings() const;
  void SetSettings(const CommSenderSettings& Settings);
  TSendType SendType() const { return SendType_.load(); }

  bool Busy() const { return Busy_; }
  const std::string& FileName() const { return FileName_; }
  TProgress1& Progress() { return *Progress_; }
  TSendThread& Thread() { return *Thread_; }
  SessionManager* Session() const { return session_.load(); }
  links::TCOMPortDriver* COMDriver() const { return COMDriver_; }
  // Where network sessions come from; none in a build without the network.
  void SetSessionFactory(SessionFactory Factory) { sessionFactory_ = std::move(Factory); }
  // Receives the bytes that the link reads; nothing in the program sets it.
  std::function<void(std::span<const std::uint8_t>)> OnReceive;

 private:
  void Apply(bool Connect);
  bool LoadFromStream(std::span<const std::uint8_t> Stream);
  void SendBuffer(std::span<const std::uint8_t> Data);
  void SendLocal(TProgressInfo& Info, std::span<const std::uint8_t> Data);
  void SendAsClient(TProgressInfo& Info, std::span<const std::uint8_t> Data);
  void SendAsServer(TProgressInfo& Info, std::span<const std::uint8_t> Data);
  // Prefix and the link in use ("COM1", "USB"); empty without a link.
  std::string LinkText(const std::string& Prefix) const;
  void SetUpSession(bool AsServer, bool Connect);
  void Post(std::uint32_t Code, std::int32_t Value);

  mutable std::mutex settingsLock_;
  CommSenderSettings Settings_;
  bool settingsRead_ = false;
  std::atomic<TSendType> SendType_{TSendType::stLocal};
  std::vector<std::uint8_t> ImageBuffer;
  bool Busy_ = false;
  std::string FileName_;
  links::TCOMPortDriver* COMDriver_ = nullptr;
  links::TUSBPortDriver* USBDriver_ = nullptr;
  SessionFactory sessionFactory_;
  std::unique_ptr<TProgress1> Progress_;
  std::unique_ptr<SessionManager> Session_;
  // The session as other threads see it: published once it is made and bound.
  std::atomic<SessionManager*> session_{nullptr};
  // Whether the run the thread has taken last is the server's own user's:
  // its statuses follow the own run even when its window has closed early
  // (which ends LocalTransfer) and the run still goes.
  std::atomic<bool> ownRun_{false};
  std::unique_ptr<TSendThread> Thread_;  // ends before the session and the window go
};

// The engine's unit: the two device links live from the program's start to
// its end; the engine is made with the main window.
extern std::unique_ptr<TCommSender> CommSender;
extern std::unique_ptr<links::TCOMPortDriver> COMPortDriver;
extern std::unique_ptr<links::TUSBPortDriver> USBPortDriver;

// Makes CommSender, gives it the two links and the unit's session factory,
// and applies its settings.
void CreateCommSender();
// Start-up: the two links (the USB link loads the D2XX library then), and
// where the engine's network sessions come from (none: no network modes).
void InitCommSenderUnit(TCommSender::SessionFactory Sessions = {});
// Shut-down: the engine, then each link closed and freed.
void DoneCommSenderUnit();

}  // namespace transfer
