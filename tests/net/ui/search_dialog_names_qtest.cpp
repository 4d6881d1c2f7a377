// The search dialog's computer names when the name server never answers,
// offscreen in network namespaces of its own (tests/support/own-namespace.sh):
// the resolver asks a silent socket of the test, and every look-up of an
// address that the hosts file does not name waits until the resolver gives
// up. The window never waits with it: the rows are listed when the second
// of collection ends, the names fill in as they come within the dialog's
// own deadline, and Storno and Esc close it at once. That the window did
// not wait is told by the name server itself: each look-up asks again only
// once its first wait has run out (RES_OPTIONS in the test's entry), and
// the dialog is done before any has.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "net/search_socket.h"
#include "net/ui/search_dialog.h"
#include "support/message_recorder.h"
#include "support/search_peer.h"
#include "support/silent_name_server.h"
#include "ui_search_dialog.h"

namespace {

using testsupport::SearchDatagram;
using testsupport::SilentNameServer;

using Rows = std::vector<std::pair<std::string, std::string>>;

Rows RowsOf(net::TKX_Form3& form) {
  Rows rows;
  const QTreeWidget& list = *form.Controls().ListView1;
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    rows.emplace_back(list.topLevelItem(i)->text(0).toStdString(), list.topLevelItem(i)->text(1).toStdString());
  }
  return rows;
}

std::vector<std::string> AddressesOf(net::TKX_Form3& form) {
  std::vector<std::string> addresses;
  for (const auto& row : RowsOf(form)) addresses.push_back(row.first);
  return addresses;
}

class NamesWithoutANameServer : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QUILL_IN_OWN_NAMESPACE") == nullptr)
      GTEST_SKIP() << "a name server only in a namespace of its own";
    ASSERT_TRUE(nameServer.Listening());
  }
  ~NamesWithoutANameServer() override {
    while (net::SearchSocketRefs() > 0) net::CloseSearchSocket();
  }

  // Runs a search of `form` in whose second the answers of `addresses`
  // arrive; `listed` runs once the collection is over and must close it.
  int Run(net::TKX_Form3& form, const std::vector<std::string>& addresses, const std::function<void()>& listed) {
    QTimer::singleShot(0, &form, [&] {
      EXPECT_TRUE(QTest::qWaitFor([] { return net::Searching.load(); }, 10000));
      for (const std::string& address : addresses) {
        EXPECT_TRUE(testsupport::SendDatagram(SearchDatagram('e', address), "127.0.0.1", port));
      }
      EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Timer().isActive() && !net::Searching; }, 60000));
      listed();
      if (form.isVisible()) {
        ADD_FAILURE() << "the dialog was left open";
        form.reject();
      }
    });
    return form.Execute();
  }
  // How often the reverse name of `address` has been asked.
  int TimesAsked(const std::string& address) {
    const auto& asked = nameServer.Asked();
    const auto found = asked.find(SilentNameServer::ReverseName(address));
    return found == asked.end() ? 0 : found->second;
  }
  bool EachAskedOnce(const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses) {
      if (TimesAsked(address) != 1) return false;
    }
    return true;
  }

  SilentNameServer nameServer;
  const std::uint16_t port = testsupport::FreeUdpPort();
  testsupport::MessageRecorder messages;
};

TEST_F(NamesWithoutANameServer, TheRowsAreListedAtOnceAndTheNamesFillInWithinTheDeadline) {
  // Three forged answers whose addresses no name server will name, and a
  // server that the hosts file names.
  const std::vector<std::string> forged = {"10.250.0.7", "10.250.0.8", "10.250.0.9"};
  net::TKX_Form3 form(port);
  const int result = Run(form, {forged[0], "10.250.0.1", forged[1], forged[2]}, [&] {
    // Listed at the end of the second, in order of arrival, before any name
    // server has answered.
    EXPECT_EQ(AddressesOf(form), (std::vector<std::string>{forged[0], "10.250.0.1", forged[1], forged[2]}));
    EXPECT_TRUE(form.NamesPending());
    EXPECT_TRUE(form.Controls().ListView1->isEnabled());
    // The dialog's deadline ends the wait for names that do not come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.NamesPending(); }, 60000));
    EXPECT_EQ(RowsOf(form), (Rows{{forged[0], ""}, {"10.250.0.1", "station1"}, {forged[1], ""}, {forged[2], ""}}));
    // All three were asked at once, and none had yet been asked again.
    EXPECT_TRUE(EachAskedOnce(forged)) << testing::PrintToString(nameServer.Asked());
    form.Controls().ListView1->setCurrentItem(form.Controls().ListView1->topLevelItem(1));
    form.Controls().Button1->click();
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(form.GetSelectedServer(), "station1");
  EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(NamesWithoutANameServer, StornoAndEscCloseAtOnceWhileTheNamesAreAsked) {
  const std::vector<std::pair<const char*, std::function<void(net::TKX_Form3&)>>> closes = {
      {"Storno", [](net::TKX_Form3& f) { f.Controls().Button2->click(); }},
      {"Esc", [](net::TKX_Form3& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
  };
  int round = 0;
  for (const auto& entry : closes) {
    const char* what = entry.first;
    const auto& close = entry.second;
    ++round;
    const std::vector<std::string> forged = {"10.250." + std::to_string(round) + ".7",
                                             "10.250." + std::to_string(round) + ".8",
                                             "10.250." + std::to_string(round) + ".9"};
    net::TKX_Form3 form(port);
    const int result = Run(form, forged, [&] {
      // Every look-up is waiting for the name server.
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            for (const std::string& address : forged) {
              if (TimesAsked(address) == 0) return false;
            }
            return true;
          },
          60000))
          << what;
      EXPECT_TRUE(form.NamesPending()) << what;
      close(form);
    });
    EXPECT_EQ(result, QDialog::Rejected) << what;
    // Closed before any look-up had given up its first wait.
    EXPECT_TRUE(EachAskedOnce(forged)) << what << ": " << testing::PrintToString(nameServer.Asked());
    EXPECT_FALSE(form.NamesPending()) << what;
    EXPECT_EQ(net::SearchSocketRefs(), 0) << what;
  }
}

}  // namespace
