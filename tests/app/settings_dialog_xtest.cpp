// Under a real X server (Xvfb): both pages of the settings dialog, shown as
// the user sees them, carry their Czech texts on screen, each where its
// control stands; the screenshots are kept for a person to see.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTabBar>

#include "app/settings_dialog.h"
#include "support/home_sandbox.h"
#include "support/message_recorder.h"
#include "support/screen_text.h"
#include "transfer/comm_sender.h"
#include "ui_settings_dialog.h"

namespace {

using testsupport::ExpectShown;
using testsupport::Screenshot;
using testsupport::ShownShare;
using testsupport::WindowShot;

struct ControlText {
  const QWidget* control;
  const char* text;
};

void ExpectAllShown(const WindowShot& shot, std::initializer_list<ControlText> texts) {
  for (const auto& [control, text] : texts) ExpectShown(shot, *control, QString::fromUtf8(text));
}

// A text that is not there must not match anywhere on the screen: the check
// can fail.
void ExpectNowhere(const WindowShot& shot, const QWidget& control, const char* text) {
  EXPECT_LT(ShownShare(shot, QString::fromUtf8(text), control.font(), shot.Whole()), 0.9) << text;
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
  const QTabBar* tabs = ui.PageControl1->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);

  const WindowShot hardware = Screenshot(dialog, "quillmote-settings-hardware.png");
  ExpectAllShown(hardware, {{tabs, "Připojení HW"},
                            {tabs, "Síťová nastavení"},
                            {ui.GroupBox5, "Nastavení"},
                            {ui.GroupBox3, "Stav připojení"},
                            {ui.GroupBox4, "Parametry programování"},
                            {ui.Label13, "Port"},
                            {ui.Label14, "Rychlost"},
                            {ui.Label4, "Aktivní port :"},
                            {ui.Label5, "žádný"},
                            {ui.ComboBox2, "9600"},  // the port list is greyed for a client
                            {ui.CheckBox1, "Používat připojení přes USB"},
                            {ui.Label6, "Rychlost ISP"},
                            {ui.CheckBox2, "Automaticky"},
                            {ui.Label8, "malá"},
                            {ui.Label9, "velká"},
                            {ui.Label7, "Rychlost zápisu"},
                            {ui.CheckBox3, "Default"},
                            {ui.Label10, "malá"},
                            {ui.Label11, "velká"},
                            {ui.Label12, "Po naprogramování"},
                            {ui.RadioButton1, "spustit podle HW nastavení"},
                            {ui.RadioButton2, "nespouštět nikdy"},
                            {ui.RadioButton3, "spustit vždy"},
                            {ui.Button2, "Použít"},
                            {ui.Button1, "Zavřít"}});
  for (const QLabel* heading : {ui.Label6, ui.Label7, ui.Label12}) EXPECT_TRUE(heading->font().bold());
  ExpectNowhere(hardware, *ui.Button3, "Vyhledat server...");

  ui.PageControl1->setCurrentIndex(1);
  const WindowShot network = Screenshot(dialog, "quillmote-settings-network.png");
  ExpectAllShown(network, {{ui.RadioGroup2, "Typ připojení"},
                           {ui.GroupBox1, "Síťová nastavení"},
                           {ui.GroupBox2, "Stav připojení"},
                           {ui.RadioGroup2Item0, "Místní (pouze přes COM, USB)"},
                           {ui.RadioGroup2Item1, "Síťové, jako Klient"},
                           {ui.RadioGroup2Item2, "Síťové, jako Server"},
                           {ui.Label1, "Jméno nebo IP serveru"},
                           {ui.Label3, "Doba testování [ms]"},
                           {ui.Edit1, "dilna"},
                           {ui.Button3, "Vyhledat server..."},
                           {&dialog.StatusLabel(1, 0), "síťové, jako klient"}});
  for (int row = 0; row < app::kStatusRows; ++row) {
    ExpectShown(network, dialog.StatusLabel(0, row),
                QString::fromUtf8(app::kStatusCaptions[static_cast<std::size_t>(row)]));
  }
  ExpectNowhere(network, *ui.CheckBox2, "Automaticky");

  // As a server the hold time is the field to edit.
  ui.RadioGroup2Item2->click();
  const WindowShot server = Screenshot(dialog, "quillmote-settings-network-server.png");
  ExpectShown(server, *ui.Edit3, "5000");
  dialog.close();
}

}  // namespace
