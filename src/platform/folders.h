#pragma once

#include <string>
#include <string_view>

namespace platform {

// The folders the original found through the shell, mapped to their XDG
// counterparts.
enum class SpecialFolder {
  AppData,        // per-user application data: $XDG_CONFIG_HOME, else ~/.config
  CommonAppData,  // "all users" application data: $XDG_DATA_HOME, else ~/.local/share
  Personal,       // documents: XDG_DOCUMENTS_DIR of user-dirs.dirs, else the home folder
};

// Folder names and folder work below the system's code. Folder texts use "/"
// as separator; Special and CurrentDir give them without a trailing "/".
class Folders {
 public:
  static constexpr char PathDelim = '/';

  // The process's current folder; empty when it cannot be found.
  static std::string CurrentDir();

  // The special folder, without a trailing "/"; empty when there is no home
  // folder to build it from. Nothing is created.
  static std::string Special(SpecialFolder which);

  // The user's folder for files that may be made again ($XDG_CACHE_HOME,
  // else ~/.cache), without a trailing "/"; empty when there is no home
  // folder. Nothing is created.
  static std::string UserCache();

  // Every %NAME% replaced by the value of the environment variable NAME
  // (exact case). A reference to a variable that is not set stays as
  // written, and so do "%%" and a "%" without its closing partner.
  static std::string ExpandEnvironment(std::string_view text);

  // The absolute form: a relative text is taken relative to the current
  // folder; "." and ".." parts and repeated "/" are resolved by the text
  // alone (no links followed, nothing needs to exist); a trailing "/" stays.
  // Empty for an empty text or when the current folder is unknown.
  static std::string FullPath(std::string_view text);

  // True when `folder` names an existing folder (a link to one counts).
  static bool DirectoryExists(std::string_view folder);

  // Creates `folder` with every missing parent, from the outermost inwards;
  // True when the folder exists afterwards. An empty text is False.
  static bool ForceDirectories(std::string_view folder);
};

}  // namespace platform
