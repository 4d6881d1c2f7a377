// A server whose computer INI file says so opens its session while the main
// window is being made: the engine has its session factory before it first
// applies the settings, the notices stand in the middle of the screen (the
// main window is not shown yet), and the grid shows the session.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTableWidget>

#include "app/send_form.h"
#include "config/ini_locations.h"
#include "config/local_address.h"
#include "net/my_dx_play.h"
#include "net/session_unit.h"
#include "net/ui/info_window.h"
#include "support/message_recorder.h"
#include "support/port_sandbox.h"
#include "support/raw_peer.h"
#include "transfer/comm_sender.h"
#include "ui_send_form.h"

namespace {

using namespace std::chrono_literals;

class SessionStartUp : public testing::Test {
 protected:
  SessionStartUp() {
    sandbox.UsePrivateRuntimeDir();
    sandbox.LinkPort(0, sandbox.root() / "no-such-tty");  // COM1 leads nowhere
    net::InitSessionUnit();
  }
  ~SessionStartUp() override {
    form.reset();
    transfer::DoneCommSenderUnit();
    config::CompIniFile.clear();
  }

  // The program's own factory, with a recorder of the notices' codes and places.
  transfer::TCommSender::SessionFactory RecordingFactory() {
    return [this] {
      auto window = std::make_unique<net::TInfoWindow>();
      info = window.get();
      auto session = std::make_unique<net::TMyDxPlay>(std::move(window));
      session->OnInfo = [this](int code) {
        codes.push_back(code);
        if (info->InfoForm() != nullptr && info->InfoForm()->isVisible()) places.push_back(info->InfoForm()->geometry());
      };
      return session;
    };
  }
  // The program's start with a computer INI file whose [Network] holds `keys`.
  void StartWith(const std::string& keys) {
    const std::string ini = "[Network]\n" + keys + "PortTCPIP=" + std::to_string(port) + "\n";
    config::CompIniFile = sandbox.root().Write("QUILLMOTE.INI", ini).string();
    transfer::InitCommSenderUnit(RecordingFactory());
    form = std::make_unique<app::TSendForm1>(std::vector<std::string>{"quillmote"});
    ASSERT_NE(transfer::CommSender->Session(), nullptr);
  }
  QString Cell(int row) { return form->Controls().StringGrid1->item(row, 1)->text(); }

  testsupport::PortSandbox sandbox;
  testsupport::MessageRecorder messages;
  const std::uint16_t port = testsupport::FreeTcpPort();
  net::TInfoWindow* info = nullptr;
  std::vector<int> codes;
  std::vector<QRect> places;
  std::unique_ptr<app::TSendForm1> form;
};

TEST_F(SessionStartUp, AServerFromItsIniFileListensFromStartUp) {
  ASSERT_NO_FATAL_FAILURE(StartWith("SendType=2\nHostName=stanice\n"));
  EXPECT_TRUE(transfer::CommSender->Session()->IsActive());
  EXPECT_EQ(codes, (std::vector<int>{0x29, 0x22}));
  // Over the screen: the main window is still being made.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  ASSERT_EQ(places.size(), 1u);  // the second notice is placed while the first stands
  for (const QRect& place : {places[0], info->InfoForm()->geometry()}) {
    EXPECT_EQ(place.topLeft(), QPoint(screen.left() + (screen.width() - place.width()) / 2,
                                      screen.top() + (screen.height() - place.height()) / 2));
  }
  EXPECT_FALSE(info->InfoForm()->isVisible());
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Port COM nebo USB není otevřen, nelze komunikovat s HW"});

  EXPECT_EQ(Cell(1), QString("jako server stanice"));
  EXPECT_EQ(Cell(2), QString::fromUtf8("aktivní,  připojeno 1"));
  EXPECT_NE(form->Controls().StringGrid1->item(2, 1)->foreground().color(), QColor(255, 0, 0));

  // A station connects: it is told its id, and the grid counts it.
  testsupport::RawPeer station = testsupport::RawPeer::ConnectTo(port);
  const auto frame = station.ReadFrame(2s);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->ConnId, 1);
  EXPECT_EQ(frame->StationCount, 2);
  form->Timer1Timer();
  EXPECT_EQ(Cell(2), QString::fromUtf8("aktivní,  připojeno 2"));
}

TEST_F(SessionStartUp, AClientFromItsIniFileWaitsForItsFirstSendAndShowsRed) {
  ASSERT_NO_FATAL_FAILURE(StartWith("SendType=1\nHostName=127.0.0.1\n"));
  EXPECT_FALSE(transfer::CommSender->Session()->IsActive());
  EXPECT_TRUE(codes.empty());  // made and prepared, not connected
  // The session takes its settings when it first connects; until then its
  // name is this computer's address, as the grid has always shown it.
  EXPECT_EQ(Cell(1), QString::fromStdString("klient na " + config::GetLocalIPText()));
  EXPECT_EQ(Cell(2), QString::fromUtf8("neaktivní,  připojeno 0"));
  EXPECT_EQ(form->Controls().StringGrid1->item(0, 0)->foreground().color(), QColor(255, 0, 0));
}

}  // namespace
