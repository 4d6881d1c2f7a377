// This computer's own address where only a name server could name this
// computer, and that name server never answers: offscreen, in namespaces of
// the test's own (tests/support/own-namespace.sh) whose hosts file leaves
// the host name out and whose resolver asks a silent socket of the test.
// The windows that show or send this computer's address take it from its
// interface and ask the name server nothing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "app/send_form.h"
#include "app/settings_dialog.h"
#include "config/ini_locations.h"
#include "net/search_socket.h"
#include "net/session_unit.h"
#include "net/ui/search_dialog.h"
#include "net/ui/session_factory.h"
#include "support/message_recorder.h"
#include "support/name_server.h"
#include "support/port_sandbox.h"
#include "support/raw_peer.h"
#include "support/search_peer.h"
#include "transfer/comm_sender.h"
#include "ui_send_form.h"
#include "ui_settings_dialog.h"

namespace {

// The address of the namespace's one link (own-namespace.sh).
const QString kOwnAddress = "10.250.9.1";

class OwnAddressWithASilentNameServer : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QUILL_IN_OWN_NAMESPACE") == nullptr || std::getenv("QUILL_NS_NAME_UNLISTED") == nullptr)
      GTEST_SKIP() << "a name server only in a namespace of its own";
    ASSERT_TRUE(nameServer.Listening());
    sandbox.LinkPort(0, sandbox.root() / "no-such-tty");  // COM1 leads nowhere
    net::InitSessionUnit();
  }
  ~OwnAddressWithASilentNameServer() override {
    form.reset();
    transfer::DoneCommSenderUnit();
    config::CompIniFile.clear();
    while (net::SearchSocketRefs() > 0) net::CloseSearchSocket();
  }

  // The engine of a program started with `keys` in its computer INI file.
  void StartWith(const std::string& keys) {
    config::CompIniFile = sandbox.root().Write("QUILLMOTE.INI", "[Network]\n" + keys).string();
    transfer::InitCommSenderUnit(net::NewSessionWithWindows);
    form = std::make_unique<app::TSendForm1>(std::vector<std::string>{"quillmote"});
  }
  // What the name server has been asked, for the message of a failure.
  std::string Asked() { return testing::PrintToString(nameServer.Asked()); }

  testsupport::NameServer nameServer{testsupport::NameServer::Answers::Never};
  testsupport::PortSandbox sandbox;
  testsupport::MessageRecorder messages;
  std::unique_ptr<app::TSendForm1> form;
};

TEST_F(OwnAddressWithASilentNameServer, AClientsStatusGridNamesThisComputerByItsInterface) {
  ASSERT_NO_FATAL_FAILURE(StartWith("SendType=1\nHostName=\n"));
  for (int tick = 0; tick < 3; ++tick) form->Timer1Timer();
  EXPECT_EQ(form->Controls().StringGrid1->item(1, 1)->text(), "klient na " + kOwnAddress);
  EXPECT_TRUE(nameServer.Asked().empty()) << Asked();
}

// A client's send with the default empty server name connects to this
// computer (no server listens there: the wait runs out and no transfer
// starts), and asks the name server nothing on the way: a look-up of the
// host name would hold the window for the resolver's whole wait.
TEST_F(OwnAddressWithASilentNameServer, AClientsSendToThisComputerAsksNoNameServer) {
  ASSERT_NO_FATAL_FAILURE(
      StartWith("SendType=1\nHostName=\nPortTCPIP=" + std::to_string(testsupport::FreeTcpPort()) + "\n"));
  const std::vector<std::uint8_t> image(64, 0x33);
  transfer::CommSender->SendStream("program.bin", image);
  EXPECT_FALSE(transfer::CommSender->Session()->IsActive());
  EXPECT_TRUE(nameServer.Asked().empty()) << Asked();
}

TEST_F(OwnAddressWithASilentNameServer, TheSettingsDialogOfAServerShowsTheInterfacesAddress) {
  ASSERT_NO_FATAL_FAILURE(
      StartWith("SendType=2\nHostName=\nPortTCPIP=" + std::to_string(testsupport::FreeTcpPort()) + "\n"));
  app::TKX_Form1 dialog(*transfer::CommSender);
  dialog.show();
  for (int tick = 0; tick < 3; ++tick) dialog.Timer1Timer();
  EXPECT_EQ(dialog.Controls().Edit1->text(), kOwnAddress);
  bool addressListed = false;
  for (int row = 0; row < app::kStatusRows; ++row) addressListed |= dialog.StatusLabel(1, row).text() == kOwnAddress;
  EXPECT_TRUE(addressListed) << "the status table shows the address";
  EXPECT_TRUE(nameServer.Asked().empty()) << Asked();
}

TEST_F(OwnAddressWithASilentNameServer, ASearchStartsWithoutAskingForThisComputer) {
  const std::uint16_t port = testsupport::FreeUdpPort();
  net::TKX_Form3 search(port);
  QTimer::singleShot(0, &search, [&] {
    EXPECT_TRUE(QTest::qWaitFor([] { return net::Searching.load(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !search.Timer().isActive() && !net::Searching; }, 60000));
    search.reject();
  });
  EXPECT_EQ(search.Execute(), QDialog::Rejected);
  EXPECT_TRUE(nameServer.Asked().empty()) << Asked();
  EXPECT_TRUE(messages.Boxes().empty());
}

}  // namespace
