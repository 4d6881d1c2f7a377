#include "transfer/comm_sender.h"

#include <chrono>
#include <filesystem>

#include "config/ini_locations.h"
#include "platform/file_bytes.h"
#include "platform/message_boxes.h"

namespace transfer {

std::unique_ptr<TCommSender> CommSender;
std::unique_ptr<links::TCOMPortDriver> COMPortDriver;
std::unique_ptr<links::TUSBPortDriver> USBPortDriver;
// Where the program's sessions come from; given when the unit starts.
TCommSender::SessionFactory ProgramSessionFactory;

namespace {

// How long the end of the program waits for a run to finish by itself.
constexpr std::chrono::seconds kRunEndGrace{10};

std::uint8_t BaudIndexOf(std::uint8_t baudRate) {
  return BaudRateIndexes[baudRate < BaudRateIndexes.size() ? baudRate : 0];
}

}  // namespace

TCommSender::TCommSender(std::shared_ptr<TransferClock> Clock) {
  settingsRead_ = LoadSettings();
  Progress_ = std::make_unique<TProgress1>();
  Progress_->OnAbort = [this](const void*) { Abort(); };
  Thread_ = std::make_unique<TSendThread>(std::move(Clock));
  if (!settingsRead_ || !Thread_->SettingsRead()) config::NoteSettingsNotReadInFull();
  settingsRead_ = config::SettingsReadInFull();
  Thread_->OnProgress = [this](const void* sender, std::uint32_t code, std::int32_t value) {
    ThreadProgress(sender, code, value);
  };
}

TCommSender::~TCommSender() {
  if (Session_) {
    Session_->CloseSession();
    // A message still arriving reaches neither the thread nor the window.
    Session_->UnhookEvents();
  }
  // A run in progress may finish, within a bound: after it the thread is
  // told to end, which ends the run however long its settings would make it.
  if (!Thread_->WaitUntilIdle(kRunEndGrace)) {
    Thread_->Terminate();
    // A chunk may be waiting on the line (for a DSR that never comes) as
    // long as the write time-out. A serial write is cut short by the purge
    // and by letting go of the port; a USB adapter's chip holds the bytes
    // of its write until its handshake is let go (the device cannot be
    // closed under the write), so the little that waits may then leave.
    links::TBaseComm& link = Thread_->Link();
    link.Purge(false, true);
    link.SetFlowControl(links::TFlowControl::fcNone);
    link.Close();
  }
  Thread_->SetLink(nullptr);  // the link that stays behind no longer calls this engine
  Thread_.reset();            // nothing the run reports to is gone yet
  session_ = nullptr;
  Session_.reset();
  Progress_.reset();
}

CommSenderSettings TCommSender::Settings() const {
  std::lock_guard lock(settingsLock_);
  return Settings_;
}

void TCommSender::SetSettings(const CommSenderSettings& Settings) {
  std::lock_guard lock(settingsLock_);
  Settings_ = Settings;
  SendType_ = Settings.SendType;
}

bool TCommSender::LoadSettings() {
  std::lock_guard lock(settingsLock_);
  const bool read = transfer::LoadSettings(Settings_);
  SendType_ = Settings_.SendType;
  return read;
}

// Settings that were not read in full are not the user's: written, they
// would replace what the file holds, keys the dialog never shows included.
bool TCommSender::SaveSettings() { return settingsRead_ && transfer::SaveSettings(Settings(), Thread_->Settings()); }

void TCommSender::SetCOMDriver(links::TCOMPortDriver* Driver) { COMDriver_ = Driver; }

void TCommSender::SetUSBDriver(links::TUSBPortDriver* Driver) { USBDriver_ = Driver; }

void TCommSender::SetBaudRate(std::uint8_t Value) {
  std::lock_guard lock(settingsLock_);
  Settings_.BaudRate = Value;
}

bool TCommSender::OpenLink() {
  // Without the settings, which port and which line settings are unknown.
  if (!settingsRead_ || COMDriver_ == nullptr || USBDriver_ == nullptr) return false;
  const CommSenderSettings settings = Settings();
  const auto writeTimeout = static_cast<std::uint16_t>(Thread_->Settings().HwTimeOut & 0xFFFF);
  auto configure = [&](links::TBaseComm& link) {
    link.SetBaudIndex(BaudIndexOf(settings.BaudRate));
    link.SetWriteTimeout(writeTimeout);
    link.SetFlowControl(links::TFlowControl::fcNone);
  };
  auto receive = [this](links::TBaseComm& sender, std::span<const std::uint8_t> buffer) {
    LinkReceive(sender, buffer);
  };
  links::TBaseComm* chosen = nullptr;
  if (settings.USB > 0) {
    COMDriver_->Close();
    configure(*USBDriver_);
    USBDriver_->SerialNumber = settings.USB_SerialNumber;
    USBDriver_->Description = settings.USB_Description;
    chosen = USBDriver_;
  } else {
    USBDriver_->Close();
    configure(*COMDriver_);
    COMDriver_->SetPort(static_cast<std::uint8_t>(settings.COM & 0xFF));
    chosen = COMDriver_;
  }
  chosen->SetOnReceive(receive);
  chosen->Open();
  chosen->SetRTS(true);
  Thread_->SetLink(chosen);
  return Thread_->Link().IsOpen();
}

bool TCommSender::CheckLink() {
  links::TBaseComm& link = Thread_->Link();
  if (!link.IsOpen()) OpenLink();
  if (Thread_->Link().IsOpen()) return true;
  switch (Thread_->Link().GetKind()) {
    case links::TLinkKind::lkCOM:
      // Any stored number is a port: COM 2147483647 is reported as port 2147483648.
      platform::MessageBoxes::ShowMessage("Chyba inicializace portu COM" +
                                          std::to_string(std::int64_t{Settings().COM} + 1));
      break;
    case links::TLinkKind::lkUSB:
      platform::MessageBoxes::ShowMessage("Chyba inicializace portu USB, nebo zařízení nenalezeno");
      break;
    case links::TLinkKind::lkNone:
      break;
  }
  return false;
}

void TCommSender::ApplySettings(bool Save, bool Connect) {
  if (!settingsRead_) return;
  Apply(Connect);
  if (Save) SaveSettings();
}

void TCommSender::Apply(bool Connect) {
  OpenLink();
  if (Session_) Session_->CloseSession();
  switch (SendType()) {
    case TSendType::stNetClient:
      SetUpSession(false, Connect);
      break;
    case TSendType::stNetServer:
      SetUpSession(true, true);
      if (!Thread_->Link().IsOpen()) {
        platform::MessageBoxes::ShowMessage("Port COM nebo USB není otevřen, nelze komunikovat s HW");
      }
      break;
    default:
      break;  // a session that exists stays closed
  }
}

void TCommSender::SetUpSession(bool AsServer, bool Connect) {
  if (!Session_ && sessionFactory_) {
    Session_ = sessionFactory_();
    if (!Session_) return;
    // Bound once: the session's threads may raise them at any time after.
    Session_->OnStatus = [this](const void* sender, std::uint32_t code, std::int32_t value) {
      NetStatus(sender, code, value);
    };
    Session_->OnData = [this](std::span<const std::uint8_t> data) { NetData(data); };
    Session_->HardwareRunning = [this] { return Thread_->Running(); };
    session_ = Session_.get();
  }
  if (!Session_) return;
  const CommSenderSettings settings = Settings();
  Session_->SetConnectTimeout(settings.EnumTime);
  if (Connect) Session_->Connect(AsServer, settings.NetSettings);
}

void TCommSender::SendStream(const std::string& FileName, std::span<const std::uint8_t> Stream) {
  if (!settingsRead_) {
    platform::MessageBoxes::ShowException(platform::kStreamReadError);
    return;
  }
  const TSendType mode = SendType();
  if ((mode == TSendType::stLocal || mode == TSendType::stNetServer) && !CheckLink()) return;
  // A send in progress keeps its image: a second one only brings the window
  // to the front, before anything of the running one is replaced.
  if (Busy_) {
    Progress_->BringToFront();
    return;
  }
  if (!LoadFromStream(Stream)) return;
  FileName_ = FileName;
  SendBuffer(ImageBuffer);
}

bool TCommSender::LoadFromStream(std::span<const std::uint8_t> Stream) {
  if (Stream.empty()) return false;
  ImageBuffer.assign(Stream.begin(), Stream.end());
  return true;
}

std::string TCommSender::LinkText(const std::string& Prefix) const {
  switch (Thread_->Link().GetKind()) {
    case links::TLinkKind::lkCOM:
      return Prefix + "COM" + std::to_string(COMDriver_ != nullptr ? COMDriver_->Port() + 1 : 1);
    case links::TLinkKind::lkUSB:
      return Prefix + "USB";
    case links::TLinkKind::lkNone:
      break;
  }
  return {};
}

void TCommSender::SendBuffer(std::span<const std::uint8_t> Data) {
  Busy_ = true;
  struct BusyReset {
    bool& busy;
    ~BusyReset() { busy = false; }
  } reset{Busy_};
  TProgressInfo info;
  info.Caption = std::filesystem::path(FileName_).filename().string();
  switch (SendType()) {
    case TSendType::stLocal:
      SendLocal(info, Data);
      break;
    case TSendType::stNetClient:
      SendAsClient(info, Data);
      break;
    case TSendType::stNetServer:
      SendAsServer(info, Data);
      break;
    default:
      break;
  }
}

void TCommSender::SendLocal(TProgressInfo& Info, std::span<const std::uint8_t> Data) {
  Info.Text = LinkText("Místní připojení, ");
  Progress_->Start(Info);
  Thread_->Prepare(Data);
  Progress_->ShowModal();
}

void TCommSender::SendAsClient(TProgressInfo& Info, std::span<const std::uint8_t> Data) {
  const CommSenderSettings settings = Settings();
  Info.Text = "Síťové připojení na " + settings.NetSettings.HostName;
  if (!Session_) return;
  Session_->Connect(false, settings.NetSettings);
  if (!Session_->IsActive() || Session_->Sending()) return;
  Progress_->Start(Info);
  Session_->SendImage(Data);
  Progress_->ShowModal();
}

void TCommSender::SendAsServer(TProgressInfo& Info, std::span<const std::uint8_t> Data) {
  Info.Text = LinkText("Místní připojení (server), ");
  // However this send ends (also when Start or Prepare fails before the
  // window shows), the own user's transfer ends with it.
  struct LocalTransferReset {
    SessionManager* session;
    ~LocalTransferReset() {
      if (session) session->SetLocalTransfer(false);
    }
  } reset{Session_.get()};
  Progress_->Start(Info);
  if (Session_ && Session_->LocalStatus(tsRequest)) {
    Session_->SetLocalTransfer(true);
    ownRun_ = true;
    Thread_->Prepare(Data);
  } else {
    Post(tsHwBusy, 0);
    Post(tsDone, 0);
  }
  Progress_->ShowModal();
}

void TCommSender::Post(std::uint32_t Code, std::int32_t Value) { PostTransferStatus(Progress_.get(), Code, Value); }

void TCommSender::Abort() {
  if (Thread_) Thread_->Abort();
  if (Session_) Session_->CancelSend();
}

void TCommSender::ThreadProgress(const void*, std::uint32_t Code, std::int32_t Value) {
  switch (SendType()) {
    case TSendType::stLocal:
      Post(Code, Value);
      break;
    case TSendType::stNetServer: {
      SessionManager* session = session_.load();
      if (session == nullptr) break;
      if (session->LocalTransfer() || ownRun_) {  // the server's own user's run
        session->LocalStatus(Code);
        Post(Code, Value);
      } else {
        session->RelayStatus(Code, Value);
      }
      if (Code == tsDone) ownRun_ = false;
      break;
    }
    default:
      break;  // a client's own thread has nothing to show
  }
}

void TCommSender::NetStatus(const void*, std::uint32_t Code, std::int32_t Value) {
  switch (SendType()) {
    case TSendType::stNetClient:
      Post(Code, Value);
      break;
    case TSendType::stNetServer:
      if (StatusOfCode(Code) == tsUserAbort) Thread_->Abort();
      break;
    default:
      break;
  }
}

void TCommSender::NetData(std::span<const std::uint8_t> Data) {
  ownRun_ = false;
  if (!Thread_->Link().IsOpen()) OpenLink();
  Thread_->Prepare(Data);
}

void TCommSender::LinkReceive(links::TBaseComm&, std::span<const std::uint8_t> Buffer) {
  if (OnReceive) OnReceive(Buffer);
}

void CreateCommSender() {
  CommSender = std::make_unique<TCommSender>();
  // Before the settings are first applied: a server from the INI file opens
  // its session at start-up.
  CommSender->SetSessionFactory(ProgramSessionFactory);
  CommSender->SetCOMDriver(COMPortDriver.get());
  CommSender->SetUSBDriver(USBPortDriver.get());
  CommSender->Activate();
}

void InitCommSenderUnit(TCommSender::SessionFactory Sessions) {
  ProgramSessionFactory = std::move(Sessions);
  COMPortDriver = std::make_unique<links::TCOMPortDriver>();
  USBPortDriver = std::make_unique<links::TUSBPortDriver>();
}

void DoneCommSenderUnit() {
  CommSender.reset();
  if (COMPortDriver) COMPortDriver->Close();
  COMPortDriver.reset();
  if (USBPortDriver) USBPortDriver->Close();
  USBPortDriver.reset();
  ProgramSessionFactory = nullptr;
}

}  // namespace transfer
