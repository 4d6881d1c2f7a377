// The frame layout and the rebuilding of frames from received bytes, fed in
// whatever pieces a connection may deliver them.
#include "net/frame_reassembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raw_peer.h"

namespace {

using testsupport::Bytes;
using testsupport::FrameBytes;

// Checks the frame builder's byte layout, the tag search, and the frame reassembler that rebuilds
// frames from received bytes. The reassembler is used in one order throughout: AppendData with
// each received piece, then NextFrame repeatedly until it gives none, so that every frame complete
// so far is taken before the next piece. RxCount reports the bytes it still holds, Broken reports
// a stream it has given up on, and Clear empties it for a new connection.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Taken {
  std::vector<net::ReceivedFrame> frames;
  bool broken = false;
};

// Feeds the pieces one by one, taking every frame complete after each.
Taken Feed(const std::vector<Bytes>& pieces) {
  net::FrameReassembler reassembler;
  Taken taken;
  for (const Bytes& piece : pieces) {
    reassembler.AppendData(piece);
    while (auto frame = reassembler.NextFrame()) taken.frames.push_back(std::move(*frame));
  }
  // Broken is read only once every piece has been fed, so a break anywhere in the stream shows
  // here.
  taken.broken = reassembler.Broken();
  return taken;
}

TEST(Frame, TheHeaderOnlyFrameToClientThreeFromAServerWithTwoClients) {
  const Bytes expected = {0x41, 0x56, 0x52, 0x44, 0x41, 0x54, 0x41, 0x03, 0x00, 0x00, 0x00,
                          0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // A header-only frame is the header alone; the second call adds a negative id and a two-byte
  // payload, which come after the header.
  EXPECT_EQ(net::BuildFrame(3, 3, {}), expected);
  EXPECT_EQ(net::BuildFrame(-2, 0x01020304, Text("xy")),
            Join({Text("AVRDATA"), {0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x02, 0, 0, 0}, Text("xy")}));
}

TEST(Frame, FindFrameTag) {
  const struct {
    std::string bytes;
    std::size_t expected;
  } cases[] = {
      {"", 0},           {"AVRDATA", 0},  {"xxAVRDATAyy", 2}, {"xyz", 3},    {"xA", 1},
      {"xxAVRD", 2},     {"AVRDATx", 7},  {"AVAVRDATA", 2},   {"AAVRDAT", 1}, {"xAVRDATB", 8},
  };
  // The result is where the tag starts or, failing that, where a trailing partial tag starts.
  // Otherwise it is the size. For example, "xxAVRD" gives 2 and "xyz" gives 3. "xAVRDATB" gives 8,
  // because "AVRDAT" followed by "B" is no prefix.
  for (const auto& c : cases) EXPECT_EQ(net::FindFrameTag(Text(c.bytes)), c.expected) << c.bytes;
}

TEST(Reassembly, FramesComeOutWholeAndInOrderHoweverTheBytesArrive) {
  const Bytes first = FrameBytes(1, 2, Text("first payload"));
  const Bytes second = FrameBytes(1, 3, Text("x"));
  const Bytes both = Join({first, second});
  // Every split of the two frames into two pieces, inside a header too.
  for (std::size_t cut = 1; cut < both.size(); ++cut) {
    // Cutting at every position from 1 to size-1 also splits each header, including its length
    // field, across two receives.
    const Taken taken = Feed({Bytes(both.begin(), both.begin() + cut), Bytes(both.begin() + cut, both.end())});
    ASSERT_EQ(taken.frames.size(), 2u) << "cut at " << cut;
    EXPECT_EQ(taken.frames[0].Payload, Text("first payload"));
    EXPECT_EQ(taken.frames[0].Header.StationCount, 2);
    EXPECT_EQ(taken.frames[1].Payload, Text("x"));
    EXPECT_EQ(taken.frames[1].Header.StationCount, 3);
  }
  // And one byte at a time.
  std::vector<Bytes> bytes;
  // One byte per AppendData is the worst case: each frame is complete only at its last byte.
  for (const std::uint8_t byte : both) bytes.push_back({byte});
  EXPECT_EQ(Feed(bytes).frames.size(), 2u);
}

TEST(Reassembly, Resynchronisation) {
  const Bytes frame = FrameBytes(4, 5, Text("data"));
  const struct {
    const char* name;
    std::vector<Bytes> pieces;
    std::vector<Bytes> payloads;
    std::size_t left;  // bytes still waiting
  } cases[] = {
      {"garbage before a frame", {Join({Text("noise\x01\x02"), frame})}, {Text("data")}, 0},
      {"a receive ending in AVRD is held back", {Join({Text("xyz"), Text("AVRD")})}, {}, 4},
      {"... and completed by the next",
       {Join({Text("xyz"), Text("AVRD")}), Bytes(frame.begin() + 4, frame.end())},
       {Text("data")},
       0},
      {"bytes without an A are dropped", {Text("xyz\x01 no tag here")}, {}, 0},
      {"a payload holding the tag is delivered whole",
       {FrameBytes(1, 1, Text("AVRDATA inside AVRDATA"))},
       {Text("AVRDATA inside AVRDATA")},
       0},
      {"header-only frames give no payload", {Join({FrameBytes(7, 8, {}), frame})}, {{}, Text("data")}, 0},
      {"a frame waits for all its bytes", {Bytes(frame.begin(), frame.end() - 1)}, {}, frame.size() - 1},
  };
  for (const auto& c : cases) {
    net::FrameReassembler reassembler;
    std::vector<Bytes> payloads;
    for (const Bytes& piece : c.pieces) {
      reassembler.AppendData(piece);
      while (auto taken = reassembler.NextFrame()) payloads.push_back(taken->Payload);
    }
    EXPECT_EQ(payloads, c.payloads) << c.name;
    // RxCount counts held bytes. In the "AVRD" case, "xyz" is dropped and the 4 bytes that may
    // begin a tag are held.
    EXPECT_EQ(reassembler.RxCount(), c.left) << c.name;
    EXPECT_FALSE(reassembler.Broken()) << c.name;
  }
}

TEST(Reassembly, ALenNoHonestStationSendsBreaksTheStream) {
  // Lengths from 0 up to this value are accepted; any length above it, and any negative length,
  // breaks the stream.
  const std::int32_t largest = 20 + 131087;
  const struct {
    std::int32_t len;
    bool broken;
  } cases[] = {{-1, true}, {-19, true}, {INT32_MIN, true}, {largest + 1, true}, {0x7FFFFFF0, true},
               {0x7FFFFFFF, true}, {largest, false}, {0, false}};
  for (const auto& c : cases) {
    Bytes header = FrameBytes(1, 1, {});
    // The length field is bytes 15 to 18 of the header, written here low byte first.
    header[15] = static_cast<std::uint8_t>(c.len);
    header[16] = static_cast<std::uint8_t>(c.len >> 8);
    header[17] = static_cast<std::uint8_t>(c.len >> 16);
    header[18] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(c.len) >> 24);
    net::FrameReassembler reassembler;
    // A good frame follows the bad header, so a broken result shows that what comes after a bad
    // length is discarded rather than resynchronised.
    reassembler.AppendData(Join({header, FrameBytes(1, 1, Text("after"))}));
    const auto frame = reassembler.NextFrame();
    EXPECT_EQ(reassembler.Broken(), c.broken) << c.len;
    if (c.broken) {
      EXPECT_FALSE(frame.has_value());
      EXPECT_EQ(reassembler.RxCount(), 0u);  // nothing of the stream is kept
      reassembler.AppendData(FrameBytes(1, 1, Text("more")));
      EXPECT_FALSE(reassembler.NextFrame().has_value()) << "a broken stream stays broken";
    }
  }
}

TEST(Reassembly, ClearStartsANewConnection) {
  net::FrameReassembler reassembler;
  const Bytes frame = FrameBytes(1, 1, Text("old connection"));
  // These 25 bytes are a partial frame that would otherwise be waiting for the rest of its
  // payload.
  reassembler.AppendData(Bytes(frame.begin(), frame.begin() + 25));
  reassembler.Clear();
  reassembler.AppendData(FrameBytes(9, 2, {}));
  const auto taken = reassembler.NextFrame();
  ASSERT_TRUE(taken.has_value());
  // The frame parses from its first byte, so Clear dropped the old partial frame rather than
  // joining the new bytes onto it.
  EXPECT_EQ(taken->Header.ConnId, 9);
  EXPECT_EQ(reassembler.RxCount(), 0u);
}

}  // namespace
