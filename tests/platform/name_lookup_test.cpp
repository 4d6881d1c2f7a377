// The name look-ups' places and their queue, with a name server of the test
// that holds its answers until the test lets them go, in network namespaces
// of its own (tests/support/own-namespace.sh): look-ups beyond the places
// wait for one, up to a bound, and those whose askers call them off give
// their places in the queue to new ones and never start.
#include "platform/name_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "support/dns_message.h"
#include "support/name_server.h"
#include "support/search_peer.h"
#include "support/wait_for.h"

namespace {

using testsupport::NameServer;

std::string AddressText(int index) {
  return "10.252." + std::to_string(index / 256) + "." + std::to_string(index % 256);
}

// The names the look-ups hand over, from their threads.
class TakenNames {
 public:
  platform::NameDone Taker(const std::string& address) {
    return [this, address](const std::string& name) {
      std::lock_guard guard(lock_);
      names_[address] = name;
    };
  }
  std::map<std::string, std::string> Taken() {
    std::lock_guard guard(lock_);
    return names_;
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::string> names_;
};

bool LookUp(int index, const std::shared_ptr<std::atomic<bool>>& wanted, TakenNames& names) {
  const std::string address = AddressText(index);
  return platform::LookUpNameLater(
      testsupport::IPv4(address), [wanted] { return wanted->load(); }, names.Taker(address));
}

TEST(NameLookUps, BeyondTheirPlacesWaitInABoundedQueueThatCalledOffLookUpsLeave) {
  if (std::getenv("QUILL_IN_OWN_NAMESPACE") == nullptr) GTEST_SKIP() << "a name server only in a namespace of its own";
  NameServer nameServer(NameServer::Answers::WhenReleased);
  ASSERT_TRUE(nameServer.Listening());
  TakenNames names;
  const auto first = std::make_shared<std::atomic<bool>>(true);
  const auto later = std::make_shared<std::atomic<bool>>(true);

  // Every place waits for the name server, then the queue fills up.
  int index = 0;
  for (; index < platform::kMostNameLookups; ++index) ASSERT_TRUE(LookUp(index, first, names));
  ASSERT_TRUE(testsupport::WaitFor([&] { return nameServer.Asked().size() == platform::kMostNameLookups; },
                                   testsupport::kHangBound));
  for (; index < platform::kMostNameLookups + platform::kMostQueuedNameLookups; ++index) {
    ASSERT_TRUE(LookUp(index, first, names)) << index;
  }
  const int refused = index++;
  EXPECT_FALSE(LookUp(refused, later, names));
  // Called off, the waiting ones leave the queue to a new one.
  first->store(false);
  const int taken = index++;
  EXPECT_TRUE(LookUp(taken, later, names));
  EXPECT_EQ(platform::NameLookupsUnderWay(), platform::kMostNameLookups + 1);
  EXPECT_EQ(nameServer.Asked().size(), platform::kMostNameLookups);

  nameServer.Release();
  ASSERT_TRUE(testsupport::WaitFor([] { return platform::NameLookupsUnderWay() == 0; }, testsupport::kHangBound));
  // The look-ups in the places had started, so their names come; of the
  // others, only the one still wanted is asked.
  std::map<std::string, std::string> expected;
  for (int placed = 0; placed < platform::kMostNameLookups; ++placed) {
    expected[AddressText(placed)] = testsupport::HostNameOfReverseName(testsupport::ReverseName(AddressText(placed)));
  }
  expected[AddressText(taken)] = testsupport::HostNameOfReverseName(testsupport::ReverseName(AddressText(taken)));
  EXPECT_EQ(names.Taken(), expected);
  EXPECT_EQ(nameServer.Asked().size(), platform::kMostNameLookups + 1);
}

}  // namespace
