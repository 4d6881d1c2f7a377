/*
 * Reads just enough of a DNS query to get its first question's name, type and end offset. Builds a
 * one-record PTR reply that copies the query's id and question and names the question by a
 * compression pointer. Also maps dotted IPv4 addresses to reverse names, and reverse names to host
 * names, for a test name server.
 */
#include "support/dns_message.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace testsupport {

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMostLabel = 63;
constexpr std::uint16_t kResponse = 0x8000;
constexpr std::uint16_t kAuthoritative = 0x0400;
constexpr std::uint16_t kRecursionDesired = 0x0100;
constexpr std::uint16_t kRecursionAvailable = 0x0080;
constexpr std::uint16_t kClassInternet = 1;
// A compression pointer (top two bits set) to offset 12, where the echoed question's name starts
// right after the header.
constexpr std::uint16_t kPointerToQuestion = 0xC000 | kHeaderSize;
constexpr std::uint32_t kTimeToLive = 3600;
const std::string kReverseZone = "in-addr.arpa";

// Big-endian read; callers keep `at + 1` inside the span.
std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void AddWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

}  // namespace

std::optional<DnsQuestion> ReadDnsQuestion(std::span<const std::uint8_t> query) {
  DnsQuestion question;
  // Labels are read from offset 12. A length byte over 63, as a compression pointer's would be,
  // makes the query unreadable.
  for (std::size_t at = kHeaderSize; at < query.size();) {
    const std::size_t length = query[at++];
    if (length == 0) {
      // The zero byte must be followed by QTYPE and QCLASS, 4 bytes. For the name "a": length at
      // 12, label at 13, zero at 14, type at 15, so end is 19.
      if (at + 4 > query.size()) return std::nullopt;
      question.type = Word(query, at);
      question.end = at + 4;
      return question;
    }
    if (length > kMostLabel || at + length > query.size()) return std::nullopt;
    if (!question.name.empty()) question.name += '.';
    for (std::size_t i = 0; i < length; ++i) {
      question.name += static_cast<char>(std::tolower(query[at + i]));
    }
    at += length;
  }
  // The bytes ran out before the name's terminating zero.
  return std::nullopt;
}

std::vector<std::uint8_t> DnsPtrAnswer(std::span<const std::uint8_t> query, const DnsQuestion& question,
                                       const std::string& hostName) {
  std::vector<std::uint8_t> answer;
  AddWord(answer, Word(query, 0));
  // Only RD is taken from the query's flags. The opcode and every other bit are left zero, apart
  // from QR, AA and RA.
  AddWord(answer, kResponse | kAuthoritative | (Word(query, 2) & kRecursionDesired) | kRecursionAvailable);
  // QDCOUNT 1 and ANCOUNT 1, with no authority or additional records.
  for (const std::uint16_t count : {1, 1, 0, 0}) AddWord(answer, count);
  // Echoes the question bytes exactly as asked, original case included, from 12 up to
  // question.end.
  answer.insert(answer.end(), query.begin() + kHeaderSize, query.begin() + static_cast<long>(question.end));
  AddWord(answer, kPointerToQuestion);
  AddWord(answer, kDnsTypePtr);
  AddWord(answer, kClassInternet);
  // The 32-bit TTL goes out as two big-endian halves.
  AddWord(answer, static_cast<std::uint16_t>(kTimeToLive >> 16));
  AddWord(answer, static_cast<std::uint16_t>(kTimeToLive));
  // The name is cut to one label of at most 63 bytes. RDLENGTH counts the length byte and the
  // terminating zero, so it is the label length plus 2.
  const std::size_t label = std::min(hostName.size(), kMostLabel);
  AddWord(answer, static_cast<std::uint16_t>(label + 2));
  answer.push_back(static_cast<std::uint8_t>(label));
  answer.insert(answer.end(), hostName.begin(), hostName.begin() + static_cast<long>(label));
  answer.push_back(0);
  return answer;
}

std::string ReverseName(const std::string& dotted) {
  const std::vector<std::string> parts = Split(dotted, '.');
  std::string name;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) name += *part + ".";
  return name + kReverseZone;
}

std::string HostNameOfReverseName(const std::string& reverseName) {
  const std::string suffix = "." + kReverseZone;
  if (!reverseName.ends_with(suffix)) return {};
  const std::vector<std::string> parts = Split(reverseName.substr(0, reverseName.size() - suffix.size()), '.');
  // Exactly four labels must precede the zone, and each must be 1 to 3 ASCII digits.
  if (parts.size() != 4) return {};
  std::string name = "host";
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (part->empty() || part->size() > 3 ||
        !std::all_of(part->begin(), part->end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
      return {};
    name += "-" + *part;
  }
  return name;
}

}  // namespace testsupport
