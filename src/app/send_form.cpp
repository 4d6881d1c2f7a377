#include "app/send_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTableWidgetItem>

#include "app/settings_dialog.h"
#include "app/single_instance.h"
#include "app/status_grid.h"
#include "platform/file_bytes.h"
#include "platform/message_boxes.h"
#include "transfer/comm_sender.h"
#include "platform/window_font.h"
#include "ui_send_form.h"

namespace app {

namespace {

constexpr int kGridRefreshMs = 500;
constexpr int kValueColumnWidth = 200;
const QColor kRed(255, 0, 0);

}  // namespace

TSendForm1::TSendForm1(std::vector<std::string> Arguments, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      ui_(std::make_unique<Ui::TSendForm1>()),
      arguments_(std::move(Arguments)),
      images_(std::make_unique<ImageFiles>()) {
  ui_->setupUi(this);
  platform::UseDialogFont(*this);
  setFixedSize(size());
  auto* grid = ui_->StringGrid1;
  // The grid takes no input but keeps its colours (a disabled one would grey them).
  grid->setAttribute(Qt::WA_TransparentForMouseEvents);
  // A long text is cut at the cell's edge, on one line, as the grid always did.
  grid->setTextElideMode(Qt::ElideNone);
  grid->setWordWrap(false);
  for (int row = 0; row < 3; ++row) {
    grid->setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(kStatusGridLabels[row])));
    grid->setItem(row, 1, new QTableWidgetItem());
  }
  grid->setColumnWidth(1, kValueColumnWidth);
  grid->clearSelection();
  grid->setCurrentCell(-1, -1);
  images_->SetFileName(arguments_.size() > 1 ? arguments_[1] : "*.HEX");
  connect(ui_->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(ui_->Button5, &QPushButton::clicked, this, [this] { Button5Click(); });

  // A second start finds this window from now on, also while the engine's
  // start-up shows its message.
  instances_ = std::make_unique<platform::SingleInstanceServer>(
      kMainWindowClass, [this](const platform::InstanceMessage& message) -> std::uint32_t {
        if (message.Message == WM_INSTANCE_PROBE) return Message1();
        if (message.Message == WM_INSTANCE_PATH) Message2(message.WParam, message.LParam);
        return 0;
      });

  transfer::CreateCommSender();
  Timer1Timer();
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1.start(kGridRefreshMs);

}

TSendForm1::~TSendForm1() {
  instances_.reset();
  Timer1.stop();
}

void TSendForm1::SendCommandLineFile() {
  if (arguments_.size() < 2) return;
  SetFileName(arguments_[1]);
  Button2Click();
}

void TSendForm1::Button2Click() {
  if (ImageFileKindOf(FileName()) == ImageFileKind::Unknown) {
    platform::MessageBoxes::ShowMessage("Neznámý formát souboru: " + FileName());
    return;
  }
  // A file handed over during a load (while the checksum question is up)
  // must not start a second load into the same buffers.
  if (loading_) return;
  ui_->Button2->setEnabled(false);
  try {
    RunSendFlow();
  } catch (const std::exception& error) {
    loading_ = false;
    ui_->Button2->setEnabled(true);
    platform::MessageBoxes::ShowException(error.what());
    return;
  }
  ui_->Button2->setEnabled(true);
}

void TSendForm1::RunSendFlow() {
  loading_ = true;
  bool loaded = false;
  const ImageFileKind kind = ImageFileKindOf(FileName());
  switch (kind) {
    case ImageFileKind::Bpr:
      loaded = images_->LoadBprFile();
      break;
    case ImageFileKind::Hex:
      loaded = images_->LoadHexFile();
      break;
    case ImageFileKind::Bin:
      loaded = images_->LoadBinFile();
      break;
    case ImageFileKind::Unknown:
      break;
  }
  // A BPR file already holds the packed image; the other two are packed.
  if (loaded && kind != ImageFileKind::Bpr) images_->PackImage(images_->ImageStream);
  loading_ = false;
  if (loaded) SendLoadedImage();
}

void TSendForm1::SendLoadedImage() {
  if (transfer::CommSender) transfer::CommSender->SendStream(FileName(), images_->ImageStream);
}

void TSendForm1::Button5Click() {
  if (!transfer::CommSender) return;
  try {
    // A new dialog for each use, freed when its modal run ends.
    TKX_Form1 dialog(*transfer::CommSender, this);
    dialog.exec();
  } catch (const std::exception& error) {
    platform::MessageBoxes::ShowException(error.what());
  }
}

void TSendForm1::Timer1Timer() {
  if (!transfer::CommSender) return;
  const auto grid = ComputeStatusGrid(transfer::CommSender->SendType(), transfer::CommSender->Session());
  gridLog_.Write(grid);
  const QColor colour = grid.Red ? kRed : palette().color(QPalette::WindowText);
  for (int row = 0; row < 3; ++row) {
    ui_->StringGrid1->item(row, 1)->setText(QString::fromStdString(grid.Values[static_cast<std::size_t>(row)]));
    for (int column = 0; column < 2; ++column) ui_->StringGrid1->item(row, column)->setForeground(colour);
  }
}

std::uint32_t TSendForm1::Message1() {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  return InstanceProbeAnswer;
}

void TSendForm1::Message2(std::uint32_t WParam, std::uint32_t LParam) {
  switch (static_cast<InstancePathOperation>(LParam)) {
    case InstancePathOperation::Clear:
      ReceivedPath.clear();
      break;
    case InstancePathOperation::Append:
      ReceivedPath += static_cast<char>(WParam & 0xFF);
      break;
    case InstancePathOperation::Send:
      // During a load (its checksum question is up) the load keeps its file,
      // its name and its send; the file handed over is not sent, as during
      // a transfer.
      if (loading_ || !platform::FileExists(ReceivedPath)) break;
      SetFileName(ReceivedPath);
      Button2Click();
      break;
  }
}

void TSendForm1::closeEvent(QCloseEvent* event) {
  closed_ = true;
  QWidget::closeEvent(event);
  QCoreApplication::quit();
}

}  // namespace app
