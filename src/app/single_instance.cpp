#include "app/single_instance.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/single_instance_channel.h"

namespace app {

namespace {

// A running instance that does not take the connection, or whose UI does not
// answer the probe, within this time is passed over: this start then runs on
// its own instead of hanging.
constexpr std::chrono::milliseconds kProbeTimeout{5000};

// The running instance may have another current folder: hand over the name
// this start means, not one it would resolve differently.
std::string AbsoluteName(const std::string& name) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(name, error);
  return error ? name : absolute.string();
}

}  // namespace

bool ActivatePreviousInstance(const std::vector<std::string>& Arguments) {
  auto instance = platform::SingleInstanceClient::Connect(kMainWindowClass, kProbeTimeout);
  if (!instance) return false;
  const auto answer = instance->Send({WM_INSTANCE_PROBE, 0, 0}, kProbeTimeout);
  if (!answer || *answer != InstanceProbeAnswer) return false;
  if (Arguments.size() < 2) return true;
  auto path = [&](InstancePathOperation operation, std::uint32_t character = 0) {
    return instance->Send({WM_INSTANCE_PATH, character, static_cast<std::uint32_t>(operation)}).has_value();
  };
  // A message left unanswered means the running instance went away or let
  // the connection go: the file is then this start's to send (or to say
  // why it cannot), never dropped.
  if (!path(InstancePathOperation::Clear)) return false;
  for (const char c : AbsoluteName(Arguments[1])) {
    if (!path(InstancePathOperation::Append, static_cast<unsigned char>(c))) return false;
  }
  return path(InstancePathOperation::Send);
}

}  // namespace app
