#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/settings_snapshot.h"
#include "app/settings_status.h"

namespace Ui {
class TKX_Form1;
}
class QLabel;

namespace transfer {
class TCommSender;
}

namespace app {

// Runs the server search dialog over `Owner` and gives the computer name of
// the server chosen with "OK"; empty when the search was cancelled or the
// chosen row has no name.
using ServerSearch = std::function<std::string(QWidget& Owner)>;

// What "Vyhledat server..." runs; without one the button does nothing.
// Returns the search that was in place.
ServerSearch SetServerSearch(ServerSearch Search);

// "Nastavení přenosu dat": edits the engine's settings through a snapshot
// and hands them back on "Použít", or on "Zavřít" when the user agrees; the
// port list applies its choice at once. A status table of the computer, the
// network and the session is refreshed every second. Made for one use.
class TKX_Form1 : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kStatusColumns = 2;
  static constexpr int kPortEntries = 256;
  static constexpr int kRefreshMs = 1000;

  // FormCreate: the status table and the port list; the timer starts.
  explicit TKX_Form1(transfer::TCommSender& Engine, QWidget* parent = nullptr);
  ~TKX_Form1() override;

  void FormShow();
  // Engine -> snapshot -> controls.
  void LoadSettings();
  // Controls -> snapshot; then applies ("Použít") or decides on closing.
  void StoreSettings(bool Closing);
  void UpdateStatus();
  void ShowActivePort();
  static std::string GetPCName();
  static bool IsNetworkPresent();

  void Button1Click();  // "Zavřít", also Esc
  void Button2Click();  // "Použít"
  void Button3Click();  // "Vyhledat server..."
  void ComboBox1Change(int Index);
  void Timer1Timer();

  Ui::TKX_Form1& Controls() { return *ui_; }
  const TSettingsSnapshot& Snapshot() const { return Snapshot_; }
  QLabel& StatusLabel(int Column, int Row) const {
    return *StatusLabels[static_cast<std::size_t>(Column * kStatusRows + Row)];
  }
  const QTimer& Timer() const { return Timer1; }

 public slots:
  // Esc presses "Zavřít".
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  // The close box closes at once: no question, nothing applied.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateStatusTable();
  // Settings that were not read in full when the program started are not
  // applied, written or used to open a port until the next start: says so
  // ("Stream read error.") and gives True.
  bool RefusedForUnreadSettings();
  void ApplySettings();
  void ReadControls();
  void EnableForMode(int Mode);
  SpeedControls ShownSpeedControls() const;
  void ShowSpeedControls(const SpeedControls& Speed);
  int CheckedRunAfterSendButton() const;
  void CheckRunAfterSendButton(int Button);
  void SelectSendTypeItem(int Item);
  // Runs a handler; an error ends in the application's default error box.
  void Guarded(const std::function<void()>& Handler);

  transfer::TCommSender& Engine;
  std::unique_ptr<Ui::TKX_Form1> ui_;
  QButtonGroup RadioGroup2Items;
  QTimer Timer1;
  bool Loading = false;
  std::string LocalIP;
  std::array<QLabel*, kStatusColumns * kStatusRows> StatusLabels{};
  TSettingsSnapshot Snapshot_;
};

}  // namespace app
