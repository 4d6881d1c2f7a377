// "Vyhledat server..." in the settings dialog with the program's own search
// plugged in, offscreen in namespaces of its own (it really broadcasts; the
// test answers as two servers): the search dialog runs modally over the
// settings dialog at the engine's port, the name of the row chosen with "OK"
// becomes the server name, and the search dialog is gone afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "app/server_search.h"
#include "app/settings_dialog.h"
#include "net/search_socket.h"
#include "net/ui/search_dialog.h"
#include "support/home_sandbox.h"
#include "support/message_recorder.h"
#include "support/search_peer.h"
#include "transfer/comm_sender.h"
#include "ui_search_dialog.h"
#include "ui_settings_dialog.h"

namespace {

using testsupport::SearchDatagram;

class ServerSearchInSettings : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QUILL_IN_OWN_NAMESPACE") == nullptr) GTEST_SKIP() << "broadcasts only in a namespace of its own";
    transfer::CommSender = std::make_unique<transfer::TCommSender>();
    auto settings = transfer::CommSender->Settings();
    settings.SendType = transfer::TSendType::stNetClient;
    settings.NetSettings.PortTCPIP = port;
    settings.NetSettings.HostName = "stary";
    transfer::CommSender->SetSettings(settings);
    app::SetServerSearch(app::RunServerSearch);
  }
  void TearDown() override {
    app::SetServerSearch({});
    transfer::CommSender.reset();
  }

  // Presses "Vyhledat server..."; `answer` runs in the search dialog once its
  // collection is over and closes it.
  void Search(app::TKX_Form1& settings, const std::function<void(net::TKX_Form3&)>& answer) {
    QTimer::singleShot(0, &settings, [&] {
      net::TKX_Form3* search = nullptr;
      ASSERT_TRUE(QTest::qWaitFor([&] { return (search = settings.findChild<net::TKX_Form3*>()) != nullptr; }, 10000));
      EXPECT_TRUE(search->isModal());
      EXPECT_TRUE(QTest::qWaitFor([] { return net::Searching.load(); }, 10000));
      EXPECT_EQ(net::SearchSocketPort(), port);
      for (const char* server : {"10.250.0.1", "10.250.0.7", "10.250.0.2"}) {
        EXPECT_TRUE(testsupport::SendDatagram(SearchDatagram('e', server), "127.0.0.1", port));
      }
      const auto listed = [&] {
        return search->Controls().ListView1->topLevelItemCount() == 3 && !search->NamesPending();
      };
      if (QTest::qWaitFor(listed, 10000)) {
        answer(*search);
      } else {
        ADD_FAILURE() << "three rows expected";
        search->reject();
      }
    });
    settings.Controls().Button3->click();
  }

  const std::uint16_t port = testsupport::FreeUdpPort();
  testsupport::HomeSandbox sandbox;
  testsupport::MessageRecorder messages;
};

void ChooseRow(net::TKX_Form3& search, int row) {
  QTreeWidget& list = *search.Controls().ListView1;
  list.setCurrentItem(list.topLevelItem(row));
}

TEST_F(ServerSearchInSettings, TheNameOfTheServerChosenWithOkBecomesTheServerName) {
  app::TKX_Form1 settings(*transfer::CommSender);
  settings.show();
  auto& edit = *settings.Controls().Edit1;
  EXPECT_EQ(edit.text(), QString("stary"));
  const struct {
    const char* what;
    int row;
    bool ok;
    const char* expected;
  } cases[] = {
      {"a named server with OK", 2, true, "station2"},
      {"a server without a name with OK", 1, true, "station2"},
      {"a named server with Storno", 0, false, "station2"},
      {"the other named server with OK", 0, true, "station1"},
  };
  for (const auto& c : cases) {
    Search(settings, [&](net::TKX_Form3& search) {
      ChooseRow(search, c.row);
      (c.ok ? search.Controls().Button1 : search.Controls().Button2)->click();
    });
    EXPECT_EQ(edit.text().toStdString(), c.expected) << c.what;
    EXPECT_TRUE(settings.findChildren<net::TKX_Form3*>().isEmpty()) << c.what << ": the search dialog is freed";
    EXPECT_EQ(net::SearchSocketRefs(), 0) << c.what;
    EXPECT_TRUE(settings.isVisible());
  }
  EXPECT_TRUE(messages.Boxes().empty());
}

}  // namespace
