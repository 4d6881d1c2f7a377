#include "net/ui/search_dialog.h"

#include <QHeaderView>
#include <QTreeWidgetItem>
#include <vector>

#include "config/local_address.h"
#include "net/search_packet.h"
#include "net/search_socket.h"
#include "platform/main_window.h"
#include "platform/window_font.h"
#include "ui_search_dialog.h"

namespace net {

namespace {

constexpr platform::IPv4Address kLimitedBroadcast = 0xFFFFFFFFu;
const char* const kSearchingText = "Probíhá vyhledávání...";

}  // namespace

TKX_Form3::TKX_Form3(std::uint16_t Port, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TKX_Form3>()),
      names_([this](platform::IPv4Address address, const std::string& name) { FillName(address, name); }),
      Port(Port) {
  ui_->setupUi(this);
  platform::UseDialogFont(*this);
  setFixedSize(size());
  ui_->ListView1->setColumnWidth(0, kAddressColumnWidth);
  ui_->ListView1->setColumnWidth(1, kNameColumnWidth);
  ui_->ListView1->header()->setSectionsClickable(false);
  ui_->ListView1->header()->setSectionsMovable(false);
  connect(ui_->Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->Button2, &QPushButton::clicked, this, &QDialog::reject);
  Timer1.setInterval(kCollectMs);
  connect(&Timer1, &QTimer::timeout, this, &TKX_Form3::Timer1Timer);
}

TKX_Form3::~TKX_Form3() {
  Timer1.stop();
  EndSearch();
}

int TKX_Form3::Execute() {
  QCoreApplication::postEvent(this, new QEvent(WM_START_SEARCH));
  return exec();
}

std::string TKX_Form3::GetSelectedServer() const {
  const QList<QTreeWidgetItem*> selected = ui_->ListView1->selectedItems();
  return selected.isEmpty() ? std::string() : selected.front()->text(1).toStdString();
}

void TKX_Form3::WMStartSearch() {
  // A start that comes after the dialog has closed again searches nothing.
  if (!isVisible() || searching_) return;
  ui_->ListView1->clear();
  ui_->ListView1->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromUtf8(kSearchingText)}));
  claimHeld_ = OpenSearchSocket(Port);
  searching_ = true;
  Searching = true;
  SendSearchPacket(NewSearchRequest(config::GetLocalIPAddr()), kLimitedBroadcast, Port);
  Timer1.start();
  ui_->ListView1->setEnabled(false);
}

void TKX_Form3::Timer1Timer() {
  ui_->ListView1->setEnabled(true);
  Timer1.stop();
  ui_->ListView1->setUpdatesEnabled(false);
  ui_->ListView1->clear();
  AddAnswerRows();
  EndSearch();
  ui_->ListView1->setUpdatesEnabled(true);
}

// Every waiting datagram is read; a short or long one, a request (this
// dialog's own broadcast comes back to it) and a stranger are passed over,
// and the collection reads on. Each row is listed at once; its computer
// name fills in when its look-up answers.
void TKX_Form3::AddAnswerRows() {
  if (!searching_) return;
  for (int read = 0; read < kMostDatagrams; ++read) {
    const std::optional<SearchDatagram> datagram = ReceiveSearchDatagram();
    if (!datagram) break;
    const std::optional<TSearchPacket> answer = AcceptSearchPacket(datagram->Bytes(), kSearchAnswer);
    if (!answer) continue;
    const platform::IPv4Address address = answer->AddressValue();
    auto* row = new QTreeWidgetItem(QStringList{QString::fromStdString(platform::DottedText(address)), QString()});
    row->setData(0, Qt::UserRole, QVariant::fromValue(address));
    ui_->ListView1->addTopLevelItem(row);
    names_.LookUp(address);
  }
  names_.StartDeadline(kNameWait);
}

// Every row of the address: a server whose answer came twice is listed twice.
void TKX_Form3::FillName(platform::IPv4Address Address, const std::string& Name) {
  for (int i = 0; i < ui_->ListView1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = ui_->ListView1->topLevelItem(i);
    if (row->data(0, Qt::UserRole).value<platform::IPv4Address>() == Address)
      row->setText(1, QString::fromStdString(Name));
  }
}

void TKX_Form3::EndSearch() {
  if (!searching_) return;
  searching_ = false;
  Searching = false;
  if (claimHeld_) {
    claimHeld_ = false;
    CloseSearchSocket();
  }
}

void TKX_Form3::FormClose() {
  Timer1.stop();
  EndSearch();
  names_.Close();
}

void TKX_Form3::done(int result) {
  // "OK", "Storno", Esc and the close box all end here.
  FormClose();
  QDialog::done(result);
}

bool TKX_Form3::event(QEvent* event) {
  if (event->type() == WM_START_SEARCH) {
    WMStartSearch();
    return true;
  }
  return QDialog::event(event);
}

void TKX_Form3::showEvent(QShowEvent* event) {
  platform::CentreOverMainWindow(*this);
  QDialog::showEvent(event);
}

}  // namespace net
