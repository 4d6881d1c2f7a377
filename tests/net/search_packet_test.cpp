// The server-search datagram byte by byte: the request as it goes on the
// wire, which datagrams a station takes, and the answer made in place.
#include "net/search_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/search_peer.h"

namespace {

using testsupport::Bytes;
using testsupport::IPv4;

// An answer or request from 10.250.0.3.
Bytes Datagram(char op, const std::string& family = "KORVEL", const std::string& tag = "NSP1") {
  return testsupport::SearchDatagram(op, "10.250.0.3", family, tag);
}

TEST(SearchPacket, ARequestIsFortyOneBytesAsTheWireHasThem) {
  const auto bytes = net::SearchPacketBytes(net::NewSearchRequest(IPv4("10.250.0.7")));
  Bytes expected = {4, 'N', 'S', 'P', '1', 'd', 6, 'K', 'O', 'R', 'V', 'E', 'L'};
  expected.resize(37, 0);
  for (std::uint8_t b : {10, 250, 0, 7}) expected.push_back(b);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
  // A station without an address writes 0.
  EXPECT_EQ(net::NewSearchRequest(0).AddressValue(), 0u);
}

TEST(SearchPacket, OnlyAWholeDatagramOfTheFamilyWithTheAwaitedOperationIsTaken) {
  struct Case {
    const char* what;
    Bytes datagram;
    char awaited;
    bool taken;
  };
  Bytes shortOne = Datagram('e');
  shortOne.pop_back();  // 40 bytes: its address would be unknown
  Bytes longOne = Datagram('e');
  longOne.push_back(0);  // 42 bytes, as a receive one byte larger shows a longer one
  Bytes tagLength = Datagram('e');
  tagLength[0] = 5;
  Bytes familyLength = Datagram('e');
  familyLength[6] = 7;
  const std::vector<Case> cases = {
      {"an answer", Datagram('e'), 'e', true},
      {"a request", Datagram('d'), 'd', true},
      {"a request where an answer is awaited", Datagram('d'), 'e', false},
      {"another operation", Datagram('x'), 'e', false},
      {"another tag", Datagram('e', "KORVEL", "NSP2"), 'e', false},
      {"another tag length", tagLength, 'e', false},
      {"another family", Datagram('e', "KORVEX"), 'e', false},
      {"another family length", familyLength, 'e', false},
      {"a shorter family text", Datagram('e', "KORVE"), 'e', false},
      {"40 bytes", shortOne, 'e', false},
      {"42 bytes", longOne, 'e', false},
      {"nothing", Bytes{}, 'e', false},
  };
  for (const Case& c : cases) {
    const auto packet = net::AcceptSearchPacket(c.datagram, c.awaited);
    EXPECT_EQ(packet.has_value(), c.taken) << c.what;
  }
  // Reserved bytes and the address are not looked at.
  Bytes odd = Datagram('e');
  for (std::size_t i = 13; i < 41; ++i) odd[i] = 0xFF;
  EXPECT_TRUE(net::AcceptSearchPacket(odd, 'e').has_value());
}

TEST(SearchPacket, TheAnswerIsTheRequestWithTheAnsweringOperationAndTheResponderAddress) {
  const Bytes request = Datagram('d');
  const auto packet = net::AcceptSearchPacket(request, 'd');
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->AddressValue(), IPv4("10.250.0.3"));
  const auto answer = net::SearchPacketBytes(net::AnswerOf(*packet, IPv4("10.250.0.1")));
  Bytes expected = request;
  expected[5] = 'e';
  expected[37] = 10, expected[38] = 250, expected[39] = 0, expected[40] = 1;
  EXPECT_EQ(Bytes(answer.begin(), answer.end()), expected);
}

}  // namespace
