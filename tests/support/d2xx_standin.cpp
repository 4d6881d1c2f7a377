#include "support/d2xx_standin.h"

#include <sstream>
#include <type_traits>

#include "d2xx-standin/d2xx_standin_control.h"

namespace testsupport {

// Each control entry is looked up with the type the control header gives it.
#define QUILL_STANDIN_LOOK_UP(member, name)                                            \
  static_assert(std::is_same_v<decltype(member), decltype(&name)>);                    \
  member = reinterpret_cast<decltype(member)>(library_.Symbol(#name))

D2xxStandin::D2xxStandin() {
  // A library that fails to load leaves every pointer null, so IsStandin() reports false.
  if (!library_.Load("libftd2xx.so")) return;
  QUILL_STANDIN_LOOK_UP(addDevice_, FTStandin_AddDevice);
  QUILL_STANDIN_LOOK_UP(queueRx_, FTStandin_QueueRx);
  QUILL_STANDIN_LOOK_UP(failCall_, FTStandin_FailCall);
  QUILL_STANDIN_LOOK_UP(setLineTiming_, FTStandin_SetLineTiming);
  QUILL_STANDIN_LOOK_UP(setModemStatus_, FTStandin_SetModemStatus);
  QUILL_STANDIN_LOOK_UP(log_, FTStandin_Log);
  QUILL_STANDIN_LOOK_UP(written_, FTStandin_Written);
  // Last: IsStandin() holds only when every control entry is there.
  if (addDevice_ && queueRx_ && failCall_ && setLineTiming_ && setModemStatus_ && log_ && written_) {
    QUILL_STANDIN_LOOK_UP(reset_, FTStandin_Reset);
  }
}

void D2xxStandin::Reset() const { reset_(); }

void D2xxStandin::AddDevice(const std::string& serialNumber, const std::string& description) const {
  addDevice_(serialNumber.c_str(), description.c_str());
}

void D2xxStandin::QueueRx(const std::vector<std::uint8_t>& bytes) const { queueRx_(bytes.data(), bytes.size()); }

void D2xxStandin::FailCall(const std::string& name, unsigned nth, unsigned status) const {
  failCall_(name.c_str(), nth, status);
}

void D2xxStandin::SetLineTiming(bool on, unsigned txBufferBytes) const { setLineTiming_(on ? 1 : 0, txBufferBytes); }

void D2xxStandin::SetModemStatus(unsigned status) const { setModemStatus_(status); }

std::vector<std::string> D2xxStandin::Log() const {
  // The first call, with no buffer, gives the size to allocate. The second fills the string, and
  // its result sets the final length.
  std::string text(log_(nullptr, 0), '\0');
  text.resize(log_(text.data(), text.size()));
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> D2xxStandin::Calls() const {
  std::vector<std::string> calls;
  for (auto& line : Log()) {
    // rfind at position 0 is a prefix test, so only lines starting with "FT_GetQueueStatus(" are
    // dropped.
    if (line.rfind("FT_GetQueueStatus(", 0) != 0) calls.push_back(std::move(line));
  }
  return calls;
}

std::vector<std::uint8_t> D2xxStandin::Written() const {
  // The same two-call read as Log: size first, then the copy, whose count sets the final size.
  std::vector<std::uint8_t> bytes(written_(nullptr, 0));
  bytes.resize(written_(bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace testsupport
