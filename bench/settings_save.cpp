// Saves the transfer settings once, as "Použít" in the settings dialog does,
// into the computer INI file given, and prints how long the save took.
// bench/huge_ini.sh runs it on large files and takes its peak memory.
//   bench_settings_save COMPUTER_INI
// Exit status 0 saved, 1 refused or failed, 2 wrong arguments.
#include <QApplication>
#include <chrono>
#include <cstdio>

#include "config/ini_locations.h"
#include "transfer/comm_sender.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  config::CompIniFile = argv[1];
  config::MainIniFile = std::string(argv[1]) + ".no-main-ini";
  transfer::TCommSender engine;
  if (!engine.SettingsRead()) return 1;
  const auto start = std::chrono::steady_clock::now();
  const bool saved = engine.SaveSettings();
  const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("save %s in %.0f ms\n", saved ? "done" : "failed", took);
  return saved ? 0 : 1;
}
