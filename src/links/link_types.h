#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace links {

class TBaseComm;

// What carries the bytes of a link.
enum class TLinkKind : std::uint8_t { lkNone = 0, lkCOM = 1, lkUSB = 2 };

// The handshake of a link. XON/XOFF uses the characters 0x11 and 0x13.
enum class TFlowControl : std::uint8_t { fcNone = 0, fcRtsCts = 1, fcDtrDsr = 2, fcXonXoff = 3 };

// Bytes that the receive poll found: `Buffer` is the link's receive buffer,
// valid during the call only, with at least one byte.
using TReceiveEvent = std::function<void(TBaseComm& Sender, std::span<const std::uint8_t> Buffer)>;

// The line speeds, indexed by a link's BaudIndex.
inline constexpr std::array<std::uint32_t, 13> BaudRates = {110,  300,   600,   1200,  2400,  4800,  9600,
                                                            14400, 19200, 38400, 56000, 57600, 115200};

}  // namespace links
