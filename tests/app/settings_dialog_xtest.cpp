// Under a real X server (Xvfb): both pages of the settings dialog, shown as
// the user sees them, carry their Czech texts on screen; the screenshots are
// kept for a person to see.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "app/settings_dialog.h"
#include "support/home_sandbox.h"
#include "support/message_recorder.h"
#include "support/screen_text.h"
#include "transfer/comm_sender.h"
#include "ui_settings_dialog.h"

namespace {

using testsupport::BestMatch;
using testsupport::ExpectShown;
using testsupport::InkOf;
using testsupport::Screenshot;

void ExpectAllShown(const QImage& shot, const QWidget& control, std::initializer_list<const char*> texts) {
  for (const char* text : texts) ExpectShown(shot, QString::fromUtf8(text), control.font());
}

TEST(SettingsDialogOnScreen, BothPagesShowTheirTexts) {
  ASSERT_EQ(QGuiApplication::platformName(), QString("xcb")) << "run under an X server";
  testsupport::HomeSandbox sandbox;
  testsupport::MessageRecorder messages;
  transfer::TCommSender engine;  // no links: the active port reads "žádný"
  auto settings = engine.Settings();
  settings.SendType = transfer::TSendType::stNetClient;  // the server name and the search enabled
  settings.NetSettings.HostName = "dilna";
  engine.SetSettings(settings);
  app::TKX_Form1 dialog(engine);
  dialog.show();
  auto& ui = dialog.Controls();

  const QImage hardware = Screenshot(dialog, "quillmote-settings-hardware.png");
  ExpectAllShown(hardware, *ui.PageControl1, {"Připojení HW", "Síťová nastavení"});
  ExpectAllShown(hardware, *ui.GroupBox5, {"Nastavení", "Stav připojení", "Parametry programování"});
  ExpectAllShown(hardware, *ui.Label13, {"Port", "Rychlost", "Aktivní port :", "žádný", "malá", "velká"});
  ExpectAllShown(hardware, *ui.ComboBox2, {"9600"});  // the port list is greyed for a client
  ExpectAllShown(hardware, *ui.CheckBox1, {"Používat připojení přes USB", "Automaticky", "Default"});
  ExpectAllShown(hardware, *ui.Label6, {"Rychlost ISP", "Rychlost zápisu", "Po naprogramování"});
  ExpectAllShown(hardware, *ui.RadioButton1, {"spustit podle HW nastavení", "nespouštět nikdy", "spustit vždy"});
  ExpectAllShown(hardware, *ui.Button1, {"Použít", "Zavřít"});
  EXPECT_TRUE(ui.Label6->font().bold());
  // A text that is not there must not match: the check can fail.
  EXPECT_LT(BestMatch(hardware, InkOf("Vyhledat server...", ui.Button3->font())), 0.9);

  ui.PageControl1->setCurrentIndex(1);
  const QImage network = Screenshot(dialog, "quillmote-settings-network.png");
  ExpectAllShown(network, *ui.RadioGroup2, {"Typ připojení", "Síťová nastavení", "Stav připojení"});
  ExpectAllShown(network, *ui.RadioGroup2Item0,
                 {"Místní (pouze přes COM, USB)", "Síťové, jako Klient", "Síťové, jako Server"});
  ExpectAllShown(network, *ui.Label1, {"Jméno nebo IP serveru", "Doba testování [ms]"});
  ExpectAllShown(network, *ui.Edit1, {"dilna"});
  ExpectAllShown(network, *ui.Button3, {"Vyhledat server..."});
  const QLabel& status = dialog.StatusLabel(0, 0);
  for (int row = 0; row < app::kStatusRows; ++row) {
    ExpectShown(network, QString::fromUtf8(app::kStatusCaptions[static_cast<std::size_t>(row)]), status.font());
  }
  ExpectAllShown(network, status, {"síťové, jako klient"});
  EXPECT_LT(BestMatch(network, InkOf("Automaticky", ui.CheckBox2->font())), 0.9);

  // As a server the hold time is the field to edit.
  ui.RadioGroup2Item2->click();
  const QImage server = Screenshot(dialog, "quillmote-settings-network-server.png");
  ExpectAllShown(server, *ui.Edit3, {"5000"});
  dialog.close();
}

}  // namespace
