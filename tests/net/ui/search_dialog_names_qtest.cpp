// The search dialog's computer names from a name server of the test,
// offscreen in network namespaces of its own (tests/support/own-namespace.sh),
// where the resolver asks the test's socket on 127.0.0.1:53 for every
// address that the hosts file does not name.
//
// A name server that never answers: every look-up waits until the resolver
// gives up. The window never waits with it: the rows are listed when the
// second of collection ends, the names fill in as they come within the
// dialog's own deadline, and Storno and Esc close it at once. That the
// window did not wait is told by the name server itself: each look-up asks
// again only once its first wait has run out (RES_OPTIONS in the test's
// entry), and the dialog is done before any has.
//
// A name server that answers, at once or late: every server of a listing
// gets its name, also beyond the look-ups that may wait at once; and a name
// held until the dialog is done with the names, or past its deadline while
// the window's thread is held, never reaches it, nor does a look-up that
// still waited for a place ever start.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "net/search_socket.h"
#include "net/ui/search_dialog.h"
#include "platform/name_lookup.h"
#include "support/message_recorder.h"
#include "support/name_server.h"
#include "support/search_peer.h"
#include "support/wait_for.h"
#include "ui_search_dialog.h"

namespace {

using testsupport::NameServer;
using testsupport::SearchDatagram;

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

// The rows whose name is not `nameOf` their address.
Rows RowsNamedOtherwise(net::TKX_Form3& form, const std::function<std::string(const std::string&)>& nameOf) {
  Rows otherwise;
  for (const auto& row : RowsOf(form)) {
    if (row.second != nameOf(row.first)) otherwise.push_back(row);
  }
  return otherwise;
}

std::string NoName(const std::string&) { return {}; }

// The addresses of `count` servers of a listing, in a network of its own
// for each `round`.
std::vector<std::string> ServerAddresses(int round, int count) {
  std::vector<std::string> addresses;
  for (int index = 1; index <= count; ++index) {
    addresses.push_back("10.251." + std::to_string(round) + "." + std::to_string(index));
  }
  return addresses;
}

// The name the test's name server gives `address`: "host-10-251-1-7".
std::string HostName(const std::string& address) {
  std::string name = "host-" + address;
  std::replace(name.begin(), name.end(), '.', '-');
  return name;
}

// More servers than there are places for look-ups at once.
constexpr int kManyServers = platform::kMostNameLookups + 8;

class SearchDialogNames : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QUILL_IN_OWN_NAMESPACE") == nullptr)
      GTEST_SKIP() << "a name server only in a namespace of its own";
  }
  ~SearchDialogNames() override {
    while (net::SearchSocketRefs() > 0) net::CloseSearchSocket();
  }

  void StartNameServer(NameServer::Answers answers, std::chrono::milliseconds delay = {}) {
    nameServer.reset();
    nameServer.emplace(answers, delay);
    ASSERT_TRUE(nameServer->Listening());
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
  bool EachAskedOnce(const std::vector<std::string>& addresses) {
    return std::all_of(addresses.begin(), addresses.end(),
                       [&](const std::string& address) { return nameServer->TimesAsked(address) == 1; });
  }
  bool EachAsked(const std::vector<std::string>& addresses) {
    return std::all_of(addresses.begin(), addresses.end(),
                       [&](const std::string& address) { return nameServer->TimesAsked(address) > 0; });
  }

  std::optional<NameServer> nameServer;
  const std::uint16_t port = testsupport::FreeUdpPort();
  testsupport::MessageRecorder messages;
};

class NamesWithoutANameServer : public SearchDialogNames {
 protected:
  void SetUp() override {
    SearchDialogNames::SetUp();
    if (!IsSkipped()) StartNameServer(NameServer::Answers::Never);
  }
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
    EXPECT_TRUE(EachAskedOnce(forged)) << testing::PrintToString(nameServer->Asked());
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
      EXPECT_TRUE(QTest::qWaitFor([&] { return EachAsked(forged); }, 60000)) << what;
      EXPECT_TRUE(form.NamesPending()) << what;
      close(form);
    });
    EXPECT_EQ(result, QDialog::Rejected) << what;
    // Closed before any look-up had given up its first wait.
    EXPECT_TRUE(EachAskedOnce(forged)) << what << ": " << testing::PrintToString(nameServer->Asked());
    EXPECT_FALSE(form.NamesPending()) << what;
    EXPECT_EQ(net::SearchSocketRefs(), 0) << what;
  }
}

class NamesFromANameServer : public SearchDialogNames {};

TEST_F(NamesFromANameServer, EveryServerOfAListingGetsItsNameBeyondThePlacesForLookUpsAtOnce) {
  // Answered at once, or so late that every place is still taken when the
  // look-ups beyond them are asked for.
  const std::vector<std::chrono::milliseconds> delays = {std::chrono::milliseconds(0), std::chrono::milliseconds(50)};
  for (std::size_t round = 0; round < delays.size(); ++round) {
    SCOPED_TRACE(testing::Message() << "answers after " << delays[round].count() << " ms");
    StartNameServer(NameServer::Answers::AfterDelay, delays[round]);
    const std::vector<std::string> servers = ServerAddresses(static_cast<int>(round), kManyServers);
    net::TKX_Form3 form(port);
    Run(form, servers, [&] {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !form.NamesPending(); }, testsupport::kHangBoundMs));
      EXPECT_EQ(AddressesOf(form), servers);
      EXPECT_EQ(RowsNamedOtherwise(form, HostName), Rows{});
      EXPECT_TRUE(EachAskedOnce(servers)) << testing::PrintToString(nameServer->Asked());
      form.reject();
    });
  }
  EXPECT_TRUE(messages.Boxes().empty());
}

// A name server that holds its answers until the dialog is done with the
// names, so that every name comes late whatever the machine's speed.
class NamesFromAHeldNameServer : public SearchDialogNames {
 protected:
  void SetUp() override {
    SearchDialogNames::SetUp();
    if (!IsSkipped()) StartNameServer(NameServer::Answers::WhenReleased);
  }

  // The first look-ups wait for the name server in all places; the rest
  // wait for a place.
  bool AllPlacesWaitForTheNameServer() {
    return EachAsked({servers.begin(), servers.begin() + platform::kMostNameLookups});
  }
  // Lets the held answers go, waits until every look-up is over and takes
  // what they handed to the window's thread.
  void LetTheNamesComeLate() {
    nameServer->Release();
    ASSERT_TRUE(testsupport::WaitFor([] { return platform::NameLookupsUnderWay() == 0; }, testsupport::kHangBound));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  // The look-ups in the places got their answers in the resolver's first
  // wait (none asked again), and those that waited for a place never
  // started.
  void ExpectOnlyThePlacesAsked() {
    const auto placed = servers.begin() + platform::kMostNameLookups;
    EXPECT_TRUE(EachAskedOnce({servers.begin(), placed})) << testing::PrintToString(nameServer->Asked());
    for (auto queued = placed; queued != servers.end(); ++queued) {
      EXPECT_EQ(nameServer->TimesAsked(*queued), 0) << *queued;
    }
  }

  const std::vector<std::string> servers = ServerAddresses(9, kManyServers);
};

TEST_F(NamesFromAHeldNameServer, ANameThatComesAfterTheDeadlineStaysEmpty) {
  net::TKX_Form3 form(port);
  Run(form, servers, [&] {
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllPlacesWaitForTheNameServer(); }, testsupport::kHangBoundMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.NamesPending(); }, testsupport::kHangBoundMs));
    LetTheNamesComeLate();
    EXPECT_EQ(AddressesOf(form), servers);
    EXPECT_EQ(RowsNamedOtherwise(form, NoName), Rows{});
    ExpectOnlyThePlacesAsked();
    form.reject();
  });
}

// The window's thread is held past the deadline, so that its timer cannot
// end the wait for names: the deadline holds on the monotonic clock alone.
// The names that come while the thread is held stay empty once it runs
// again, and the look-ups that waited for a place never start.
TEST_F(NamesFromAHeldNameServer, ANameThatComesWhileTheWindowsThreadIsHeldPastTheDeadlineStaysEmpty) {
  net::TKX_Form3 form(port);
  Run(form, servers, [&] {
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllPlacesWaitForTheNameServer(); }, testsupport::kHangBoundMs));
    // The deadline started when the rows were listed, before this ran.
    std::this_thread::sleep_for(net::TKX_Form3::kNameWait + std::chrono::milliseconds(200));
    LetTheNamesComeLate();
    EXPECT_EQ(RowsNamedOtherwise(form, NoName), Rows{});
    ExpectOnlyThePlacesAsked();
    form.reject();
  });
}

TEST_F(NamesFromAHeldNameServer, ClosingAndDestroyingTheDialogWhileNamesAreAskedIsSafe) {
  auto form = std::make_unique<net::TKX_Form3>(port);
  const int result = Run(*form, servers, [&] {
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllPlacesWaitForTheNameServer(); }, testsupport::kHangBoundMs));
    EXPECT_TRUE(form->NamesPending());
    form->Controls().Button2->click();
  });
  EXPECT_EQ(result, QDialog::Rejected);
  form.reset();
  LetTheNamesComeLate();
  ExpectOnlyThePlacesAsked();
  EXPECT_TRUE(messages.Boxes().empty());
}

}  // namespace
