#pragma once

#include <string>
#include <string_view>

namespace config {

// Where the three INI files and the data folder are. Empty before the
// start-up; afterwards every folder ends with "/" and every file is its
// folder plus its file name; nothing changes them until the shut-down.
extern std::string CustIniFile;        // the user INI file
extern std::string CompIniFile;        // the computer INI file
extern std::string MainIniFile;        // the main INI file, beside the program
extern std::string DataDir;            // default folder for data files
extern std::string MainIniDir;         // the program folder
extern std::string CustIniDir;         // folder of the user INI file
extern std::string CompIniDir;         // folder of the computer INI file
extern std::string DefaultCustIniDir;  // the per-user application data folder + "Korvel/"
extern std::string DefaultCompIniDir;  // the "all users" application data folder + "Korvel/"
extern std::string DefaultDataDir;     // the documents folder

// The program file the INI names and the program folder come from; an empty
// name (the default) stands for the running program. Lets tests place the
// program anywhere and give it any name.
void SetProgramFile(std::string file);

// The INI names: the program file's name without its folder and without its
// last extension, then "_M.INI", "_C.INI" or ".INI", all upper-cased in
// ASCII ("quillmote" gives QUILLMOTE_M.INI, "Prog.Tool" PROG_M.INI).
std::string GetMainIniName();
std::string GetCustIniName();
std::string GetCompIniName();

// %NAME% references replaced from the environment; empty when the result
// does not fit 259 characters, so that the default stands in for it.
std::string ExpandEnvStr(std::string_view Text);

// The absolute form of a folder text; empty for an empty text or a result
// of 1024 characters or more.
std::string GetFullPath(std::string_view Text);

// True when the folder exists or could be created with its parents. A folder
// that cannot be created shows "Nelze vytvořit " + the folder upper-cased in
// ASCII as an error; an empty text is False without a message.
bool CheckDir(std::string_view Folder);

// Value when it is not empty and CheckDir accepts it; else Default, after
// CheckDir has tried to create it.
std::string SelectDir(const std::string& Value, const std::string& Default);

// Ends the four folders with "/" and builds the three file names.
void MakeIniFileNames();

// The whole start-up computation of the ten strings, creating missing
// folders on the way. A [PATH] value whose file cannot be read counts as
// absent.
void InitPaths();

// False once a setting the start reads from the INI files could not be read
// (a read error, not a missing file): a [PATH] value, found wanting by
// InitPaths (the computer INI file may then not be the one the user set
// up), or what the engine reads, noted with NoteSettingsNotReadInFull. True
// again after the shut-down.
bool SettingsReadInFull();
void NoteSettingsNotReadInFull();

// Module start-up: InitPaths once, until the next shut-down.
void InitIniLocationsUnit();
// Module shut-down: tidies the user and the computer INI files, unless the
// settings were not read in full; then empties the ten strings.
void DoneIniLocationsUnit();

}  // namespace config
