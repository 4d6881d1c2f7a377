/*
 * Works out where the main, user and computer INI files and the data folder lie, and keeps them in
 * ten global strings. InitPaths goes in stages: the main file beside the program names the user
 * and computer folders, then the main or the user file names the data folder, and the file names
 * are rebuilt between the stages. Static flags guard the start-up and remember read errors; the
 * shut-down tidies the user and computer files only when no error was noted, then clears
 * everything.
 */
#include "config/ini_locations.h"

#include <utility>

#include "config/tidy_ini_file.h"
#include "platform/ascii_text.h"
#include "platform/file_bytes.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/message_boxes.h"
#include "platform/program_file.h"

namespace config {

std::string CustIniFile;
std::string CompIniFile;
std::string MainIniFile;
std::string DataDir;
std::string MainIniDir;
std::string CustIniDir;
std::string CompIniDir;
std::string DefaultCustIniDir;
std::string DefaultCompIniDir;
std::string DefaultDataDir;

namespace {

using platform::Folders;
using platform::SpecialFolder;

constexpr char kDelim = Folders::PathDelim;
constexpr std::string_view kPathSection = "PATH";
constexpr std::size_t kExpandBuffer = 260;  // characters, the terminating NUL included
constexpr std::size_t kFullPathBuffer = 1024;

// Built on first use, so setting it never depends on the order in which globals start.
std::string& ProgramFileOverride() {
  static std::string file;
  return file;
}

bool& Started() {
  static bool started = false;
  return started;
}

bool& SettingsReadFailed() {
  static bool failed = false;
  return failed;
}

std::string ProgramFile() {
  const std::string& file = ProgramFileOverride();
  return file.empty() ? platform::ProgramFile().string() : file;
}

// The folder part of the program file, without its last "/".
std::string ProgramFolder() {
  const std::string file = ProgramFile();
  // Without any delimiter the folder is empty, and MakeIniFileNames later turns MainIniDir into a
  // lone delimiter.
  const auto slash = file.rfind(kDelim);
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::string IniName(std::string_view suffix) {
  const std::string file = ProgramFile();
  const auto slash = file.rfind(kDelim);
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  // Only the last extension goes: "Tool.v2.exe" keeps "Tool.v2", giving "TOOL.V2_M.INI" for the
  // main file.
  const auto point = name.rfind('.');
  if (point != std::string::npos) name.erase(point);
  return platform::AsciiUpperCase(name + std::string(suffix));
}

void IncludeTrailingDelim(std::string& folder) {
  if (folder.empty() || folder.back() != kDelim) folder += kDelim;
}

std::string UnderKorvel(SpecialFolder folder) { return Folders::Special(folder) + kDelim + "Korvel" + kDelim; }

// A [PATH] value as it is used: environment references expanded, then the
// absolute form.
std::string Prepared(const std::string& value) { return GetFullPath(ExpandEnvStr(value)); }

// A value that cannot be read counts as absent, and the failure is kept:
// the settings found through it may not be the user's.
std::string ReadPath(const platform::IniFile& ini, std::string_view key, const std::string& fallback) {
  try {
    return Prepared(ini.ReadString(kPathSection, key, fallback));
  } catch (const platform::EFileStreamError&) {
    // The fallback is prepared too, so a failed CUSTINI read yields the default folder in absolute
    // form.
    NoteSettingsNotReadInFull();
    return Prepared(fallback);
  }
}

}  // namespace

void SetProgramFile(std::string file) { ProgramFileOverride() = std::move(file); }

std::string GetMainIniName() { return IniName("_M.INI"); }
std::string GetCustIniName() { return IniName("_C.INI"); }
std::string GetCompIniName() { return IniName(".INI"); }

std::string ExpandEnvStr(std::string_view Text) {
  std::string expanded = Folders::ExpandEnvironment(Text);
  // An expansion of 260 characters or more becomes empty, which SelectDir treats as no value, so
  // it chooses the default.
  return expanded.size() < kExpandBuffer ? expanded : std::string();
}

std::string GetFullPath(std::string_view Text) {
  std::string full = Folders::FullPath(Text);
  return full.size() < kFullPathBuffer ? full : std::string();
}

bool CheckDir(std::string_view Folder) {
  if (Folders::DirectoryExists(Folder)) return true;
  // Tested after existence so that empty text returns false without trying to create anything or
  // showing a message.
  if (Folder.empty()) return false;
  if (Folders::ForceDirectories(Folder)) return true;
  platform::MessageBoxes::ShowError("Nelze vytvořit " + platform::AsciiUpperCase(Folder));
  return false;
}

std::string SelectDir(const std::string& Value, const std::string& Default) {
  // Default is returned even when CheckDir cannot create it; the error message is then the only
  // sign.
  if (!Value.empty() && CheckDir(Value)) return Value;
  CheckDir(Default);
  return Default;
}

void MakeIniFileNames() {
  for (std::string* folder : {&DataDir, &CustIniDir, &CompIniDir, &MainIniDir}) IncludeTrailingDelim(*folder);
  MainIniFile = MainIniDir + GetMainIniName();
  CustIniFile = CustIniDir + GetCustIniName();
  CompIniFile = CompIniDir + GetCompIniName();
}

void InitPaths() {
  DefaultCustIniDir = UnderKorvel(SpecialFolder::AppData);
  DefaultCompIniDir = UnderKorvel(SpecialFolder::CommonAppData);
  DefaultDataDir = Folders::Special(SpecialFolder::Personal);
  MainIniDir = ProgramFolder();
  // Gives MainIniFile for mainIni below; the user and computer names built now use folders not yet
  // chosen and are replaced next.
  MakeIniFileNames();

  const platform::IniFile mainIni(MainIniFile);
  // With the default as fallback, a missing key yields the default folder, prepared.
  const std::string custValue = ReadPath(mainIni, "CUSTINI", DefaultCustIniDir);
  const std::string compValue = ReadPath(mainIni, "COMPINI", DefaultCompIniDir);
  CustIniDir = SelectDir(custValue, DefaultCustIniDir);
  CompIniDir = SelectDir(compValue, DefaultCompIniDir);
  // Rebuilt so that CustIniFile lies in the chosen user folder before custIni opens it.
  MakeIniFileNames();

  const platform::IniFile custIni(CustIniFile);
  // Empty fallback: when DATAINI is missing from both files, both texts are empty and SelectDir
  // picks DefaultDataDir.
  const std::string mainData = ReadPath(mainIni, "DATAINI", "");
  const std::string custData = ReadPath(custIni, "DATAINI", "");
  // A value in the main file decides alone, even when its folder fails.
  DataDir = SelectDir(!mainData.empty() ? mainData : custData, DefaultDataDir);
  MakeIniFileNames();
}

bool SettingsReadInFull() { return !SettingsReadFailed(); }

void NoteSettingsNotReadInFull() { SettingsReadFailed() = true; }

void InitIniLocationsUnit() {
  // exchange returns the old flag, so a repeat call before the shut-down leaves the paths alone.
  if (std::exchange(Started(), true)) return;
  InitPaths();
}

void DoneIniLocationsUnit() {
  // A file that failed to read at the start may read again by now (a share
  // that came back): its bytes are left to the next start that reads it.
  if (SettingsReadInFull()) {
    TidyIniFile(CustIniFile);
    TidyIniFile(CompIniFile);
  }
  for (std::string* text : {&CustIniFile, &CompIniFile, &MainIniFile, &DataDir, &MainIniDir, &CustIniDir, &CompIniDir,
                            &DefaultCustIniDir, &DefaultCompIniDir, &DefaultDataDir}) {
    text->clear();
  }
  // Resetting both lets the next InitIniLocationsUnit compute the paths again with no failure
  // remembered.
  SettingsReadFailed() = false;
  Started() = false;
}

}  // namespace config
