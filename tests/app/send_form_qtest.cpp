// The main window in-process (offscreen): its grid, the send flow's
// messages and button, and the hand-over messages of a second start.
#include "app/send_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "app/settings_dialog.h"
#include "app/single_instance.h"
#include "support/home_sandbox.h"
#include "support/message_recorder.h"
#include "transfer/comm_sender.h"
#include "ui_send_form.h"
#include "ui_settings_dialog.h"

namespace {

using app::TSendForm1;

class SendFormTest : public testing::Test {
 protected:
  SendFormTest() {
    sandbox.UsePrivateRuntimeDir();
  }
  ~SendFormTest() override {
    form.reset();
    transfer::CommSender.reset();
  }

  TSendForm1& Form(std::vector<std::string> arguments = {"quillmote"}) {
    form = std::make_unique<TSendForm1>(std::move(arguments));
    form->Images().SetLoadPause(std::chrono::milliseconds(0));
    return *form;
  }
  // Sends `file`, whose checksum question comes up; while it is up (its
  // modal loop would run), a second start hands over `handedOver`.
  void SendWithAHandOverDuringTheQuestion(const std::filesystem::path& file, const std::filesystem::path& handedOver) {
    platform::MessageBoxes::SetPresenter([&](const platform::MessageBoxRequest&) {
      form->Message2(0, 0);
      for (char c : handedOver.string()) form->Message2(static_cast<unsigned char>(c), 1);
      form->Message2(0, 2);
      return platform::MessageAnswer::Yes;
    });
    form->SetFileName(file.string());
    form->Button2Click();
    platform::MessageBoxes::SetPresenter({});
  }
  QString Cell(int row, int column) { return form->Controls().StringGrid1->item(row, column)->text(); }

  testsupport::HomeSandbox sandbox;
  testsupport::MessageRecorder messages;
  std::unique_ptr<TSendForm1> form;
};

TEST_F(SendFormTest, LocalModeGridAndTheDefaultFile) {
  TSendForm1& window = Form();
  EXPECT_EQ(window.windowTitle(), QString("Quillmote 1.21"));
  EXPECT_EQ(window.FileName(), "*.HEX");
  EXPECT_EQ(Cell(0, 0), QString("Odesílatel"));
  EXPECT_EQ(Cell(1, 0), QString("Připojení"));
  EXPECT_EQ(Cell(2, 0), QString("Stav relace"));
  EXPECT_EQ(Cell(0, 1), QString());
  EXPECT_EQ(Cell(1, 1), QString("místní připojení"));
  EXPECT_EQ(Cell(2, 1), QString());
  EXPECT_NE(window.Controls().StringGrid1->item(1, 1)->foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(window.Controls().StringGrid1->columnWidth(1), 200);
  EXPECT_TRUE(window.IsListeningForInstances());

  // "Odeslat" with no file ever named: the HEX loader looks for "*.HEX".
  window.Controls().Button2->click();
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Soubor *.HEX nenalezen"});
}

TEST_F(SendFormTest, NetworkModeWithoutASessionIsRed) {
  TSendForm1& window = Form();
  auto settings = transfer::CommSender->Settings();
  settings.SendType = transfer::TSendType::stNetClient;
  transfer::CommSender->SetSettings(settings);
  window.Timer1Timer();
  EXPECT_EQ(window.Controls().StringGrid1->item(0, 0)->foreground().color(), QColor(255, 0, 0));
}

TEST_F(SendFormTest, SendFlowMessagesAndTheButton) {
  TSendForm1& window = Form();
  window.SetFileName("program.hex.txt");
  window.Button2Click();
  const auto badHex = sandbox.root().Write("bad.hex", ":0100000011EE\n\n");
  window.SetFileName(badHex.string());
  window.Button2Click();  // the conversion error goes to the default error box
  EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Neznámý formát souboru: program.hex.txt",
                                                         "'$' is not a valid integer value."}));
  EXPECT_TRUE(window.Controls().Button2->isEnabled());
}

TEST_F(SendFormTest, HandOverMessagesCollectAPathAndSendOnlyAnExistingFile) {
  TSendForm1& window = Form({"quillmote", "first.hex"});
  EXPECT_EQ(window.FileName(), "first.hex");
  EXPECT_EQ(window.Message1(), app::InstanceProbeAnswer);

  auto handOver = [&](const std::string& path) {
    window.Message2(0, 0);
    for (char c : path) window.Message2(static_cast<unsigned char>(c) | 0xFF00u, 1);  // only the low byte counts
    window.Message2(0, 7);  // an unknown operation does nothing
    window.Message2(0, 2);
  };
  handOver((sandbox.root() / "nothing-here.hex").string());
  EXPECT_EQ(window.FileName(), "first.hex");
  EXPECT_TRUE(messages.Boxes().empty());

  const auto file = sandbox.root().Write("sent.bin", std::string(4, '\x01'));
  handOver(file.string());
  EXPECT_EQ(window.FileName(), file.string());
  EXPECT_EQ(window.Images().ImageStream.size(), 4u + 16u);  // loaded and packed
}

TEST_F(SendFormTest, AHandOverDuringTheChecksumQuestionDoesNotMixTwoLoads) {
  TSendForm1& window = Form();
  const auto first = sandbox.root().Write("first.hex", ":0100000011FF\n:0100010022DC\n");  // first line: bad sum
  const auto second = sandbox.root().Write("second.hex", ":010005009961\n");
  SendWithAHandOverDuringTheQuestion(first, second);
  const auto& image = window.Images().ImageStream;
  ASSERT_EQ(image.size(), 2u + 16u);
  EXPECT_EQ(image[13], 0x11);
  EXPECT_EQ(image[14], 0x22);
}

TEST_F(SendFormTest, NastaveniShowsANewModalSettingsDialogForEachUseAndFreesIt) {
  TSendForm1& window = Form();
  struct Seen {
    app::TKX_Form1* dialog = nullptr;
    bool modal = false;
    QWidget* parent = nullptr;
    QString holdTime;
  };
  // While the dialog's modal run goes, look at it and press "Zavřít".
  const auto useOnce = [&] {
    Seen seen;
    QTimer poll;
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<app::TKX_Form1*>(QApplication::activeModalWidget());
      if (dialog == nullptr) {
        if (++tries > 500) ADD_FAILURE() << "no settings dialog came up";
        return;
      }
      poll.stop();
      seen = {dialog, dialog->isModal(), dialog->parentWidget(), dialog->Controls().Edit3->text()};
      dialog->Controls().Button1->click();
    });
    poll.start(10);
    window.Controls().Button5->click();
    EXPECT_TRUE(window.findChildren<app::TKX_Form1*>().isEmpty());  // freed when its run ended
    return seen;
  };
  const Seen first = useOnce();
  EXPECT_TRUE(first.modal);
  EXPECT_EQ(first.parent, &window);
  EXPECT_EQ(first.holdTime, QString("5000"));

  auto settings = transfer::CommSender->Settings();
  settings.NetSettings.TestTime = 777;
  transfer::CommSender->SetSettings(settings);
  const Seen second = useOnce();  // made anew: it shows the engine's settings of now
  EXPECT_EQ(second.holdTime, QString("777"));
  EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(SendFormTest, AHandOverDuringALoadLeavesTheLoadItsNameAndItsSendAlone) {
  TSendForm1& window = Form();
  // Client mode without a session: the send takes the engine's file name and
  // ends there, so the name it went out under can be read back.
  auto settings = transfer::CommSender->Settings();
  settings.SendType = transfer::TSendType::stNetClient;
  transfer::CommSender->SetSettings(settings);
  const auto first = sandbox.root().Write("first.hex", ":0100000011FF\n");  // bad sum: the question comes
  const auto second = sandbox.root().Write("second.hex", ":010005009961\n");
  SendWithAHandOverDuringTheQuestion(first, second);
  EXPECT_EQ(window.FileName(), first.string());
  EXPECT_EQ(transfer::CommSender->FileName(), first.string());
  ASSERT_EQ(window.Images().ImageStream.size(), 1u + 16u);
  EXPECT_EQ(window.Images().ImageStream[13], 0x11);
}

}  // namespace
