#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace net {

// The notices that the session shows while it opens or closes.
enum TInfoCode : int {
  icSessionNotFound = 0x20,
  icSessionExists = 0x21,
  icSessionCreated = 0x22,
  icConnected = 0x23,
  icClosing = 0x24,
  icInitError = 0x25,
  icCheckNetwork = 0x28,
  icCheckSessions = 0x29,
};

// How long a notice stands at least, in milliseconds; none for a code that
// shows nothing ($26, $27 and everything outside $20 to $29). By the low
// byte of the code.
std::optional<std::uint32_t> InfoMinimumMs(int Code);

// The text of a code, with the session's name where it has one; empty for a
// code without a text. By the low byte of the code.
std::string GetText(int Code, const std::string& SessionName);

}  // namespace net
