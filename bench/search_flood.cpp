// The search responder under a junk flood: the answer time of a search
// request, on a LAN of network namespaces (tests/support/netns_lab.h). A
// session opened as server in station 1 answers; station 2 floods it with
// junk datagrams at the given rate; station 3 asks one request after
// another, 20 ms apart, each given a second for its answer, and times the answers (the
// probe of tests/process/search_station.cpp). Without a flood first, then
// under it.
//
// Usage: bench_search_flood [--requests 200] [--rate 100000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_runner.h"
#include "support/netns_lab.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::NetnsLab;

constexpr std::uint16_t kPort = 5555;

std::vector<std::string> StationEnvironment() { return testsupport::EnvironmentWithout({"QT_QPA_PLATFORM"}); }

std::unique_ptr<ChildProcess> Station(const NetnsLab& lab, int station, std::vector<std::string> arguments,
                                      const std::filesystem::path& output) {
  arguments.insert(arguments.begin(), SEARCH_STATION);
  return std::make_unique<ChildProcess>(lab.Program(), lab.Arguments(station, arguments), StationEnvironment(), output);
}

bool Said(const std::filesystem::path& output, const std::string& word) {
  for (const std::string& line : testsupport::LinesOf(output)) {
    if (line.rfind(word, 0) == 0) return true;
  }
  return false;
}

void PrintLines(const char* heading, const std::filesystem::path& output) {
  for (const std::string& line : testsupport::LinesOf(output)) std::printf("%s: %s\n", heading, line.c_str());
}

int Probe(const NetnsLab& lab, const testsupport::TempDir& files, const char* name, int requests) {
  const auto output = files.path() / (std::string(name) + ".txt");
  auto probe =
      Station(lab, 3, {"probe", std::to_string(kPort), NetnsLab::Address(1), std::to_string(requests)}, output);
  if (probe->Wait(std::chrono::seconds(requests + 60)) != 0) {
    std::fprintf(stderr, "the probe did not end\n");
    return 1;
  }
  PrintLines(name, output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int requests = 200;
  int rate = 100000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--requests") == 0) requests = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rate") == 0) rate = std::atoi(argv[i + 1]);
  }
  if (!NetnsLab::Available()) {
    std::fprintf(stderr, "needs root and ip netns\n");
    return 1;
  }
  const NetnsLab lab(3);
  if (!lab.Ready()) {
    std::fprintf(stderr, "%s\n", lab.Failure().c_str());
    return 1;
  }
  testsupport::TempDir files;
  auto server = Station(lab, 1, {"serve", std::to_string(kPort)}, files.path() / "serve.txt");
  if (!testsupport::WaitFor([&] { return Said(files.path() / "serve.txt", "ready"); }, 30s)) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  if (Probe(lab, files, "without a flood", requests) != 0) return 1;
  const auto floodOutput = files.path() / "flood.txt";
  auto flooder = Station(lab, 2,
                         {"flood", std::to_string(kPort), NetnsLab::Address(1), std::to_string(rate),
                          std::to_string((requests + 60) * 1000)},
                         floodOutput);
  if (!testsupport::WaitFor([&] { return Said(floodOutput, "flooding"); }, 30s)) {
    std::fprintf(stderr, "the flood did not start\n");
    return 1;
  }
  std::this_thread::sleep_for(1s);  // the flood under way
  const int probed = Probe(lab, files, "under the flood", requests);
  flooder->Terminate(10s);
  PrintLines("flood", floodOutput);
  server->Terminate(10s);
  return probed;
}
