// The real executable fed what a careless user or an attacker on the same
// computer can give it: files whose size the system misreports, extreme INI
// values, a huge INI file, a single-instance folder held by another user, a
// flood of connections that uses up its descriptors. Nothing may crash,
// nothing may outlast its bound, and memory stays under 100 MB.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_runner.h"
#include "support/run_as_nobody.h"
#include "support/same_bytes.h"
#include "support/sanitizers.h"

namespace {

using namespace std::chrono_literals;
using testsupport::AppProcess;
using testsupport::AppSandbox;
using testsupport::WaitFor;

constexpr long kMemoryBoundKb = 100 * 1024;

// How long the program may take to end on SIGTERM: a run in progress gets ten
// seconds to finish by itself, and a busy machine may take long over the
// rest; well short of the longest write time-out (65,535 ms), which a run
// waiting for DSR would otherwise sit out.
constexpr auto kEndBound = 45s;

bool HasMessage(const AppSandbox& sandbox, const std::string& part) {
  for (const auto& line : sandbox.Messages()) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// Memory under the bound, then SIGTERM ends the program in the orderly way
// within its bound.
void ExpectBoundedEnd(AppProcess& app, const std::string& what) {
  ASSERT_TRUE(app.Running()) << what << ": the program ended by itself";
  EXPECT_LT(testsupport::PeakMemoryKb(app.Pid()), kMemoryBoundKb) << what;
  ASSERT_TRUE(app.Signal(SIGTERM));
  EXPECT_EQ(app.WaitForExit(kEndBound), 0) << what;
}

// A second start hands a file over to the running instance, which sends it.
void ExpectAHandOverIsSent(const AppSandbox& sandbox) {
  AppProcess second(sandbox, {testsupport::HexData("m8_blink.hex").string()});
  EXPECT_EQ(second.WaitForExit(testsupport::kHangBound), 0);
  const auto program = testsupport::ReadBytes(testsupport::HexData("expected/m8_blink.bin"));
  EXPECT_TRUE(WaitFor([&] { return testsupport::Contains(testsupport::ReadBytes(sandbox.StandinWritten()), program); },
                      testsupport::kHangBound));
}

// Every serial port leads nowhere, so that no case opens a real device.
void LinkEveryPortNowhere(const AppSandbox& sandbox) {
  for (int port = 0; port < 256; ++port) sandbox.LinkPort(port, sandbox.root() / "no-such-tty");
}

TEST(HostileInputs, ImageFilesWithoutATrueSizeAreRefusedAtOnce) {
  const struct {
    std::string name;
    bool sparse;  // else a proc file that reports no size and never ends
    std::string message;
  } cases[] = {
      {"proc.bin", false, "je příliš velký"},  {"proc.bpr", false, "je příliš velký"},
      {"proc.hex", false, "Quillmote|'$"},  // the conversion error; its text ends at the first NUL byte
      {"sparse.bin", true, "je příliš velký"}, {"sparse.bpr", true, "je příliš velký"},
      {"sparse.hex", true, "Quillmote|'$"},  // one line of 1 GiB of NUL bytes
  };
  for (const auto& c : cases) {
    AppSandbox sandbox;
    LinkEveryPortNowhere(sandbox);
    testsupport::UseStandinAdapter(sandbox);
    const auto file = sandbox.root() / c.name;
    if (c.sparse) {
      sandbox.root().Write(c.name, "");
      std::filesystem::resize_file(file, std::uintmax_t{1} << 30);
    } else {
      std::filesystem::create_symlink("/proc/self/pagemap", file);  // the program's own
    }
    AppProcess app(sandbox, {file.string()});
    EXPECT_TRUE(WaitFor([&] { return HasMessage(sandbox, c.message); }, testsupport::kHangBound)) << c.name;
    ExpectBoundedEnd(app, c.name);
    EXPECT_FALSE(std::filesystem::exists(sandbox.StandinWritten())) << c.name;
  }
}

struct IniCase {
  std::string section;
  std::string key;
  std::string value;
};

// The computer INI file of a case: the stand-in adapter at 57600 baud unless
// the case sets those keys itself.
std::string ComputerIniOf(const IniCase& c) {
  std::string connect = "[ConnectHW]\r\n";
  if (c.section == "ConnectHW") connect += c.key + "=" + c.value + "\r\n";
  if (c.key == "COM") connect += "USB=0\r\n";  // the serial link, which leads nowhere
  if (c.key != "USB" && c.key != "COM") connect += "USB=1\r\n";
  if (c.key != "BaudRate") connect += "BaudRate=3\r\n";
  const std::string network = c.section == "Network" ? "[Network]\r\n" + c.key + "=" + c.value + "\r\n" : "";
  return connect + network;
}

// What "Chyba inicializace portu COM" ends in for a stored COM value: a text
// that is no 32-bit number reads as the default, 0.
std::string PortNumberOf(const std::string& value) {
  const long long stored = std::stoll(value);
  const long long com = stored < INT32_MIN || stored > INT32_MAX ? 0 : stored;
  return std::to_string(com + 1);
}

// Each key of the computer INI file with the extreme values of a 32-bit
// number and one beyond them, and the text keys far longer than they
// may be. A small program goes out over the stand-in (or its message comes);
// SleepTime 2147483647 leaves the run in a pause of almost 25 days when
// SIGTERM comes.
TEST(HostileInputs, ExtremeValuesOfEveryIniKey) {
  const char* connectKeys[] = {"HwTimeOut",  "SleepTime", "ReplyTime", "SpeedSPI", "RunAfterSend", "HwTimeRst",
                               "CommHeader", "DisLocked", "BufferLen", "COM",      "USB",          "BaudRate"};
  const char* networkKeys[] = {"PortTCPIP",   "NetOutTime", "TestTime", "SyncTime",
                               "SyncOutTime", "PackSize",   "SendType"};
  const char* extremes[] = {"2147483647", "-2147483648", "4294967295", "0"};
  std::vector<IniCase> cases;
  for (const char* value : extremes) {
    for (const char* key : connectKeys) cases.push_back({"ConnectHW", key, value});
    for (const char* key : networkKeys) cases.push_back({"Network", key, value});
  }
  std::string longName;
  for (int i = 0; i < 1500; ++i) longName += "ž";
  cases.push_back({"Network", "HostName", longName});
  cases.push_back({"ConnectHW", "USB_Description", longName});
  cases.push_back({"ConnectHW", "USB_SerialNumber", longName});

  constexpr std::size_t kAtOnce = 8;
  for (std::size_t first = 0; first < cases.size(); first += kAtOnce) {
    struct Running {
      const IniCase* c;
      std::unique_ptr<AppSandbox> sandbox;
      std::unique_ptr<AppProcess> app;
    };
    std::vector<Running> batch;
    for (std::size_t i = first; i < std::min(cases.size(), first + kAtOnce); ++i) {
      auto sandbox = std::make_unique<AppSandbox>();
      LinkEveryPortNowhere(*sandbox);
      sandbox->Set("FTSTANDIN_DEVICES", "TRIVOK01|USB <-> Serial");
      sandbox->Set("FTSTANDIN_LINE_TIME", "1");
      sandbox->WriteComputerIni(ComputerIniOf(cases[i]));
      const auto program = sandbox->root().Write("program.bin", std::string(300, '\x5A'));
      auto app = std::make_unique<AppProcess>(*sandbox, std::vector<std::string>{program.string()});
      batch.push_back({&cases[i], std::move(sandbox), std::move(app)});
    }
    for (auto& running : batch) {
      const IniCase& c = *running.c;
      const AppSandbox& sandbox = *running.sandbox;
      const std::string what = c.section + " " + c.key + "=" + c.value.substr(0, 12);
      WaitFor([&] { return !sandbox.Messages().empty() || std::filesystem::exists(sandbox.StandinWritten()); }, 10s);
      if (c.key == "COM") {
        EXPECT_EQ(sandbox.Messages(),
                  std::vector<std::string>{"Quillmote|Chyba inicializace portu COM" + PortNumberOf(c.value)})
            << what;
      }
      ExpectBoundedEnd(*running.app, what);
    }
  }
}

// Sends a program whose header waits for DSR on the sandbox's link (which
// `headerWaits`, where the link can tell, confirms), then SIGTERM: the program ends within
// its bound, without a message.
void ExpectARunWaitingForDsrToEndOnSigterm(const AppSandbox& sandbox, const std::function<bool()>& headerWaits = {}) {
  const auto program = sandbox.root().Write("program.bin", std::string(300, '\x5A'));
  AppProcess app(sandbox, {program.string()});
  std::this_thread::sleep_for(3s);  // the 150 ms wake-up pattern is long over: the header waits for DSR
  ASSERT_TRUE(app.Running());
  if (headerWaits) {
    EXPECT_TRUE(headerWaits());
  }
  ASSERT_TRUE(app.Signal(SIGTERM));
  EXPECT_EQ(app.WaitForExit(kEndBound), 0);
  EXPECT_TRUE(sandbox.Messages().empty());
}

// The adapter never raises DSR and the write time-out is the longest there
// is (65,535 ms): the header's first chunk waits for DSR far longer than a
// run may outlive SIGTERM. Letting go of the link ends that wait.
TEST(HostileInputs, ARunWaitingForDsrEndsOnSigtermWithinItsBound) {
  const char* modemShim = std::getenv("QUILL_MODEM_SHIM");
  ASSERT_NE(std::getenv("QUILL_ADAPTER_SIM"), nullptr);
  ASSERT_NE(modemShim, nullptr);
  AppSandbox sandbox;
  sandbox.WriteComputerIni("[ConnectHW]\r\nBaudRate=3\r\nHwTimeOut=65535\r\n");
  const auto lines = sandbox.root() / "modem.lines";
  testsupport::AdapterSim sim(sandbox, {"--dsr", "low", "--modem-lines", lines.string()});
  ASSERT_TRUE(sim.Ready()) << sim.Output();
  sandbox.Set("LD_PRELOAD", modemShim);
  sandbox.Set("MODEM_SHIM_LINES", lines.string());
  ExpectARunWaitingForDsrToEndOnSigterm(sandbox);
}

// The same over the USB link: the D2XX library's write waits for DSR through
// the whole write time-out, and closing the device under it has to wait for
// it, so a run that outlives its grace has to be let go another way.
TEST(HostileInputs, ARunWaitingForDsrOnTheUsbLinkEndsOnSigtermWithinItsBound) {
  AppSandbox sandbox;
  const auto modem = sandbox.root().Write("modem.lines", "DSR=0\n");
  sandbox.Set("FTSTANDIN_DEVICES", "TRIVOK01|USB <-> Serial");
  sandbox.Set("FTSTANDIN_LINE_TIME", "1");
  sandbox.Set("FTSTANDIN_MODEM", modem.string());
  sandbox.WriteComputerIni("[ConnectHW]\r\nUSB=1\r\nBaudRate=3\r\nHwTimeOut=65535\r\n");
  ExpectARunWaitingForDsrToEndOnSigterm(sandbox, [&] {
    return !testsupport::Contains(testsupport::ReadBytes(sandbox.StandinWritten()), {'A', 'V', 'R', '0', '1'});
  });
}

TEST(HostileInputs, AComputerIniOfFiftyMegabytesOfEmptyLines) {
  AppSandbox sandbox;
  LinkEveryPortNowhere(sandbox);
  testsupport::UseStandinAdapter(sandbox);
  sandbox.WriteComputerIni(std::string(50 * 1024 * 1024, '\n') + "[ConnectHW]\r\nUSB=1\r\nBaudRate=3\r\n");
  const auto program = sandbox.root().Write("program.bin", std::string(100, '\x33'));
  AppProcess app(sandbox, {program.string()});
  // The settings are read, the link opened and the program sent (how soon
  // is a figure of the machine; only a start that hangs takes this long).
  EXPECT_TRUE(WaitFor([&] { return testsupport::ReadBytes(sandbox.StandinWritten()).size() >= 100 + 23; }, 150s));
  ExpectBoundedEnd(app, "50 MB of empty lines");
  EXPECT_TRUE(sandbox.Messages().empty());
}

// Another user made the folder in the temporary folder first (open to all)
// and answers there like a running instance.
TEST(HostileInputs, ASingleInstanceFolderHeldByAnotherUser) {
  if (!testsupport::CanRunAsNobody()) GTEST_SKIP() << "needs root and setpriv to act as another user";
  AppSandbox sandbox;
  testsupport::UseStandinAdapter(sandbox);
  std::filesystem::permissions(
      sandbox.root().path(),
      std::filesystem::perms::owner_all | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
      std::filesystem::perm_options::replace);
  const auto temporary = sandbox.root() / "tmp";
  std::filesystem::create_directory(temporary);
  std::filesystem::permissions(temporary, std::filesystem::perms::all | std::filesystem::perms::sticky_bit,
                               std::filesystem::perm_options::replace);
  sandbox.Unset("XDG_RUNTIME_DIR");
  sandbox.Set("TMPDIR", temporary.string());
  const auto held = temporary / ("quillmote-" + std::to_string(getuid()));
  const auto log = held / "log";
  auto squatter = testsupport::StartAsNobody({std::getenv("QUILL_INSTANCE_SQUATTER"), (held / "TSendForm1").string(),
                                              log.string(), (held / "ready").string(), "120"},
                                             testsupport::EnvironmentWithout({}));
  ASSERT_TRUE(testsupport::WaitForFile(held / "ready", 10s, squatter.get()));

  // The start runs on its own and sends its file itself; the other user is
  // told nothing, not even a connection.
  const auto bin = sandbox.root().Write("first.bin", std::string(50, '\x33'));
  AppProcess first(sandbox, {bin.string()});
  EXPECT_TRUE(WaitFor([&] { return testsupport::ReadBytes(sandbox.StandinWritten()).size() >= 50 + 23; }, 20s));
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(testsupport::ReadFileBytes(log), "");
  // Its progress window closes a second after the run; a file handed over
  // before would not be sent.
  EXPECT_TRUE(WaitFor([&] { return !sandbox.Progress().empty() && sandbox.Progress().back().rfind("closed ", 0) == 0; },
                      testsupport::kHangBound));

  // The user's own instance serves from the user's cache folder: a second
  // start hands its file over there.
  EXPECT_TRUE(
      WaitFor([&] { return std::filesystem::exists(sandbox.root() / "home/.cache/quillmote/TSendForm1"); }, 10s));
  ExpectAHandOverIsSent(sandbox);
  EXPECT_EQ(testsupport::ReadFileBytes(log), "");
  ExpectBoundedEnd(first, "held folder");
}

// A program of the same user floods the running instance with connections:
// it takes no more than it can spare, rests instead of spinning, and serves
// the next start once the flood is gone.
TEST(HostileInputs, ARunningInstanceOutOfDescriptors) {
  AppSandbox sandbox;
  testsupport::UseStandinAdapter(sandbox);
  const auto app = testsupport::StartWithLimit(sandbox, {}, RLIMIT_NOFILE, 96);
  ASSERT_TRUE(WaitFor([&] { return testsupport::InstanceListening(sandbox); }, 15s));
  std::vector<int> flood;
  for (int i = 0; i < 300; ++i) {
    const int fd = testsupport::ConnectWithoutWaiting(sandbox.root() / "runtime" / "TSendForm1");
    if (fd >= 0) flood.push_back(fd);
  }
  std::this_thread::sleep_for(1s);  // it takes what it will of them
  const double before = testsupport::CpuSeconds(app->Pid());
  std::this_thread::sleep_for(2s);
  EXPECT_LT(testsupport::CpuSeconds(app->Pid()) - before, 0.5) << "the instance spins";
  for (int fd : flood) close(fd);

  ExpectAHandOverIsSent(sandbox);
  ExpectBoundedEnd(*app, "descriptors used up");
}

// A computer INI file with a line of 50 MB, before the settings or as the
// value of SleepTime, bare or in quotes: the line is held only to the INI
// line bound, so the program starts and sends its file with the memory a
// small file takes, and the tidy at its end writes the line as a reader
// gives it: its key and its value cut to 2047 bytes.
TEST(HostileInputs, AComputerIniWithALineOfFiftyMegabytes) {
#ifdef QUILL_ASAN
  constexpr long kBoundKb = 80 * 1024;  // the sanitizers take about 48 MB of their own
#else
  constexpr long kBoundKb = 40 * 1024;
#endif
  const std::string huge(50 * 1024 * 1024, '7');
  const std::string settings = "[ConnectHW]\r\nUSB=1\r\nBaudRate=3\r\n";
  const std::string cut = huge.substr(0, 2047);
  const struct {
    const char* what;
    std::string ini;
    std::string tidied;  // the line after the exit's tidy
  } cases[] = {
      {"a line before the settings", "x=" + huge + "\r\n" + settings, "x=" + cut},
      {"the SleepTime value", settings + "SleepTime=" + huge + "\r\n", "SleepTime=" + cut},
      {"the SleepTime value in quotes", settings + "SleepTime=\"" + huge + "\"\r\n", "SleepTime=\"" + cut + "\""},
  };
  for (const auto& c : cases) {
    AppSandbox sandbox;
    LinkEveryPortNowhere(sandbox);
    testsupport::UseStandinAdapter(sandbox);
    sandbox.WriteComputerIni(c.ini);
    const auto program = sandbox.root().Write("program.bin", std::string(100, '\x33'));
    AppProcess app(sandbox, {program.string()});
    EXPECT_TRUE(WaitFor([&] { return testsupport::ReadBytes(sandbox.StandinWritten()).size() >= 100 + 23; }, 60s))
        << c.what;
    EXPECT_LT(testsupport::PeakMemoryKb(app.Pid()), kBoundKb) << c.what;
    ASSERT_TRUE(app.Signal(SIGTERM));
    EXPECT_EQ(app.WaitForExit(kEndBound), 0) << c.what;
    EXPECT_TRUE(sandbox.Messages().empty()) << c.what;
    const auto lines = testsupport::LinesOf(sandbox.ComputerIni());
    EXPECT_LT(std::filesystem::file_size(sandbox.ComputerIni()), 4096u) << c.what;
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.tidied + "\r"), lines.end()) << c.what;  // (CR of its line end)
  }
}

// A limit on the size of the files the program may write (a quota, a
// ulimit) that its exit's tidy passes: the write fails like one on a full
// disk, and the program ends normally, the file as it was and nothing left
// beside it, instead of being killed by SIGXFSZ halfway through.
TEST(HostileInputs, AFileSizeLimitThatTheExitsTidyPasses) {
  AppSandbox sandbox;
  LinkEveryPortNowhere(sandbox);
  testsupport::UseStandinAdapter(sandbox);
  std::string ini = "[ConnectHW]\nUSB=1\nBaudRate=3\n\n\n";
  while (ini.size() < 256 * 1024) ini += "; a comment line that the tidy rewrites with CR LF\n";
  sandbox.WriteComputerIni(ini);
  const auto program = sandbox.root().Write("program.bin", std::string(100, '\x33'));
  const auto app = testsupport::StartWithLimit(sandbox, {program.string()}, RLIMIT_FSIZE, 64 * 1024);
  EXPECT_TRUE(WaitFor([&] { return testsupport::ReadBytes(sandbox.StandinWritten()).size() >= 100 + 23; }, 60s));
  ASSERT_TRUE(app->Signal(SIGTERM));
  EXPECT_EQ(app->WaitForExit(kEndBound), 0) << "128 + 25 is SIGXFSZ";
  EXPECT_TRUE(testsupport::SameBytes(testsupport::ReadFileBytes(sandbox.ComputerIni()), ini));
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(sandbox.ComputerIni().parent_path())) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{sandbox.ComputerIni().filename().string()});
}

}  // namespace
