#pragma once

// A small LAN of network namespaces that a test makes for itself: stations
// 1 to N (10.250.0.k/24, host name "stationK") on a bridge in a hub
// namespace of their own, each with its default route on its link, so a
// broadcast to 255.255.255.255 reaches every other station and nothing
// outside. Each station's programs see an /etc/hosts that names every
// station and an empty resolv.conf: names come from the file, never from a
// name server. Everything is removed when the lab goes, a failed test
// included; labs that a killed test left behind are removed by the next.

#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testsupport {

class NetnsLab {
 public:
  explicit NetnsLab(int stations);
  ~NetnsLab();
  NetnsLab(const NetnsLab&) = delete;
  NetnsLab& operator=(const NetnsLab&) = delete;

  // Whether this process may make such a lab (root, `ip netns`); a test
  // skips otherwise.
  static bool Available();
  // Whether every namespace and link was made.
  bool Ready() const { return ready_; }
  const std::string& Failure() const { return failure_; }

  static std::string Address(int station) { return "10.250.0." + std::to_string(station); }
  static std::string Name(int station) { return "station" + std::to_string(station); }
  // The file that stands for a station's network namespace (for setns).
  std::string NamespaceFile(int station) const { return "/run/netns/" + Namespace(station); }

  // Runs `work` on a thread of its own in the station's network, and waits
  // for it: a socket belongs to the network of the thread that makes it, and
  // keeps it when other threads use it. A station that cannot be entered is
  // a test failure, and `work` does not run.
  void InStation(int station, const std::function<void()>& work) const;

  // Whether a station's hosts file names the station itself; unlisted, only
  // a name server could name it (one of the station's own on 127.0.0.1:53,
  // since its resolv.conf names none).
  enum class OwnName { Listed, Unlisted };

  // The program and arguments that run `command` (an absolute program path
  // first) in the station with its host name and files; the command's pid
  // is the one started (every step execs the next).
  std::string Program() const;
  std::vector<std::string> Arguments(int station, const std::vector<std::string>& command,
                                     OwnName ownName = OwnName::Listed) const;

 private:
  std::string Namespace(int station) const;  // 0: the hub
  std::string AwaitCarriers() const;         // a script that waits for every link's carrier
  static std::string HostsFile(int station, OwnName ownName);
  bool Run(const std::string& script);

  std::string prefix_;
  int stations_ = 0;
  TempDir files_;
  bool ready_ = false;
  std::string failure_;
};

}  // namespace testsupport
