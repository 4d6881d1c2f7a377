#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "net/search_packet.h"
#include "platform/local_address.h"

namespace net {

// The process's one server-search socket, shared by the search responder
// and a search dialog under a count of claims. It is opened by the first
// claim, at the port that claim names, and closed with the last. Every use
// of it takes one lock, so it is never closed under a reader.

// Claims the socket, opening it at `Port` (on every interface, allowed to
// broadcast) for the first claim. Whether a claim was taken: a failed open
// (the port held by another program, say) takes none and shows nothing.
bool OpenSearchSocket(std::uint16_t Port);
// Gives one claim back; the last one closes the socket.
void CloseSearchSocket();

// The claims held, and the port of the open socket (0 while closed).
int SearchSocketRefs();
std::uint16_t SearchSocketPort();
// The open socket's descriptor, to wait on (-1 while closed). It stays the
// same while the caller holds a claim.
int SearchSocketHandle();

// A search dialog is collecting: meanwhile the responder leaves the socket
// to it.
extern std::atomic<bool> Searching;

// One received datagram: at most one byte more than a search packet (a
// longer datagram shows as too long), and where it came from.
struct SearchDatagram {
  std::array<std::uint8_t, kSearchReceiveSize> Buffer{};
  std::size_t Size = 0;
  platform::IPv4Address Source = 0;

  std::span<const std::uint8_t> Bytes() const { return std::span(Buffer).first(Size); }
};

// The next waiting datagram; none when the socket is closed, nothing waits
// or the receive fails.
std::optional<SearchDatagram> ReceiveSearchDatagram();
// The same for the responder, but none while Searching: tested under the
// socket's lock, so a request that a dialog of this process sends after
// setting Searching is never taken by the responder.
std::optional<SearchDatagram> ReceiveSearchDatagramUnlessSearching();

// One packet to `To` at `Port`; nothing when the socket is closed, and a
// failed send is not looked at.
void SendSearchPacket(const TSearchPacket& Packet, platform::IPv4Address To, std::uint16_t Port);

}  // namespace net
