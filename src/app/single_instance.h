#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// The hand-over between a starting instance and the running one. Message
// numbers and the window class keep the values the messages had between
// windows, so both sides agree on them.
inline constexpr std::uint32_t WM_INSTANCE_PROBE = 0x0400 + 0x67;
inline constexpr std::uint32_t WM_INSTANCE_PATH = 0x0400 + 0x68;
inline constexpr std::uint32_t InstanceProbeAnswer = 0x51554D31;  // "QUM1"
inline constexpr char kMainWindowClass[] = "TSendForm1";

// WM_INSTANCE_PATH operations (its LParam).
enum class InstancePathOperation : std::uint32_t { Clear = 0, Append = 1, Send = 2 };

// Looks for a running instance of this user. When one answers the probe, it
// is brought to the front and, when there is an argument, the first argument
// is handed over as an absolute name, byte by byte, then sent; the call
// returns when that send is over. True when an instance was found and took
// the whole hand-over. False when none answered, or when one of the
// hand-over's messages went unanswered (the instance ended, or let the
// connection go): this start then runs on its own and sends its file
// itself, or shows why it cannot (the running instance may hold the port).
bool ActivatePreviousInstance(const std::vector<std::string>& Arguments);

}  // namespace app
