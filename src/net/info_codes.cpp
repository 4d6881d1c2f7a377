/*
 * Gives each session info code the time its notice stands and its text, both keyed on the code's
 * low byte, so 0x123 is treated as 0x23, connected.
 */
#include "net/info_codes.h"

namespace net {

namespace {

constexpr std::uint32_t kShortMs = 500;
constexpr std::uint32_t kFailureMs = 2000;

}  // namespace

std::optional<std::uint32_t> InfoMinimumMs(int Code) {
  switch (Code & 0xFF) {
    // The two failure notices stand 2000 ms; the other notices stand 500 ms.
    case icSessionNotFound:
    case icInitError:
      return kFailureMs;
    case icSessionExists:
    case icSessionCreated:
    case icConnected:
    case icClosing:
    case icCheckNetwork:
    case icCheckSessions:
      return kShortMs;
    default:
      return std::nullopt;
  }
}

std::string GetText(int Code, const std::string& SessionName) {
  switch (Code & 0xFF) {
    case icSessionNotFound:
      return "relace " + SessionName + " nenalezena";
    case icSessionExists:
      return "relace " + SessionName + " již existuje";
    case icSessionCreated:
      return "relace " + SessionName + " vytvořena";
    case icConnected:
      return "připojeno k relaci " + SessionName;
    case icClosing:
      return "ukončování relace " + SessionName + " ...";
    case icInitError:
      return "chyba při inicializaci síťového připojení";
    case icCheckNetwork:
      return "kontrola síťového připojení ...";
    case icCheckSessions:
      return "kontrola síťových relací ...";
    // Codes without a text, such as 0x26 and 0x27, give an empty string.
    default:
      return {};
  }
}

}  // namespace net
