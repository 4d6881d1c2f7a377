// One station of a server-search test, run by the test in a namespace of its
// lab; prints what it saw, one fact a line.
//   search_station serve PORT
//       a session opened as server at PORT until SIGTERM ("ready" once open)
//   search_station search PORT [serve] [cancel-after MS] [screenshot FILE]
//       the search dialog at PORT (beside a server session with "serve"):
//       "OK" once the collection is over, or "Storno" after MS; then the
//       rows, the claims left and message boxes shown; with "screenshot",
//       a shot of the listed dialog and how well each text is found in it
//   search_station answer PORT FAMILY...
//       a stand-in server: answers the first request with one answer per
//       family text given
//   search_station answer-as-windows PORT
//       a stand-in server of the family on Windows: answers the first
//       request to the address written in it
//   search_station ask PORT SERVER ADDRESS [storm]
//       a request to SERVER whose address field is ADDRESS (first, with
//       "storm", hostile datagrams), until an answer arrives
//   search_station listen PORT MS [AFTER_FIRST_MS]
//       counts the datagrams that arrive at PORT within MS, or (with
//       AFTER_FIRST_MS) within that long after the first of them
//   search_station flood PORT SERVER RATE MS
//       junk datagrams to SERVER at RATE a second for MS, or until SIGTERM
//       ("flooding RATE" once under way), then how many left in how long
//   search_station mute-names PORT
//       a name server on 127.0.0.1:53 that never answers, until SIGTERM
//       ("ready" once listening); then each name it was asked and how often
//       (PORT is not used)
//   search_station probe PORT SERVER COUNT [EVERY_MS]
//       COUNT requests to SERVER one after another, EVERY_MS apart (20 ms by
//       default), each given a second for its answer; how many were
//       answered, and the answer times
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/local_address.h"
#include "net/my_dx_play.h"
#include "net/search_socket.h"
#include "net/session_unit.h"
#include "net/ui/search_dialog.h"
#include "platform/message_boxes.h"
#include "platform/udp_socket.h"
#include "support/name_server.h"
#include "support/screen_text.h"
#include "support/search_peer.h"
#include "support/wait_for.h"
#include "ui_search_dialog.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::Bytes;

std::uint16_t PortOf(const std::string& text) { return static_cast<std::uint16_t>(std::stoi(text)); }

// A session opened as server; its thread and the responder run until it goes.
class ServerSession {
 public:
  explicit ServerSession(std::uint16_t port) {
    net::InitSessionUnit();
    session_ = std::make_unique<net::TMyDxPlay>();
    session_->Connect(true, {.PortTCPIP = port,
                             .NetOutTime = 1000,
                             .TestTime = 5000,
                             .SyncTime = 1000,
                             .SyncOutTime = 5000,
                             .PackSize = 1000,
                             .HostName = ""});
  }
  ~ServerSession() {
    session_->CloseSession();
    session_.reset();
    net::DoneSessionUnit();
  }
  bool Active() const { return session_->IsActive(); }

 private:
  std::unique_ptr<net::TMyDxPlay> session_;
};

int Serve(std::uint16_t port) {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  const ServerSession session(port);
  std::cout << "ready " << session.Active() << std::endl;
  int signal = 0;
  sigwait(&ending, &signal);
  return 0;
}

int MuteNames() {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  testsupport::NameServer names(testsupport::NameServer::Answers::Never);
  std::cout << "ready " << names.Listening() << std::endl;
  int signal = 0;
  sigwait(&ending, &signal);
  for (const auto& [name, times] : names.Asked()) std::cout << "asked " << name << ' ' << times << std::endl;
  std::cout << "ended" << std::endl;
  return 0;
}

void PrintShown(const testsupport::WindowShot& shot, const QWidget& control, const QString& text) {
  std::cout << "shown " << testsupport::ShownShare(shot, control, text) << ' '
            << testsupport::AllGlyphsInFont(text, control.font()) << ' ' << text.toStdString() << std::endl;
}

void Screenshot(net::TKX_Form3& form, const std::string& file) {
  const testsupport::WindowShot shot = testsupport::Screenshot(form, file);
  auto& ui = form.Controls();
  const QHeaderView& header = *ui.ListView1->header();
  for (const char* text : {"IP adresa serveru", "Název počítače"}) PrintShown(shot, header, QString::fromUtf8(text));
  for (QPushButton* button : {ui.Button1, ui.Button2}) PrintShown(shot, *button, button->text());
  for (int i = 0; i < ui.ListView1->topLevelItemCount(); ++i) {
    for (int column = 0; column < 2; ++column)
      PrintShown(shot, *ui.ListView1, ui.ListView1->topLevelItem(i)->text(column));
  }
  PrintShown(shot, *ui.ListView1, QString::fromUtf8("Probíhá vyhledávání..."));  // gone: must not be found
}

int Search(int argc, char** argv, std::uint16_t port, const std::vector<std::string>& options) {
  bool serve = false;
  int cancelAfter = -1;
  std::string screenshot;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i] == "serve") serve = true;
    if (options[i] == "cancel-after" && i + 1 < options.size()) cancelAfter = std::stoi(options[++i]);
    if (options[i] == "screenshot" && i + 1 < options.size()) screenshot = options[++i];
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  (void)argc;
  int boxes = 0;
  platform::MessageBoxes::SetPresenter([&](const platform::MessageBoxRequest& request) {
    ++boxes;
    std::cout << "message " << request.text << std::endl;
    return platform::MessageAnswer::Ok;
  });
  std::unique_ptr<ServerSession> session;
  if (serve) session = std::make_unique<ServerSession>(port);
  net::TKX_Form3 form(port);
  QTimer::singleShot(0, &form, [&] {
    if (!QTest::qWaitFor([] { return net::Searching.load(); }, testsupport::kHangBoundMs)) {
      std::cout << "not started" << std::endl;
    }
    if (cancelAfter >= 0) {
      QTest::qWait(cancelAfter);
      form.Controls().Button2->click();
      return;
    }
    if (!QTest::qWaitFor([&] { return !form.Timer().isActive() && !net::Searching && !form.NamesPending(); },
                         testsupport::kHangBoundMs)) {
      std::cout << "not collected" << std::endl;
    }
    if (!screenshot.empty()) Screenshot(form, screenshot);
    form.Controls().Button1->click();
  });
  const int result = form.Execute();
  std::cout << "result " << result << std::endl;
  const QTreeWidget& list = *form.Controls().ListView1;
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    std::cout << "row " << list.topLevelItem(i)->text(0).toStdString() << '|'
              << list.topLevelItem(i)->text(1).toStdString() << std::endl;
  }
  std::cout << "claims " << net::SearchSocketRefs() << std::endl;
  std::cout << "bound " << testsupport::UdpReceiveQueue(port).has_value() << std::endl;
  std::cout << "messages " << boxes << std::endl;
  return 0;
}

bool IsRequest(const std::uint8_t* bytes, std::size_t size) { return size == 41 && bytes[5] == 'd'; }
bool IsAnswer(const std::uint8_t* bytes, std::size_t size) { return size == 41 && bytes[5] == 'e'; }

// Where a stand-in sends its answers: to the station the request came
// from, or to the address written in the request, as stations of the
// family on Windows do.
enum class AnswerTo { Source, AddressInRequest };

int Answer(std::uint16_t port, const std::vector<std::string>& families, AnswerTo to) {
  const auto socket = platform::UdpSocket::BindBroadcast(port);
  std::cout << "ready " << socket.Valid() << std::endl;
  const std::string own = config::GetLocalIPText();
  std::array<std::uint8_t, 64> buffer{};
  for (const auto until = Clock::now() + 20s; Clock::now() < until; std::this_thread::sleep_for(5ms)) {
    const auto received = socket.Receive(buffer);
    if (!received || !IsRequest(buffer.data(), received->Size)) continue;
    std::uint32_t destination = received->Source;
    if (to == AnswerTo::AddressInRequest) std::memcpy(&destination, buffer.data() + 37, 4);
    for (const std::string& family : families) {
      socket.SendTo(testsupport::SearchDatagram('e', own, family), destination, port);
    }
    std::cout << "answered " << platform::DottedText(received->Source) << std::endl;
    std::cout << "to " << platform::DottedText(destination) << std::endl;
    return 0;
  }
  return 1;
}

// Datagrams that no responder may answer: too short or too long for all
// their right beginning, of another tag, operation or family, or noise.
std::vector<Bytes> HostileDatagrams() {
  const Bytes request = testsupport::SearchDatagram('d', "10.250.0.99");
  std::vector<Bytes> storm;
  for (std::size_t size = 0; size < request.size(); ++size) storm.emplace_back(request.begin(), request.begin() + size);
  for (std::size_t size : {42, 100, 600, 1400}) {
    Bytes longer = request;
    longer.resize(size, 0x55);
    storm.push_back(longer);
  }
  for (int i = 0; i < 10; ++i) {
    storm.push_back(testsupport::SearchDatagram('d', "10.250.0.99", "KORVEL", "NSP2"));
    storm.push_back(testsupport::SearchDatagram('e', "10.250.0.99"));
    storm.push_back(testsupport::SearchDatagram('x', "10.250.0.99"));
    storm.push_back(testsupport::SearchDatagram('d', "10.250.0.99", "KORVEX"));
    storm.push_back(Bytes(41, static_cast<std::uint8_t>(i)));
  }
  return storm;
}

int Ask(std::uint16_t port, const std::string& server, const std::string& address, bool storm) {
  const auto socket = platform::UdpSocket::BindBroadcast(port);
  const std::uint32_t to = testsupport::IPv4(server);
  std::array<std::uint8_t, 64> buffer{};
  if (storm) {
    const auto datagrams = HostileDatagrams();
    for (const Bytes& datagram : datagrams) socket.SendTo(datagram, to, port);
    // Long enough for the responder to have read every one of them.
    int answers = 0;
    for (const auto until = Clock::now() + std::chrono::milliseconds(datagrams.size() * 10 + 1000);
         Clock::now() < until; std::this_thread::sleep_for(5ms)) {
      if (const auto received = socket.Receive(buffer); received && IsAnswer(buffer.data(), received->Size)) ++answers;
    }
    std::cout << "storm " << datagrams.size() << " answered " << answers << std::endl;
  }
  const auto start = Clock::now();
  // A request every 250 ms for as long as only a hung responder would be silent.
  for (int attempt = 0; attempt < 4 * testsupport::kHangBound.count(); ++attempt) {
    socket.SendTo(testsupport::SearchDatagram('d', address), to, port);
    for (const auto until = Clock::now() + 250ms; Clock::now() < until; std::this_thread::sleep_for(2ms)) {
      const auto received = socket.Receive(buffer);
      if (!received || !IsAnswer(buffer.data(), received->Size)) continue;
      std::uint32_t field = 0;
      std::memcpy(&field, buffer.data() + 37, 4);
      std::cout << "answer from " << platform::DottedText(received->Source) << " address "
                << platform::DottedText(field) << " after "
                << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() << " ms"
                << std::endl;
      return 0;
    }
  }
  std::cout << "no answer" << std::endl;
  return 1;
}

int Listen(std::uint16_t port, int ms, std::optional<int> afterFirstMs) {
  const auto socket = platform::UdpSocket::BindBroadcast(port);
  std::cout << "ready " << socket.Valid() << std::endl;
  std::array<std::uint8_t, 2048> buffer{};
  int count = 0;
  for (auto until = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < until;
       std::this_thread::sleep_for(2ms)) {
    while (const auto received = socket.Receive(buffer)) {
      if (count++ == 0 && afterFirstMs)
        until = std::min(until, Clock::now() + std::chrono::milliseconds(*afterFirstMs));
      std::cout << "from " << platform::DottedText(received->Source) << " op "
                << (received->Size > 5 ? static_cast<char>(buffer[5]) : '?') << std::endl;
    }
  }
  std::cout << "received " << count << std::endl;
  return 0;
}

// Junk that no responder answers: no request among it, of every kind.
std::vector<Bytes> JunkDatagrams() {
  std::vector<Bytes> junk = HostileDatagrams();
  const auto request = [](const Bytes& datagram) { return datagram.size() == 41 && datagram[5] == 'd'; };
  junk.erase(std::remove_if(junk.begin(), junk.end(), request), junk.end());
  return junk;
}

volatile std::sig_atomic_t floodEnded = 0;

int Flood(std::uint16_t port, const std::string& server, int rate, int ms) {
  constexpr std::size_t kBatch = 50;
  std::signal(SIGTERM, [](int) { floodEnded = 1; });
  const auto socket = platform::UdpSocket::BindBroadcast(0);
  const std::uint32_t to = testsupport::IPv4(server);
  std::vector<Bytes> junk = JunkDatagrams();
  const auto batchEvery =
      std::chrono::nanoseconds(1'000'000'000LL * static_cast<long long>(kBatch) / std::max(rate, 1));
  long sent = 0;
  std::cout << "flooding " << rate << std::endl;
  const auto start = Clock::now();
  const auto until = start + std::chrono::milliseconds(ms);
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(port);
  destination.sin_addr.s_addr = to;
  std::array<iovec, kBatch> pieces{};
  std::array<mmsghdr, kBatch> batch{};
  for (auto next = start; next < until && floodEnded == 0; next += batchEvery) {
    std::this_thread::sleep_until(next);
    // One call for the whole batch, so that a busy machine still floods at the rate.
    for (std::size_t i = 0; i < kBatch; ++i) {
      Bytes& datagram = junk[(static_cast<std::size_t>(sent) + i) % junk.size()];
      pieces[i] = {datagram.data(), datagram.size()};
      batch[i].msg_hdr = {&destination, sizeof destination, &pieces[i], 1, nullptr, 0, 0};
    }
    const int put = ::sendmmsg(socket.Handle(), batch.data(), kBatch, 0);
    if (put > 0) sent += put;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::cout << "flooded " << sent << " in " << took << " ms" << std::endl;
  return 0;
}

int Probe(std::uint16_t port, const std::string& server, int count, int everyMs) {
  const auto socket = platform::UdpSocket::BindBroadcast(port);
  const std::uint32_t to = testsupport::IPv4(server);
  std::array<std::uint8_t, 64> buffer{};
  std::vector<double> times;
  auto next = Clock::now();
  for (int i = 0; i < count; ++i, next += std::chrono::milliseconds(everyMs)) {
    std::this_thread::sleep_until(next);
    // Each request a mark of its own in the reserved bytes, which the answer echoes.
    Bytes request = testsupport::SearchDatagram('d', config::GetLocalIPText());
    request[13] = static_cast<std::uint8_t>(i);
    const auto asked = Clock::now();
    socket.SendTo(request, to, port);
    for (const auto until = asked + 1s; Clock::now() < until; std::this_thread::sleep_for(100us)) {
      const auto received = socket.Receive(buffer);
      if (!received || !IsAnswer(buffer.data(), received->Size) || buffer[13] != request[13]) continue;
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
      break;
    }
  }
  std::sort(times.begin(), times.end());
  std::cout << "answered " << times.size() << " of " << count << std::endl;
  if (!times.empty()) {
    std::cout << "answer times median " << times[times.size() / 2] << " ms worst " << times.back() << " ms"
              << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Signals that end a server wait for sigwait, in every thread to come.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    std::cerr
        << "usage: search_station serve|search|answer|answer-as-windows|ask|listen|flood|probe|mute-names PORT ...\n";
    return 2;
  }
  const std::string& mode = args[0];
  const std::uint16_t port = PortOf(args[1]);
  const std::vector<std::string> rest(args.begin() + 2, args.end());
  if (mode == "serve" || mode == "mute-names") {
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    return mode == "serve" ? Serve(port) : MuteNames();
  }
  if (mode == "search") return Search(argc, argv, port, rest);
  if (mode == "answer") return Answer(port, rest, AnswerTo::Source);
  if (mode == "answer-as-windows") return Answer(port, {"KORVEL"}, AnswerTo::AddressInRequest);
  if (mode == "ask" && rest.size() >= 2) return Ask(port, rest[0], rest[1], rest.size() > 2 && rest[2] == "storm");
  if (mode == "listen" && !rest.empty()) {
    return Listen(port, std::stoi(rest[0]), rest.size() > 1 ? std::optional(std::stoi(rest[1])) : std::nullopt);
  }
  if (mode == "flood" && rest.size() >= 3) return Flood(port, rest[0], std::stoi(rest[1]), std::stoi(rest[2]));
  if (mode == "probe" && rest.size() >= 2) {
    return Probe(port, rest[0], std::stoi(rest[1]), rest.size() > 2 ? std::stoi(rest[2]) : 20);
  }
  std::cerr << "unknown mode " << mode << '\n';
  return 2;
}
