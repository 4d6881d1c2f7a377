/*
 * Runs the transfer settings dialog. Each show made by the program reads the engine's settings
 * into a snapshot and into the controls. A timer, the mode buttons and the USB box refresh the
 * status table and which controls are enabled. Apply reads the controls into the snapshot and
 * pushes it to the engine. Button1 and Esc compare the controls with the snapshot and ask before
 * applying. A port chosen in the list goes to the engine at once. Every handler runs through
 * Guarded, so an exception ends in a message box. The server search is a process-wide hook under a
 * mutex.
 */
#include "app/settings_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QShowEvent>
#include <mutex>
#include <utility>

#include "config/local_address.h"
#include "platform/file_bytes.h"
#include "platform/integer_text.h"
#include "platform/message_boxes.h"
#include "platform/system_info.h"
#include "platform/utf8_text.h"
#include "platform/window_font.h"
#include "transfer/comm_sender.h"
#include "ui_settings_dialog.h"

namespace app {

namespace {

// Status table layout in pixels: row r sits at 18 + 16·r and column c at 8 + 100·c, so column 1
// row 2 starts at (108, 50). A 125-wide label runs 25 pixels past the next column's start.
constexpr int kStatusRowHeight = 16;
constexpr int kStatusTop = 18;
constexpr int kStatusColumnWidth = 100;
constexpr int kStatusLeft = 8;
constexpr int kStatusLabelWidth = 125;

// The search and its lock live together in one function-local static made on first use, so setter
// and reader always use the same mutex.
struct SearchHook {
  std::mutex mutex;
  ServerSearch search;
};

SearchHook& Hook() {
  static SearchHook hook;
  return hook;
}

// Returns a copy, so the search runs outside the lock and a later SetServerSearch does not change
// one already running.
ServerSearch CurrentServerSearch() {
  std::lock_guard lock(Hook().mutex);
  return Hook().search;
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Hands back the previous search, so a caller can put it back later.
ServerSearch SetServerSearch(ServerSearch Search) {
  std::lock_guard lock(Hook().mutex);
  return std::exchange(Hook().search, std::move(Search));
}

TKX_Form1::TKX_Form1(transfer::TCommSender& Engine, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      Engine(Engine),
      ui_(std::make_unique<Ui::TKX_Form1>()) {
  ui_->setupUi(this);
  platform::UseNarrowDialogFont(*this);
  setFixedSize(size());
  const std::array<QRadioButton*, 3> modes = {ui_->RadioGroup2Item0, ui_->RadioGroup2Item1, ui_->RadioGroup2Item2};
  // Button ids are the item positions 0 to 2, and ReadControls casts the checked id straight to
  // TSendType, so this order must follow that enum.
  for (int item = 0; item < static_cast<int>(modes.size()); ++item) RadioGroup2Items.addButton(modes[item], item);

  // FormCreate.
  CreateStatusTable();
  ui_->ComboBox1->clear();
  // Index i holds COM(i+1), so an index is the engine's COM number; ShowActivePort and the error
  // text add one the same way.
  for (int port = 1; port <= kPortEntries; ++port) ui_->ComboBox1->addItem(QString::asprintf("COM%d", port));

  connect(ui_->Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
  connect(ui_->Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
  connect(ui_->Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
  // Only a choice by the user applies a port; filling the list does not.
  connect(ui_->ComboBox1, &QComboBox::activated, this,
          [this](int index) { Guarded([this, index] { ComboBox1Change(index); }); });
  connect(ui_->CheckBox1, &QCheckBox::toggled, this, [this] { Guarded([this] { UpdateStatus(); }); });
  // idToggled also fires for the button being turned off; only the one turned on refreshes, so one
  // click gives one update.
  connect(&RadioGroup2Items, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) Guarded([this] { UpdateStatus(); });
  });
  connect(&Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });
  // Starts at construction, before the first show, so ticks also refresh the status while the
  // dialog is still hidden.
  Timer1.start(kRefreshMs);
}

TKX_Form1::~TKX_Form1() { Timer1.stop(); }

void TKX_Form1::CreateStatusTable() {
  for (int row = 0; row < kStatusRows; ++row) {
    for (int column = 0; column < kStatusColumns; ++column) {
      auto* label = new QLabel(ui_->GroupBox2);  // owned by the group box, so by the dialog
      // Names from other stations stand here: what they hold is text, never markup.
      label->setTextFormat(Qt::PlainText);
      label->setGeometry(column * kStatusColumnWidth + kStatusLeft, row * kStatusRowHeight + kStatusTop,
                         kStatusLabelWidth, label->fontMetrics().height());
      // Stored column by column: column c, row r sits at c·kStatusRows + r, so column 1 row 2 is
      // at kStatusRows + 2.
      StatusLabels[static_cast<std::size_t>(column * kStatusRows + row)] = label;
    }
  }
}

void TKX_Form1::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& error) {
    platform::MessageBoxes::ShowException(error.what());
  }
}

void TKX_Form1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only a show made by the program reloads the settings; a spontaneous one from the window system
  // keeps the edits in progress.
  if (!event->spontaneous()) Guarded([this] { FormShow(); });
}

void TKX_Form1::FormShow() {
  LocalIP = config::GetLocalIPText();
  LoadSettings();
  UpdateStatus();
}

void TKX_Form1::LoadSettings() {
  // ComboBox1Change returns at once while this is set, so filling the port list applies no port.
  Loading = true;
  const transfer::SendThreadSettings thread = Engine.Thread().Settings();
  const transfer::CommSenderSettings engine = Engine.Settings();
  Snapshot_.SpeedSPI = thread.SpeedSPI;
  Snapshot_.RunAfterSend = thread.RunAfterSend;
  Snapshot_.COM = engine.COM;
  Snapshot_.USB = engine.USB;
  Snapshot_.BaudRate = engine.BaudRate;
  Snapshot_.NetSettings = engine.NetSettings;
  // The mode comes from the engine's live send type, which later drives the status table too.
  Snapshot_.SendType = Engine.SendType();

  ui_->Edit1->setText(Text(Snapshot_.NetSettings.HostName));
  ui_->Edit3->setText(QString::number(Snapshot_.NetSettings.TestTime));
  SelectSendTypeItem(SendTypeItemOf(Snapshot_.SendType));
  ui_->CheckBox1->setChecked(Snapshot_.USB != 0);
  // A COM number outside the list shows no selection (index -1).
  ui_->ComboBox1->setCurrentIndex(Snapshot_.COM >= 0 && Snapshot_.COM < kPortEntries ? Snapshot_.COM : -1);
  ShowSpeedControls(SpeedControlsOf(Snapshot_.SpeedSPI));
  CheckRunAfterSendButton(RunAfterSendButtonOf(Snapshot_.RunAfterSend));
  ui_->ComboBox2->setCurrentIndex(BaudRateEntryOf(Snapshot_.BaudRate));
  Loading = false;
}

void TKX_Form1::ReadControls() {
  Snapshot_.SpeedSPI = SpeedSPIOf(ShownSpeedControls());
  Snapshot_.USB = ui_->CheckBox1->isChecked() ? 1 : 0;
  Snapshot_.BaudRate = BaudRateOf(ui_->ComboBox2->currentIndex());
  // A name left as it is shown keeps its bytes: one that is not UTF-8 (in a
  // Windows station's code page) would come back from the edit altered.
  if (const QString name = ui_->Edit1->text(); name != Text(Snapshot_.NetSettings.HostName)) {
    // The new name is cut to the engine's host name capacity as UTF-8.
    Snapshot_.NetSettings.HostName = platform::CutUtf8(name.toStdString(), transfer::kHostNameCapacity);
  }
  // A hold time that is not a number leaves the one held.
  if (const auto testTime = platform::ReadInt32(ui_->Edit3->text().toStdString()); testTime.ok()) {
    Snapshot_.NetSettings.TestTime = testTime.value;
  }
  // The id is -1 when no mode is checked, as SelectSendTypeItem can leave it; the snapshot's mode
  // then stands. The same holds for the run-after-send buttons below.
  if (const int mode = RadioGroup2Items.checkedId(); mode >= 0)
    Snapshot_.SendType = static_cast<transfer::TSendType>(mode);
  if (const int button = CheckedRunAfterSendButton(); button >= 0) Snapshot_.RunAfterSend = RunAfterSendOf(button);
  // COM is not read back: the port list has applied its choice already.
}

void TKX_Form1::StoreSettings(bool Closing) {
  // The copy from before the read lets a close tell whether any control changed the snapshot.
  const TSettingsSnapshot before = Snapshot_;
  ReadControls();
  if (!Closing) {
    ApplySettings();  // changed or not
    return;
  }
  // Nothing changed: the dialog closes without asking.
  if (Snapshot_ == before) {
    QDialog::done(QDialog::Rejected);
    return;
  }
  switch (platform::MessageBoxes::AskConfirmation("Použít provedené změny ?")) {
    case platform::MessageAnswer::Yes:
      ApplySettings();
      // Every way out here closes with Rejected, so the result of exec does not tell whether
      // anything was applied.
      QDialog::done(QDialog::Rejected);
      break;
    case platform::MessageAnswer::No:
      QDialog::done(QDialog::Rejected);
      break;
    default:
      break;  // closed without an answer: the dialog stays, with the edits in the snapshot
  }
}

bool TKX_Form1::RefusedForUnreadSettings() {
  // While the engine reports its settings unread, every apply and port choice is refused with the
  // stream read error message.
  if (Engine.SettingsRead()) return false;
  platform::MessageBoxes::ShowException(platform::kStreamReadError);
  return true;
}

void TKX_Form1::ApplySettings() {
  if (RefusedForUnreadSettings()) return;
  transfer::SendThreadSettings thread = Engine.Thread().Settings();
  thread.SpeedSPI = Snapshot_.SpeedSPI;
  thread.RunAfterSend = Snapshot_.RunAfterSend;
  // The SPI speed and run-after-send choice reach the send thread before the link is reopened.
  Engine.Thread().SetSettings(thread);
  Engine.OpenLink();
  // Read after OpenLink, so COM and the other fields the engine holds stay as they are; only
  // network, mode and USB come from the snapshot.
  transfer::CommSenderSettings engine = Engine.Settings();
  engine.NetSettings = Snapshot_.NetSettings;
  engine.SendType = Snapshot_.SendType;
  engine.USB = Snapshot_.USB;
  Engine.SetSettings(engine);
  Engine.SetBaudRate(Snapshot_.BaudRate);
  // The baud rate goes in on its own before the engine applies the whole set.
  Engine.ApplySettings(true, true);
}

void TKX_Form1::ComboBox1Change(int Index) {
  if (Loading || RefusedForUnreadSettings()) return;
  transfer::CommSenderSettings engine = Engine.Settings();
  engine.COM = Index;
  // USB is taken from the box as it is now, not from the snapshot, so the port and the USB state
  // reach the engine together.
  engine.USB = ui_->CheckBox1->isChecked() ? 1 : 0;
  Engine.SetSettings(engine);
  Engine.OpenLink();
  Timer1.stop();  // the next tick comes a full period after the choice
  Timer1.start(kRefreshMs);
  UpdateStatus();
  links::TCOMPortDriver* com = Engine.COMDriver();
  // Runs after UpdateStatus has shown the active port; a failed open then replaces that text with
  // an error naming the chosen port, so index 2 gives "COM 3".
  if (com == nullptr || !com->IsOpen()) {
    ui_->Label5->setText(QString("chyba inicializace COM ") + QString::number(Index + 1));
  }
}

void TKX_Form1::EnableForMode(int Mode) {
  // Mode -1 (nothing checked) matches none of the three, so the host edit, the search, the hold
  // time and the port list all go disabled.
  const bool client = Mode == static_cast<int>(transfer::TSendType::stNetClient);
  const bool server = Mode == static_cast<int>(transfer::TSendType::stNetServer);
  const bool local = Mode == static_cast<int>(transfer::TSendType::stLocal);
  ui_->Edit1->setEnabled(client);
  ui_->Button3->setEnabled(client);
  ui_->Edit3->setEnabled(server);
  ui_->ComboBox1->setEnabled((local || server) && !ui_->CheckBox1->isChecked());
}

void TKX_Form1::UpdateStatus() {
  // The buttons decide which controls are enabled, while the table below shows the engine's own
  // send type, which changes only after an apply.
  const int mode = RadioGroup2Items.checkedId();
  EnableForMode(mode);
  // A server is found by this computer's address.
  if (mode == static_cast<int>(transfer::TSendType::stNetServer)) ui_->Edit1->setText(Text(config::GetLocalIPText()));
  ShowActivePort();
  StatusTableSources sources;
  sources.Mode = Engine.SendType();
  sources.ComputerName = GetPCName();
  sources.NetworkPresent = IsNetworkPresent();
  sources.LocalIP = LocalIP;
  sources.PortTCPIP = Engine.Settings().NetSettings.PortTCPIP;
  sources.Session = Engine.Session();
  const auto values = StatusTableValues(sources);
  for (int row = 0; row < kStatusRows; ++row) {
    StatusLabel(0, row).setText(QString::fromUtf8(kStatusCaptions[static_cast<std::size_t>(row)]));
    // A row with no value keeps whatever text its label already had.
    if (const auto& value = values[static_cast<std::size_t>(row)]) StatusLabel(1, row).setText(Text(*value));
  }
}

void TKX_Form1::ShowActivePort() {
  links::TCOMPortDriver* com = Engine.COMDriver();
  // Port() counts from zero, so port 0 shows as COM1.
  ui_->Label5->setText(com != nullptr && com->IsOpen() ? QString("COM") + QString::number(com->Port() + 1)
                                                       : QString::fromUtf8("žádný"));
}

std::string TKX_Form1::GetPCName() { return platform::ComputerName(); }

bool TKX_Form1::IsNetworkPresent() { return platform::IsNetworkPresent(); }

void TKX_Form1::Button1Click() {
  StoreSettings(true);
  // When the close question gets no answer, the dialog stays open and this refresh still runs.
  UpdateStatus();
}

void TKX_Form1::Button2Click() {
  StoreSettings(false);
  UpdateStatus();
}

void TKX_Form1::Button3Click() {
  const ServerSearch search = CurrentServerSearch();
  if (!search) return;
  // An empty result, from a cancel or a search without a name, leaves the host edit as it was.
  if (const std::string server = search(*this); !server.empty()) ui_->Edit1->setText(Text(server));
}

void TKX_Form1::Timer1Timer() { UpdateStatus(); }

void TKX_Form1::reject() {
  // Esc takes the same path as Button1, so it too compares the controls with the snapshot and asks
  // before applying.
  Guarded([this] { Button1Click(); });
}

void TKX_Form1::closeEvent(QCloseEvent* event) {
  // The close box closes at once as Rejected, without reading the controls or asking about
  // changes.
  QDialog::done(QDialog::Rejected);
  event->accept();
}

SpeedControls TKX_Form1::ShownSpeedControls() const {
  return {ui_->CheckBox2->isChecked(), ui_->TrackBar1->value(), ui_->CheckBox3->isChecked(), ui_->TrackBar2->value()};
}

void TKX_Form1::ShowSpeedControls(const SpeedControls& Speed) {
  ui_->CheckBox2->setChecked(Speed.Automatic);
  ui_->TrackBar1->setValue(Speed.IspSlider);
  ui_->CheckBox3->setChecked(Speed.Default);
  ui_->TrackBar2->setValue(Speed.WriteSlider);
}

int TKX_Form1::CheckedRunAfterSendButton() const {
  const std::array<const QRadioButton*, kRunAfterSendButtons> buttons = {ui_->RadioButton1, ui_->RadioButton2,
                                                                         ui_->RadioButton3};
  for (int button = 0; button < kRunAfterSendButtons; ++button) {
    if (buttons[static_cast<std::size_t>(button)]->isChecked()) return button;
  }
  return -1;
}

void TKX_Form1::CheckRunAfterSendButton(int Button) {
  const std::array<QRadioButton*, kRunAfterSendButtons> buttons = {ui_->RadioButton1, ui_->RadioButton2,
                                                                   ui_->RadioButton3};
  // Button must lie in 0 to kRunAfterSendButtons-1; the array index is not checked.
  buttons[static_cast<std::size_t>(Button)]->setChecked(true);
}

void TKX_Form1::SelectSendTypeItem(int Item) {
  if (Item >= 0) {
    // Item must be a registered id from 0 to 2; button() gives null for any other.
    RadioGroup2Items.button(Item)->setChecked(true);
    return;
  }
  // No item: an exclusive group keeps one button checked, so it lets go for a moment.
  RadioGroup2Items.setExclusive(false);
  for (QAbstractButton* button : RadioGroup2Items.buttons()) button->setChecked(false);
  RadioGroup2Items.setExclusive(true);
}

}  // namespace app
