#include "app/status_grid.h"

#include <gtest/gtest.h>

namespace {

using transfer::TSendType;

// Just enough of a session for the grid: what its endpoint and peer show.
class ShownSession : public transfer::SessionManager {
 public:
  ShownSession(bool active, int stations) : active_(active), stations_(stations) {}
  void Connect(bool, const transfer::TNetSettings&) override {}
  void CloseSession() override {}
  void SendImage(std::span<const std::uint8_t>) override {}
  bool LocalStatus(std::uint32_t) override { return false; }
  void RelayStatus(std::uint32_t, std::int32_t) override {}
  void CancelSend() override {}
  bool IsActive() const override { return active_; }
  int GetStationCount() const override { return stations_; }
  void SetConnectTimeout(std::int32_t) override {}
  bool Sending() const override { return false; }
  bool LocalTransfer() const override { return false; }
  void SetLocalTransfer(bool) override {}
  std::string PeerName() const override { return "novak"; }
  std::string GetSessionName() const override { return "dilna"; }

 private:
  bool active_;
  int stations_;
};

TEST(StatusGrid, RowsAndColourByModeAndSession) {
  const ShownSession active(true, 3);
  const ShownSession inactive(false, 0);
  struct Case {
    TSendType mode;
    const transfer::SessionManager* session;
    std::array<std::string, 3> values;
    bool red;
  } cases[] = {
      {TSendType::stLocal, &active, {"", "místní připojení", ""}, false},
      {TSendType::stNetClient, &active, {"novak", "klient na dilna", "aktivní,  připojeno 3"}, false},
      {TSendType::stNetServer, &inactive, {"novak", "jako server dilna", "neaktivní,  připojeno 0"}, true},
      {TSendType::stNetClient, nullptr, {"", "", ""}, true},
      {static_cast<TSendType>(9), &inactive, {"", "", "neaktivní,  připojeno 0"}, true},
  };
  for (const auto& c : cases) {
    const auto grid = app::ComputeStatusGrid(c.mode, c.session);
    EXPECT_EQ(grid.Values, c.values) << static_cast<int>(c.mode);
    EXPECT_EQ(grid.Red, c.red) << static_cast<int>(c.mode);
  }
}

}  // namespace
