/*
 * Checks app::ComputeStatusGrid, which turns a connection mode and an optional session into three
 * status strings and a red flag. The table covers each named mode, a null session and the value 9
 * cast into TSendType, each with its expected strings and colour.
 */
#include "app/status_grid.h"

#include <gtest/gtest.h>

#include "support/fake_session.h"

namespace {

using transfer::TSendType;

// Fills the fields the grid reads. Both sessions get the same names, so the cases differ only in
// activity and station count.
void Show(testsupport::FakeSession& session, bool active, int stations) {
  session.active = active;
  session.stations = stations;
  session.peerName = "novak";
  session.sessionName = "dilna";
}

TEST(StatusGrid, RowsAndColourByModeAndSession) {
  testsupport::FakeSession active;
  testsupport::FakeSession inactive;
  Show(active, true, 3);
  Show(inactive, false, 0);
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
