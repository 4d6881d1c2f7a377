// A frame payload of any bytes handed to a session in either role, as its
// endpoints do: it must never crash, and what a station takes for a message
// must lie inside the payload and, on a server, come from the connection
// that delivered it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "net/my_dx_play.h"
#include "net/session_unit.h"

namespace {

net::TMyDxPlay& Session() {
  static const bool started = (net::InitSessionUnit(), true);
  static net::TMyDxPlay session;
  static const bool hooked = [] {
    session.OnStatus = [](const void*, std::uint32_t code, std::int32_t) {
      // Only the sixteen kinds are ever reported.
      if ((code & 0x7FFFFFFFu) > 15) std::abort();
    };
    return true;
  }();
  (void)started;
  (void)hooked;
  return session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte: the role and the id of the delivering connection.
  const bool asServer = (data[0] & 0x80) != 0;
  const std::int32_t connId = data[0] & 0x7F;
  const std::span<const std::uint8_t> payload(data + 1, size - 1);
  if (const auto msg = net::ReceivedMessage(asServer, payload, connId)) {
    if (msg->Data.data() != payload.data() + net::kNetMsgHeaderSize) std::abort();
    if (net::kNetMsgHeaderSize + msg->Data.size() > payload.size()) std::abort();
    if (asServer && msg->Sender != connId) std::abort();
  }
  Session().ReceiveAs(asServer, payload, connId);
  return 0;
}
