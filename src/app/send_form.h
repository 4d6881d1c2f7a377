#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/fuse_lock_fields.h"
#include "app/image_files.h"
#include "app/status_grid.h"
#include "platform/single_instance_channel.h"

namespace Ui {
class TSendForm1;
}

namespace app {

// The program's main window: the status grid, "Odeslat" and "Nastavení".
// Creating it creates the transfer engine; it answers the hand-over of a
// second program start while it exists.
class TSendForm1 : public QWidget {
  Q_OBJECT

 public:
  // FormCreate: the grid, the file from the first argument, the engine.
  explicit TSendForm1(std::vector<std::string> Arguments, QWidget* parent = nullptr);
  ~TSendForm1() override;

  // Sends the first command-line argument, if there is one, as "Odeslat" would.
  void SendCommandLineFile();
  void SetFileName(std::string Name) { images_->SetFileName(std::move(Name)); }
  const std::string& FileName() const { return images_->FileName; }
  ImageFiles& Images() { return *images_; }
  void SetFuseLockSource(std::function<FuseLockFields()> source) { images_->SetFuseLockSource(std::move(source)); }

  // The send flow of "Odeslat".
  void Button2Click();
  void Button5Click();
  void Timer1Timer();
  // WM_INSTANCE_PROBE and WM_INSTANCE_PATH.
  std::uint32_t Message1();
  void Message2(std::uint32_t WParam, std::uint32_t LParam);

  // The window was closed (which ends the program).
  bool Closed() const { return closed_; }
  bool IsListeningForInstances() const { return instances_ && instances_->IsListening(); }
  Ui::TSendForm1& Controls() { return *ui_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void RunSendFlow();
  void SendLoadedImage();

  std::unique_ptr<Ui::TSendForm1> ui_;
  std::vector<std::string> arguments_;
  std::unique_ptr<ImageFiles> images_;
  std::string ReceivedPath;
  QTimer Timer1;
  StatusGridLog gridLog_;
  bool loading_ = false;
  bool closed_ = false;
  std::unique_ptr<platform::SingleInstanceServer> instances_;
};

}  // namespace app
