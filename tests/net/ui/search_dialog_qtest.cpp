// The server search dialog offscreen, in network namespaces of its own
// (tests/support/own-namespace.sh): it really broadcasts, and the answers of
// "servers" are sent to it by the test. Its layout, the rows in order of
// arrival with their names from the namespace's hosts file, the datagrams
// it passes over while reading on, the claim on the search socket given
// back however it closes, and a port held by another program.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "net/net_search_server.h"
#include "net/search_socket.h"
#include "net/ui/search_dialog.h"
#include "platform/udp_socket.h"
#include "support/message_recorder.h"
#include "support/search_peer.h"
#include "ui_search_dialog.h"

namespace {

using testsupport::Bytes;
using testsupport::SearchDatagram;

using Rows = std::vector<std::pair<std::string, std::string>>;

Rows RowsOf(const net::TKX_Form3& form) {
  Rows rows;
  const QTreeWidget& list = *const_cast<net::TKX_Form3&>(form).Controls().ListView1;
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    rows.emplace_back(list.topLevelItem(i)->text(0).toStdString(), list.topLevelItem(i)->text(1).toStdString());
  }
  return rows;
}

class SearchDialog : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QUILL_IN_OWN_NAMESPACE") == nullptr) GTEST_SKIP() << "broadcasts only in a namespace of its own";
  }
  ~SearchDialog() override {
    while (net::SearchSocketRefs() > 0) net::CloseSearchSocket();
  }

  // Runs the search; `during` runs inside the dialog's modal loop once the
  // search has started, and must close the dialog.
  int Run(const std::function<void()>& during) {
    QTimer::singleShot(0, &form, [&] {
      EXPECT_TRUE(QTest::qWaitFor([] { return net::Searching.load(); }, 10000));
      during();
      if (form.isVisible()) {
        ADD_FAILURE() << "the dialog was left open";
        form.reject();
      }
    });
    return form.Execute();
  }
  void Answer(const Bytes& datagram) { ASSERT_TRUE(testsupport::SendDatagram(datagram, "127.0.0.1", port)); }
  // The collection is over and the names that come have come.
  bool Collected() {
    return QTest::qWaitFor([&] { return !form.Timer().isActive() && !net::Searching && !form.NamesPending(); }, 10000);
  }

  const std::uint16_t port = testsupport::FreeUdpPort();
  testsupport::MessageRecorder messages;
  net::TKX_Form3 form{port};
  Ui::TKX_Form3& ui = form.Controls();
};

TEST_F(SearchDialog, LaidOutAsStored) {
  EXPECT_EQ(form.size(), QSize(313, 257));
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Vyhledat server..."));
  EXPECT_EQ(form.font().pixelSize(), 11);
  EXPECT_EQ(ui.ListView1->geometry(), QRect(8, 8, 297, 209));
  EXPECT_EQ(ui.ListView1->headerItem()->text(0), QString::fromUtf8("IP adresa serveru"));
  EXPECT_EQ(ui.ListView1->headerItem()->text(1), QString::fromUtf8("Název počítače"));
  EXPECT_EQ(ui.ListView1->columnWidth(0), 130);
  EXPECT_EQ(ui.ListView1->columnWidth(1), 145);
  EXPECT_FALSE(ui.ListView1->header()->sectionsClickable());
  EXPECT_EQ(ui.ListView1->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(ui.Button1->geometry(), QRect(104, 224, 97, 25));
  EXPECT_EQ(ui.Button1->text(), "OK");
  EXPECT_TRUE(ui.Button1->isDefault());
  EXPECT_EQ(ui.Button2->geometry(), QRect(208, 224, 97, 25));
  EXPECT_EQ(ui.Button2->text(), "Storno");
  EXPECT_FALSE(form.Timer().isActive());
  EXPECT_EQ(form.Timer().interval(), 1000);
  EXPECT_EQ(form.GetSelectedServer(), "");
}

TEST_F(SearchDialog, AnswersStandInOrderOfArrivalWithTheirNames) {
  const int result = Run([&] {
    // Searching: one row, the list disabled, the socket claimed.
    EXPECT_EQ(RowsOf(form), (Rows{{"Probíhá vyhledávání...", ""}}));
    EXPECT_FALSE(ui.ListView1->isEnabled());
    EXPECT_TRUE(form.Timer().isActive());
    EXPECT_EQ(net::SearchSocketRefs(), 1);
    EXPECT_EQ(net::SearchSocketPort(), port);
    Answer(SearchDatagram('e', "10.250.0.2"));
    Answer(SearchDatagram('e', "10.250.0.1"));
    Answer(SearchDatagram('e', "10.250.0.2"));  // twice: listed twice
    Answer(SearchDatagram('e', "10.250.0.7"));  // no name
    ASSERT_TRUE(Collected());
    EXPECT_EQ(
        RowsOf(form),
        (Rows{{"10.250.0.2", "station2"}, {"10.250.0.1", "station1"}, {"10.250.0.2", "station2"}, {"10.250.0.7", ""}}));
    EXPECT_TRUE(ui.ListView1->isEnabled());
    EXPECT_EQ(net::SearchSocketRefs(), 0);
    EXPECT_FALSE(testsupport::UdpReceiveQueue(port).has_value());  // the socket is closed
    ui.ListView1->setCurrentItem(ui.ListView1->topLevelItem(1));
    EXPECT_EQ(form.GetSelectedServer(), "station1");
    ui.Button1->click();
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(form.GetSelectedServer(), "station1");
  EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(SearchDialog, WhatIsNoAnswerIsPassedOverAndTheCollectionReadsOn) {
  Run([&] {
    Bytes shortAnswer = SearchDatagram('e', "10.250.0.3");
    shortAnswer.resize(40);
    Bytes longAnswer = SearchDatagram('e', "10.250.0.4");
    longAnswer.push_back(0);
    Answer(longAnswer);
    Answer(SearchDatagram('e', "10.250.0.1"));
    Answer(shortAnswer);
    Answer(Bytes(1400, 'e'));
    Answer(SearchDatagram('e', "10.250.0.5", "KORVEX"));  // another family
    Answer(SearchDatagram('e', "10.250.0.6", "KORVEL", "NSP2"));
    Answer(SearchDatagram('d', "10.250.0.8"));  // a request
    Answer(SearchDatagram('e', "10.250.0.2"));
    ASSERT_TRUE(Collected());
    EXPECT_EQ(RowsOf(form), (Rows{{"10.250.0.1", "station1"}, {"10.250.0.2", "station2"}}));
    ui.Button2->click();
  });
}

TEST_F(SearchDialog, TheOwnRequestAndTheOwnServerAreNotListed) {
  // This station is a server: its responder holds a claim and stays silent
  // while the dialog collects; the broadcast comes back to the dialog, which
  // drops it.
  net::TNetSearchServer responder([this] { return port; });
  responder.SetActive(true);
  Run([&] {
    EXPECT_EQ(net::SearchSocketRefs(), 2);
    ASSERT_TRUE(Collected());
    EXPECT_EQ(RowsOf(form), Rows{});
    EXPECT_EQ(net::SearchSocketRefs(), 1);  // the responder's
    ui.Button1->click();
  });
  EXPECT_EQ(form.GetSelectedServer(), "");
}

TEST_F(SearchDialog, StornoOrTheCloseBoxInTheFirstSecondGivesTheClaimBack) {
  const std::vector<std::pair<const char*, std::function<void(net::TKX_Form3&)>>> closes = {
      {"Storno", [](net::TKX_Form3& f) { f.Controls().Button2->click(); }},
      {"close box", [](net::TKX_Form3& f) { f.close(); }},
      {"Esc", [](net::TKX_Form3& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
  };
  for (const auto& entry : closes) {
    const char* what = entry.first;
    const auto& close = entry.second;
    net::TKX_Form3 dialog(port);
    QTimer::singleShot(0, &dialog, [&] {
      EXPECT_TRUE(QTest::qWaitFor([] { return net::Searching.load(); }, 10000));
      Answer(SearchDatagram('e', "10.250.0.1"));
      EXPECT_TRUE(dialog.Timer().isActive());  // still within the first second
      close(dialog);
    });
    EXPECT_EQ(dialog.Execute(), QDialog::Rejected) << what;
    EXPECT_FALSE(net::Searching) << what;
    EXPECT_EQ(net::SearchSocketRefs(), 0) << what;
    EXPECT_FALSE(testsupport::UdpReceiveQueue(port).has_value()) << what;
    EXPECT_FALSE(dialog.Timer().isActive()) << what;
    EXPECT_EQ(RowsOf(dialog), (Rows{{"Probíhá vyhledávání...", ""}})) << what;  // nothing read
  }
  // The next search opens the socket afresh.
  Run([&] {
    EXPECT_EQ(net::SearchSocketRefs(), 1);
    ui.Button2->click();
  });
}

TEST_F(SearchDialog, OkWhileSearchingChoosesNothing) {
  const int result = Run([&] {
    QTest::keyClick(ui.Button1, Qt::Key_Return);
    if (form.isVisible()) ui.Button1->click();
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(form.GetSelectedServer(), "");
  EXPECT_EQ(net::SearchSocketRefs(), 0);
}

TEST_F(SearchDialog, APortHeldByAnotherProgramListsNothingAndShowsNothing) {
  const auto other = platform::UdpSocket::BindBroadcast(port);
  ASSERT_TRUE(other.Valid());
  Run([&] {
    EXPECT_EQ(net::SearchSocketRefs(), 0);
    Answer(SearchDatagram('e', "10.250.0.1"));  // reaches the other program only
    ASSERT_TRUE(Collected());
    EXPECT_EQ(RowsOf(form), Rows{});
    ui.Button1->click();
  });
  EXPECT_TRUE(messages.Boxes().empty());
  // The other program's socket got the answer, and no request of the dialog.
  std::array<std::uint8_t, 64> buffer{};
  const auto received = other.Receive(buffer);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->Size, 41u);
  EXPECT_EQ(buffer[5], 'e');
  EXPECT_FALSE(other.Receive(buffer));
}

TEST_F(SearchDialog, AFreedDialogGivesItsClaimBack) {
  {
    auto dialog = std::make_unique<net::TKX_Form3>(port);
    dialog->show();
    dialog->WMStartSearch();
    EXPECT_EQ(net::SearchSocketRefs(), 1);
  }
  EXPECT_EQ(net::SearchSocketRefs(), 0);
  EXPECT_FALSE(net::Searching);
}

}  // namespace
