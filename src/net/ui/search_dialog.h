#pragma once

#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "net/ui/server_names.h"
#include "platform/local_address.h"

namespace Ui {
class TKX_Form3;
}

namespace net {

// What the search dialog posts to itself to start, so that the search
// begins inside its modal loop with the dialog already on the screen.
inline constexpr QEvent::Type WM_START_SEARCH = static_cast<QEvent::Type>(0x0400);

// "Vyhledat server...": broadcasts one search request at the station's
// session port, collects for one second the answers that arrive and lists
// every answering server, in order of arrival, with its address and
// computer name. The names are looked up off the window's thread and fill
// in as they come, for two seconds at most; the window never waits for a
// name service. Made for one use.
class TKX_Form3 : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kCollectMs = 1000;
  static constexpr int kAddressColumnWidth = 130;
  static constexpr int kNameColumnWidth = 145;
  // The most datagrams one collection reads, so that a flood cannot keep
  // the window busy.
  static constexpr int kMostDatagrams = 4096;
  // How long after the collection the computer names may still come.
  static constexpr std::chrono::milliseconds kNameWait{2000};

  // `Port`: the session port (PortTCPIP) that the search uses.
  explicit TKX_Form3(std::uint16_t Port, QWidget* parent = nullptr);
  // Gives back a claim on the search socket still held.
  ~TKX_Form3() override;

  // Starts the search and shows the dialog modally; the modal result.
  int Execute();
  // The computer name of the selected row; empty when none is selected.
  std::string GetSelectedServer() const;

  void WMStartSearch();
  // The end of the collection, one second after the request.
  void Timer1Timer();
  // On every close: a search still collecting gives its claim back.
  void FormClose();

  Ui::TKX_Form3& Controls() { return *ui_; }
  const QTimer& Timer() const { return Timer1; }
  // Listed rows whose computer names may still come.
  bool NamesPending() const { return names_.Pending(); }

 public slots:
  void done(int result) override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void AddAnswerRows();
  void FillName(platform::IPv4Address Address, const std::string& Name);
  void EndSearch();

  std::unique_ptr<Ui::TKX_Form3> ui_;
  QTimer Timer1;
  ServerNames names_;
  std::uint16_t Port;
  bool searching_ = false;
  bool claimHeld_ = false;
};

}  // namespace net
