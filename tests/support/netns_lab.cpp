/*
 * Builds the lab with shell scripts that call ip: a hub namespace with a bridge, and for each
 * station a namespace joined to the bridge by a veth pair, with its address, loopback and default
 * route. The hosts files (two per station, with and without the station's own name) and an empty
 * resolv.conf go into files_ first, and Arguments bind-mounts them inside a mount namespace for
 * each command. Names carry the process id and a per-process counter, so labs of dead processes
 * can be found and deleted.
 */
#include "support/netns_lab.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/shell.h"

namespace testsupport {

namespace {

constexpr const char* kNamePrefix = "qsl";
const std::filesystem::path kNamedNamespaces = "/run/netns";

// Names are "qsl<pid>x<n>s<k>"; a lab whose process has gone is removed.
void RemoveLabsLeftBehind() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kNamedNamespaces, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kNamePrefix, 0) != 0) continue;
    // This skips the three-letter prefix: for "qsl1234x0s2", atol reads 1234 and stops at the x.
    const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + 3));
    // kill with signal 0 only checks that the process exists; the lab of a living owner is kept.
    if (owner <= 0 || kill(owner, 0) == 0) continue;
    int status = -1;
    RunShell("ip netns del " + name + " 2>/dev/null", status);
  }
}

std::string IpProgram() {
  for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  // When no known path works, the bare name is left to a PATH search.
  return "ip";
}

}  // namespace

bool NetnsLab::Available() {
  if (geteuid() != 0) return false;
  int status = -1;
  const std::string probe = std::string(kNamePrefix) + std::to_string(getpid()) + "probe";
  RunShell("ip netns add " + probe + " 2>/dev/null && ip netns del " + probe, status);
  return status == 0;
}

NetnsLab::NetnsLab(int stations) : stations_(stations) {
  // The counter keeps prefixes unique within the process, and the pid keeps them unique across
  // processes.
  static std::atomic<int> labs{0};
  prefix_ = kNamePrefix + std::to_string(getpid()) + "x" + std::to_string(labs++);
  RemoveLabsLeftBehind();
  for (int station = 1; station <= stations; ++station) {
    for (const OwnName ownName : {OwnName::Listed, OwnName::Unlisted}) {
      std::string hosts = "127.0.0.1 localhost\n";
      for (int k = 1; k <= stations; ++k) {
        // For station 2 of 3, Listed writes lines for stations 1, 2 and 3, and Unlisted writes
        // lines for 1 and 3 only.
        if (k != station || ownName == OwnName::Listed) hosts += Address(k) + " " + Name(k) + "\n";
      }
      files_.Write(HostsFile(station, ownName), hosts);
    }
  }
  files_.Write("resolv.conf", "");

  // set -e stops the script at the first failing command, so Ready() is false and Failure() holds
  // the output.
  std::string script = "set -e; ip netns add " + Namespace(0) + "; ip -n " + Namespace(0) +
                       " link add br0 type bridge; ip -n " + Namespace(0) + " link set br0 up; ";
  for (int k = 1; k <= stations; ++k) {
    const std::string ns = Namespace(k);
    const std::string port = "p" + std::to_string(k);
    script += "ip netns add " + ns + "; ip -n " + Namespace(0) + " link add " + port +
              " type veth peer name eth0 netns " + ns + "; ip -n " + Namespace(0) + " link set " + port +
              " master br0 up; ip -n " + ns + " link set lo up; ip -n " + ns + " addr add " + Address(k) +
              "/24 dev eth0; ip -n " + ns + " link set eth0 up; ip -n " + ns + " route add default dev eth0; ";
  }
  script += AwaitCarriers();
  ready_ = Run(script);
}

NetnsLab::~NetnsLab() {
  // Removing a station's namespace removes its link; the hub takes the bridge.
  std::string script;
  // Stations are removed first and the hub, number 0, last; errors are silenced because some
  // namespaces may never have been made.
  for (int k = stations_; k >= 0; --k) script += "ip netns del " + Namespace(k) + " 2>/dev/null; ";
  int status = -1;
  RunShell(script, status);
}

std::string NetnsLab::AwaitCarriers() const {
  // A bridge forwards only between ports with a carrier, and a station takes
  // its own address only from a running link: the kernel sets both a while
  // after the links come up.
  const std::string await = QUILL_SOURCE_DIR "/tests/support/await-carrier.sh -n ";
  std::string script = await + Namespace(0) + " br0";
  for (int k = 1; k <= stations_; ++k) script += " p" + std::to_string(k);
  script += "; ";
  for (int k = 1; k <= stations_; ++k) script += await + Namespace(k) + " eth0; ";
  return script;
}

std::string NetnsLab::Namespace(int station) const {
  return station == 0 ? prefix_ + "hub" : prefix_ + "s" + std::to_string(station);
}

bool NetnsLab::Run(const std::string& script) {
  int status = -1;
  const std::string output = RunShell("(" + script + ") 2>&1", status);
  // 2>&1 folds stderr into the output, so the failure text shows why ip refused.
  if (status != 0) failure_ = output;
  return status == 0;
}

void NetnsLab::InStation(int station, const std::function<void()>& work) const {
  // setns on this new thread moves only that thread into the station's network, and the caller's
  // thread keeps its own; the lambda captures by reference, which holds because join returns only
  // after the thread ends.
  std::thread([&] {
    const int file = open(NamespaceFile(station).c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = file >= 0 && setns(file, CLONE_NEWNET) == 0;
    if (file >= 0) close(file);
    if (!entered) {
      ADD_FAILURE() << "station " << station << " cannot be entered";
      return;
    }
    work();
  }).join();
}

std::string NetnsLab::Program() const { return IpProgram(); }

std::string NetnsLab::HostsFile(int station, OwnName ownName) {
  return "hosts-" + std::to_string(station) + (ownName == OwnName::Listed ? "" : "-unlisted");
}

std::vector<std::string> NetnsLab::Arguments(int station, const std::vector<std::string>& command,
                                             OwnName ownName) const {
  // `ip netns exec` gives the command a mount namespace of its own, where
  // the station's files are mounted over the system's.
  const std::string setUp = "hostname " + Name(station) + " && mount --bind " +
                            (files_ / HostsFile(station, ownName)).string() +
                            " /etc/hosts && mount --bind " + (files_ / "resolv.conf").string() +
                            " /etc/resolv.conf && exec \"$@\"";
  // unshare --uts gives the command its own host name; sh -c runs setUp with Name(station) as $0
  // and the command as "$@", and exec then replaces the shell with that command.
  std::vector<std::string> arguments = {"netns", "exec", Namespace(station), "unshare", "--uts", "sh",
                                        "-c",    setUp,  Name(station)};
  arguments.insert(arguments.end(), command.begin(), command.end());
  return arguments;
}

}  // namespace testsupport
