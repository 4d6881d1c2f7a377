// A stand-in for FTDI's D2XX library: the 21 entry points the USB link looks
// up, over a scripted fake device. Configured by environment variables when
// it loads and by the FTStandin_* control calls; see README.md.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "d2xx_standin_control.h"
#include "links/d2xx_api.h"

using namespace links::d2xx;

// Gives the entry points C linkage and default visibility, so the library exports them under their
// plain names whatever visibility the build uses by default.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;

// One scripted device. `open` marks whether a handle names it now, and a second open fails with
// FT_DEVICE_NOT_OPENED.
struct Device {
  std::string serialNumber;
  std::string description;
  bool open = false;
};

struct Failure {
  std::string call;
  unsigned callsLeft;  // 1 = the next call; 0 = every call
  FT_STATUS status;
};

// Baud rate, word length, parity and stop bits set the character time, and flow and the write
// time-out steer FT_Write. The read time-out, DTR and RTS are only recorded.
struct Line {
  ULONG baudRate = 9600;
  UCHAR wordLength = 8;
  UCHAR stopBits = 0;  // 0 one, 2 two
  UCHAR parity = 0;
  USHORT flow = FT_FLOW_NONE;
  ULONG readTimeoutMs = 0;
  ULONG writeTimeoutMs = 0;
  bool dtr = false;
  bool rts = false;
};

// The in-memory log keeps the latest calls only, so that a long run (the
// receive poll asks for the queue 20 times a second) does not grow it
// without end; the log file keeps them all.
constexpr std::size_t kLogLines = 20000;

// The library's one shared state. Every field is read and changed only with `lock` held. FT_Write
// releases the lock while it waits for DSR and while it sleeps out the line time.
struct State {
  std::mutex lock;
  std::vector<Device> devices;
  std::vector<Failure> failures;
  std::deque<std::string> log;  // the latest kLogLines lines
  std::vector<std::uint8_t> written;
  std::deque<std::uint8_t> received;
  Line line;
  ULONG modemStatus = FT_MODEM_STATUS_CTS | FT_MODEM_STATUS_DSR;
  bool lineTiming = false;
  unsigned txBufferBytes = 0;
  Clock::time_point lineFreeAt{};
  std::string logFile;      // FTSTANDIN_LOG
  std::string writtenFile;  // FTSTANDIN_WRITTEN
  std::string modemFile;    // FTSTANDIN_MODEM
};

// A function-local static is built on first use, so ReadEnvironment, which runs at load, finds it
// constructed.
State& Shared() {
  static State state;
  return state;
}

// Steady-clock times are CLOCK_MONOTONIC nanoseconds, as other tools log them.
std::int64_t Ns(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

std::int64_t NowNs() { return Ns(Clock::now()); }

// Handles are the device's position plus one, so that 0 is never valid.
FT_HANDLE HandleOf(std::size_t index) { return reinterpret_cast<FT_HANDLE>(static_cast<std::uintptr_t>(index + 1)); }

// Reverses HandleOf, so h1 names device 0. A null handle, a handle past the list or a closed
// device gives nullptr, which Call reports as FT_INVALID_HANDLE.
Device* OpenDevice(State& state, FT_HANDLE handle) {
  const auto index = reinterpret_cast<std::uintptr_t>(handle);
  if (index == 0 || index > state.devices.size()) return nullptr;
  Device& device = state.devices[index - 1];
  return device.open ? &device : nullptr;
}

std::string HandleText(FT_HANDLE handle) {
  if (handle == nullptr) return "0";
  return "h" + std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

// Opens, appends and closes on each call, so a record is in the file when the call returns. An
// empty name, or a file that cannot be opened, writes nothing.
void AppendToFile(const std::string& file, const void* data, std::size_t size) {
  if (file.empty()) return;
  if (std::FILE* out = std::fopen(file.c_str(), "ab")) {
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
}

// The memory copy has no stamp. The file line starts with the current nanoseconds and a space, the
// form DecodeStandinLog strips. Past kLogLines the oldest memory line is dropped.
void Log(State& state, const std::string& line) {
  state.log.push_back(line + "\n");
  if (state.log.size() > kLogLines) state.log.pop_front();
  const std::string stamped = std::to_string(NowNs()) + " " + line + "\n";
  AppendToFile(state.logFile, stamped.data(), stamped.size());
}

// Whether this call of `call` was scripted to fail, and with which status.
bool InjectedFailure(State& state, const char* call, FT_STATUS& status) {
  // Entries for `call` are tried in order until one fires. An entry with callsLeft 0 fails every
  // call and stays. Any other entry is counted down on each call, and the call that brings it to 0
  // fails and removes it, so 3 lets two calls pass and fails the third.
  for (auto it = state.failures.begin(); it != state.failures.end(); ++it) {
    if (it->call != call) continue;
    if (it->callsLeft == 0) {
      status = it->status;
      return true;
    }
    if (--it->callsLeft == 0) {
      status = it->status;
      state.failures.erase(it);
      return true;
    }
  }
  return false;
}

// The DSR and CTS lines from the modem file ("DSR=0 CTS=1"), when one is set.
ULONG ModemStatusNow(State& state) {
  // With FTSTANDIN_MODEM set, the file is read afresh on every call and overrides
  // FTStandin_SetModemStatus. Both lines start set and only "DSR=0" or "CTS=0" clears one, so
  // "DSR=0 CTS=1" gives CTS alone and a missing file gives both.
  if (state.modemFile.empty()) return state.modemStatus;
  std::ifstream in(state.modemFile);
  std::string word;
  ULONG status = FT_MODEM_STATUS_CTS | FT_MODEM_STATUS_DSR;
  while (in >> word) {
    if (word == "DSR=0") status &= ~FT_MODEM_STATUS_DSR;
    if (word == "CTS=0") status &= ~FT_MODEM_STATUS_CTS;
  }
  return status;
}

std::int64_t CharacterNs(const Line& line) {
  if (line.baudRate == 0) return 0;
  // Counts a start bit, the data bits, a parity bit unless parity is 0, and two stop bits only for
  // the value 2. At 9600 baud 8N1 that is 10 bits, 10 × 10^9 / 9600 = 1041666 ns.
  const int bits = 1 + line.wordLength + (line.parity != 0 ? 1 : 0) + (line.stopBits == 2 ? 2 : 1);
  return static_cast<std::int64_t>(bits) * 1'000'000'000LL / line.baudRate;
}

// Runs one entry: the handle check, an injected failure, then `body` with the
// lock held; logs "name(arguments) = status" plus what body added.
template <typename Body>
FT_STATUS Call(const char* name, const std::string& arguments, FT_HANDLE handle, bool needsHandle, Body body) {
  // The lock is held from here through the log line, so calls from several threads run one at a
  // time. A scripted failure is checked before the handle, so it fires even on a bad handle and
  // has no effect.
  State& state = Shared();
  std::lock_guard lock(state.lock);
  FT_STATUS status = FT_OK;
  std::string extra;
  if (InjectedFailure(state, name, status)) {
    // scripted failure: no effect
  } else if (needsHandle && OpenDevice(state, handle) == nullptr) {
    status = FT_INVALID_HANDLE;
  } else {
    status = body(state, extra);
  }
  // Every call is logged, failed ones included, as "name(arguments) = status" plus body's extra,
  // the form DecodeStandinLog reads.
  Log(state, std::string(name) + "(" + arguments + ") = " + std::to_string(status) + extra);
  return status;
}

FT_STATUS Simple(const char* name, FT_HANDLE handle, const std::string& more = "") {
  return Call(name, HandleText(handle) + more, handle, true, [](State&, std::string&) { return FT_OK; });
}

// Flags other than open-by-serial-number and open-by-description skip every device and give
// FT_DEVICE_NOT_FOUND. The first matching device decides, so if it is open the call fails even
// when a later device would match.
FT_STATUS OpenMatching(void* argument, DWORD flags, FT_HANDLE* handle) {
  const std::string wanted = argument != nullptr ? static_cast<const char*>(argument) : "";
  return Call("FT_OpenEx", "\"" + wanted + "\", " + std::to_string(flags), nullptr, false,
              [&](State& state, std::string& extra) {
                for (std::size_t index = 0; index < state.devices.size(); ++index) {
                  Device& device = state.devices[index];
                  const std::string& name =
                      flags == FT_OPEN_BY_SERIAL_NUMBER ? device.serialNumber : device.description;
                  if ((flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_DESCRIPTION) || name != wanted) {
                    continue;
                  }
                  if (device.open) return FT_DEVICE_NOT_OPENED;
                  device.open = true;
                  *handle = HandleOf(index);
                  extra = " handle=" + HandleText(*handle);
                  return FT_OK;
                }
                return FT_DEVICE_NOT_FOUND;
              });
}

// How a write goes with line timing: how many bytes it takes, and until when
// it blocks. Without DSR under the DTR/DSR handshake nothing goes out.
struct Schedule {
  // `count` falls below what was asked when the time-out cuts the write; FT_Write sleeps until
  // `returnAt` before returning.
  DWORD count;
  Clock::time_point returnAt;
  Clock::time_point lineStart{};  // with line timing: when the bytes take the line
  Clock::time_point lineEnd{};
};


// The bytes must have entered the chip by `deadline`, the write's time-out.
Schedule PlanWrite(State& state, DWORD count, Clock::time_point deadline) {
  // Bytes queue behind those still on the line, and the call returns once all but txBufferBytes
  // characters are sent. Example: 1 ms characters, no buffer, a free line, 10 bytes and a 5 ms
  // deadline. Finish is 10 ms away, so fits = 5: five bytes are taken and the call returns at the
  // deadline. A time-out of 0 takes every byte. When the line is busy past the deadline, fits is
  // below 0 and no byte is taken.
  const auto now = Clock::now();
  if (!state.lineTiming) return {count, now};
  const auto character = std::chrono::nanoseconds(CharacterNs(state.line));
  const auto start = std::max(now, state.lineFreeAt);
  const auto buffered = character * state.txBufferBytes;
  const auto finish = start + character * count;
  if (finish - buffered <= deadline || state.line.writeTimeoutMs == 0) {
    state.lineFreeAt = finish;
    return {count, std::max(now, finish - buffered), start, finish};
  }
  const auto fits = (deadline + buffered - start) / character;
  const auto taken = static_cast<DWORD>(std::clamp<std::int64_t>(fits, 0, count));
  state.lineFreeAt = start + character * taken;
  return {taken, deadline, start, state.lineFreeAt};
}

// When a write that starts now has to be done: one time-out for the wait for
// DSR and the bytes together.
Clock::time_point WriteDeadline() {
  // A time-out of 0 puts the deadline at now. A missing DSR then gives up at once, while PlanWrite
  // sets no limit.
  State& state = Shared();
  std::lock_guard lock(state.lock);
  return Clock::now() + std::chrono::milliseconds(state.line.writeTimeoutMs);
}

// Waits (unlocked) for DSR under the DTR/DSR handshake, up to `deadline`;
// false when it did not come.
bool WaitForDsr(Clock::time_point deadline) {
  // Polls every 5 ms, or less near the deadline, taking the lock only to look, so
  // FTStandin_SetModemStatus or the modem file can raise DSR meanwhile. Without DTR/DSR flow
  // control it returns true at once.
  State& state = Shared();
  for (;;) {
    {
      std::lock_guard lock(state.lock);
      if (state.line.flow != FT_FLOW_DTR_DSR || (ModemStatusNow(state) & FT_MODEM_STATUS_DSR) != 0) return true;
    }
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(5), deadline - now));
  }
}

// Empty text gives no parts, and a trailing separator gives no empty last part: "a;b;" gives {"a",
// "b"}.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

// Settings from the environment, read when the library loads.
__attribute__((constructor)) void ReadEnvironment() {
  // FTSTANDIN_DEVICES holds "serial|description" entries split by ';'. FTSTANDIN_FAIL holds
  // "call:n:status" entries split by ','; other shapes are ignored, and an unparsable count reads
  // as 0, failing every call. Line timing needs exactly "1", and FTSTANDIN_RX's bytes are queued
  // for reading.
  State& state = Shared();
  auto text = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  };
  state.logFile = text("FTSTANDIN_LOG");
  state.writtenFile = text("FTSTANDIN_WRITTEN");
  state.modemFile = text("FTSTANDIN_MODEM");
  for (const auto& entry : Split(text("FTSTANDIN_DEVICES"), ';')) {
    const auto fields = Split(entry, '|');
    if (!fields.empty()) state.devices.push_back({fields[0], fields.size() > 1 ? fields[1] : ""});
  }
  for (const auto& entry : Split(text("FTSTANDIN_FAIL"), ',')) {
    const auto fields = Split(entry, ':');
    if (fields.size() == 3) {
      state.failures.push_back({fields[0], static_cast<unsigned>(std::strtoul(fields[1].c_str(), nullptr, 10)),
                                static_cast<FT_STATUS>(std::strtoul(fields[2].c_str(), nullptr, 10))});
    }
  }
  state.lineTiming = text("FTSTANDIN_LINE_TIME") == "1";
  state.txBufferBytes = static_cast<unsigned>(std::strtoul(text("FTSTANDIN_TX_BUFFER").c_str(), nullptr, 10));
  if (const auto rxFile = text("FTSTANDIN_RX"); !rxFile.empty()) {
    std::ifstream in(rxFile, std::ios::binary);
    state.received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
}

}  // namespace

// ---- The D2XX entry points ----

STANDIN_EXPORT FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle) {
  // Opens by position in the device list; the handle is the position plus one.
  return Call("FT_Open", std::to_string(deviceNumber), nullptr, false, [&](State& state, std::string& extra) {
    if (deviceNumber < 0 || static_cast<std::size_t>(deviceNumber) >= state.devices.size()) {
      return FT_DEVICE_NOT_FOUND;
    }
    Device& device = state.devices[static_cast<std::size_t>(deviceNumber)];
    if (device.open) return FT_DEVICE_NOT_OPENED;
    device.open = true;
    *handle = HandleOf(static_cast<std::size_t>(deviceNumber));
    extra = " handle=" + HandleText(*handle);
    return FT_OK;
  });
}

STANDIN_EXPORT FT_STATUS FT_OpenEx(void* argument, DWORD flags, FT_HANDLE* handle) {
  return OpenMatching(argument, flags, handle);
}

STANDIN_EXPORT FT_STATUS FT_Close(FT_HANDLE handle) {
  return Call("FT_Close", HandleText(handle), handle, true, [&](State& state, std::string&) {
    // Call has already checked the handle under the same lock, so OpenDevice is not null here.
    OpenDevice(state, handle)->open = false;
    return FT_OK;
  });
}

STANDIN_EXPORT FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* got) {
  const auto status =
      Call("FT_Read", HandleText(handle) + ", " + std::to_string(count), handle, true, [&](State& state, std::string& extra) {
        // Returns at once with up to `count` queued bytes, oldest first. With none queued it
        // succeeds with got=0, and no read time-out is waited out.
        const auto taken = static_cast<DWORD>(std::min<std::size_t>(count, state.received.size()));
        std::copy_n(state.received.begin(), taken, static_cast<std::uint8_t*>(buffer));
        state.received.erase(state.received.begin(), state.received.begin() + taken);
        *got = taken;
        extra = " got=" + std::to_string(taken);
        return FT_OK;
      });
  return status;
}

STANDIN_EXPORT FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD count, DWORD* written) {
  // The deadline and the wait for DSR come before Call takes the lock, so a long wait blocks no
  // other call. Without DSR the write succeeds with 0 bytes taken. If Call fails, schedule keeps 0
  // bytes and the current time, so FT_Write does not sleep.
  const auto deadline = WriteDeadline();
  const bool dsr = WaitForDsr(deadline);
  Schedule schedule{0, Clock::now()};
  const auto status =
      Call("FT_Write", HandleText(handle) + ", " + std::to_string(count), handle, true, [&](State& state, std::string& extra) {
        schedule = dsr ? PlanWrite(state, count, deadline) : Schedule{0, Clock::now()};
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        // Only the bytes taken are kept and appended to FTSTANDIN_WRITTEN, in call order;
        // DecodeStandinLog pairs them with the writes by that order and the logged count.
        state.written.insert(state.written.end(), bytes, bytes + schedule.count);
        AppendToFile(state.writtenFile, bytes, schedule.count);
        *written = schedule.count;
        extra = " written=" + std::to_string(schedule.count);
        if (state.lineTiming && schedule.count > 0) {
          // Logged as "line=<start ns>-<end ns>", and only with line timing on and bytes taken.
          extra += " line=" + std::to_string(Ns(schedule.lineStart)) + "-" + std::to_string(Ns(schedule.lineEnd));
        }
        return FT_OK;
      });
  // Sleeps outside the lock, so other calls go on while this one blocks.
  std::this_thread::sleep_until(schedule.returnAt);
  return status;
}

STANDIN_EXPORT FT_STATUS FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate) {
  return Call("FT_SetBaudRate", HandleText(handle) + ", " + std::to_string(baudRate), handle, true,
              [&](State& state, std::string&) {
                state.line.baudRate = baudRate;
                return FT_OK;
              });
}

STANDIN_EXPORT FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits, UCHAR parity) {
  return Call("FT_SetDataCharacteristics",
              HandleText(handle) + ", " + std::to_string(wordLength) + ", " + std::to_string(stopBits) + ", " +
                  std::to_string(parity),
              handle, true, [&](State& state, std::string&) {
                state.line.wordLength = wordLength;
                state.line.stopBits = stopBits;
                state.line.parity = parity;
                return FT_OK;
              });
}

STANDIN_EXPORT FT_STATUS FT_SetFlowControl(FT_HANDLE handle, USHORT flow, UCHAR xon, UCHAR xoff) {
  return Call("FT_SetFlowControl", HandleText(handle) + ", " + Hex(flow, 4) + ", " + Hex(xon, 2) + ", " + Hex(xoff, 2),
              handle, true, [&](State& state, std::string&) {
                // Only FT_FLOW_DTR_DSR has an effect: FT_Write then waits for DSR.
                state.line.flow = flow;
                return FT_OK;
              });
}

STANDIN_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout) {
  return Call("FT_SetTimeouts",
              HandleText(handle) + ", " + std::to_string(readTimeout) + ", " + std::to_string(writeTimeout), handle,
              true, [&](State& state, std::string&) {
                state.line.readTimeoutMs = readTimeout;
                state.line.writeTimeoutMs = writeTimeout;
                return FT_OK;
              });
}

// Logs only; settings and queues stay as they were.
STANDIN_EXPORT FT_STATUS FT_ResetDevice(FT_HANDLE handle) { return Simple("FT_ResetDevice", handle); }

#ifndef FTSTANDIN_WITHOUT_FT_SetDtr
// Defining FTSTANDIN_WITHOUT_FT_SetDtr leaves this export out, along with the type checks at the
// end.
STANDIN_EXPORT FT_STATUS FT_SetDtr(FT_HANDLE handle) {
  return Call("FT_SetDtr", HandleText(handle), handle, true, [](State& state, std::string&) {
    state.line.dtr = true;
    return FT_OK;
  });
}
#endif

STANDIN_EXPORT FT_STATUS FT_ClrDtr(FT_HANDLE handle) {
  return Call("FT_ClrDtr", HandleText(handle), handle, true, [](State& state, std::string&) {
    state.line.dtr = false;
    return FT_OK;
  });
}

STANDIN_EXPORT FT_STATUS FT_SetRts(FT_HANDLE handle) {
  return Call("FT_SetRts", HandleText(handle), handle, true, [](State& state, std::string&) {
    state.line.rts = true;
    return FT_OK;
  });
}

STANDIN_EXPORT FT_STATUS FT_ClrRts(FT_HANDLE handle) {
  return Call("FT_ClrRts", HandleText(handle), handle, true, [](State& state, std::string&) {
    state.line.rts = false;
    return FT_OK;
  });
}

STANDIN_EXPORT FT_STATUS FT_GetModemStatus(FT_HANDLE handle, ULONG* status) {
  return Call("FT_GetModemStatus", HandleText(handle), handle, true, [&](State& state, std::string& extra) {
    *status = ModemStatusNow(state);
    extra = " status=" + Hex(*status, 2);
    return FT_OK;
  });
}

STANDIN_EXPORT FT_STATUS FT_SetChars(FT_HANDLE handle, UCHAR event, UCHAR eventOn, UCHAR error, UCHAR errorOn) {
  return Simple("FT_SetChars", handle,
                ", " + Hex(event, 2) + ", " + std::to_string(eventOn) + ", " + Hex(error, 2) + ", " +
                    std::to_string(errorOn));
}

STANDIN_EXPORT FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask) {
  return Call("FT_Purge", HandleText(handle) + ", " + std::to_string(mask), handle, true,
              [&](State& state, std::string&) {
                if (mask & FT_PURGE_RX) state.received.clear();
                // A receive purge drops every queued byte. A transmit purge pulls lineFreeAt back
                // to now, so the next write starts at once, while bytes already taken keep their
                // logged line times.
                if (mask & FT_PURGE_TX) state.lineFreeAt = std::min(state.lineFreeAt, Clock::now());
                return FT_OK;
              });
}

STANDIN_EXPORT FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* queued) {
  return Call("FT_GetQueueStatus", HandleText(handle), handle, true, [&](State& state, std::string& extra) {
    *queued = static_cast<DWORD>(state.received.size());
    extra = " queued=" + std::to_string(*queued);
    return FT_OK;
  });
}

// Both write the number of devices to their first argument when asked for
// the number only (flag 0x80000000), the one listing this stand-in knows.
STANDIN_EXPORT FT_STATUS FT_ListDevices(void* first, void* second, DWORD flags) {
  (void)second;
  return Call("FT_ListDevices", Hex(flags, 8), nullptr, false, [&](State& state, std::string&) {
    // Only the count query is served. Without flag 0x80000000, or with a null first argument, the
    // call fails with FT_INVALID_HANDLE.
    if ((flags & 0x80000000u) == 0 || first == nullptr) return FT_INVALID_HANDLE;
    *static_cast<DWORD*>(first) = static_cast<DWORD>(state.devices.size());
    return FT_OK;
  });
}

STANDIN_EXPORT FT_STATUS FT_GetNumDevices(void* first, void* second, DWORD flags) {
  (void)second;
  return Call("FT_GetNumDevices", Hex(flags, 8), nullptr, false, [&](State& state, std::string&) {
    if (first == nullptr) return FT_INVALID_HANDLE;
    *static_cast<DWORD*>(first) = static_cast<DWORD>(state.devices.size());
    return FT_OK;
  });
}

STANDIN_EXPORT FT_STATUS FT_SetEventNotification(FT_HANDLE handle, DWORD mask, void* parameter) {
  (void)parameter;
  return Simple("FT_SetEventNotification", handle, ", " + Hex(mask, 8));
}

// ---- Control ----

STANDIN_EXPORT void FTStandin_Reset(void) {
  // Clearing devices makes earlier handles invalid. The file names from the environment stay, so
  // an FTSTANDIN_MODEM file still overrides the modem status and the log file keeps growing.
  State& state = Shared();
  std::lock_guard lock(state.lock);
  state.devices.clear();
  state.failures.clear();
  state.log.clear();
  state.written.clear();
  state.received.clear();
  state.line = Line{};
  state.modemStatus = FT_MODEM_STATUS_CTS | FT_MODEM_STATUS_DSR;
  state.lineTiming = false;
  state.txBufferBytes = 0;
  state.lineFreeAt = {};
}

STANDIN_EXPORT void FTStandin_AddDevice(const char* serialNumber, const char* description) {
  State& state = Shared();
  std::lock_guard lock(state.lock);
  // The new device's handle is its position plus one.
  state.devices.push_back({serialNumber != nullptr ? serialNumber : "", description != nullptr ? description : ""});
}

STANDIN_EXPORT void FTStandin_QueueRx(const unsigned char* bytes, size_t count) {
  State& state = Shared();
  std::lock_guard lock(state.lock);
  state.received.insert(state.received.end(), bytes, bytes + count);
}

STANDIN_EXPORT void FTStandin_FailCall(const char* name, unsigned nth, unsigned status) {
  State& state = Shared();
  std::lock_guard lock(state.lock);
  // `nth` follows the Failure rule: 0 fails every call, and n fails the nth.
  state.failures.push_back({name, nth, status});
}

STANDIN_EXPORT void FTStandin_SetLineTiming(int on, unsigned txBufferBytes) {
  State& state = Shared();
  std::lock_guard lock(state.lock);
  // Leaves lineFreeAt as it is, so a write already on the line still holds it.
  state.lineTiming = on != 0;
  state.txBufferBytes = txBufferBytes;
}

STANDIN_EXPORT void FTStandin_SetModemStatus(unsigned status) {
  State& state = Shared();
  std::lock_guard lock(state.lock);
  // Has no effect while an FTSTANDIN_MODEM file is set.
  state.modemStatus = status;
}

STANDIN_EXPORT size_t FTStandin_Log(char* buffer, size_t capacity) {
  State& state = Shared();
  std::lock_guard lock(state.lock);
  std::size_t length = 0;
  // Copies as much as fits, with no NUL, and returns the full length, so a null buffer asks for
  // the size. Two 10-byte lines into 15 bytes copy 15 and return 20.
  for (const auto& line : state.log) {
    if (buffer != nullptr && length < capacity) {
      std::memcpy(buffer + length, line.data(), std::min(capacity - length, line.size()));
    }
    length += line.size();
  }
  return length;
}

STANDIN_EXPORT size_t FTStandin_Written(unsigned char* buffer, size_t capacity) {
  State& state = Shared();
  std::lock_guard lock(state.lock);
  // Cut to `capacity` like FTStandin_Log; the full size is returned.
  if (buffer != nullptr) std::memcpy(buffer, state.written.data(), std::min(capacity, state.written.size()));
  return state.written.size();
}

// The exports match the types the USB link calls them through.
#ifndef FTSTANDIN_WITHOUT_FT_SetDtr
#define STANDIN_SAME_TYPE(name, parameters) static_assert(std::is_same_v<decltype(&name), name##_t*>);
// For each listed entry point, a static_assert checks that this export's type is exactly the link
// header's name_t pointer, so a signature mismatch fails the build.
QUILL_D2XX_ENTRY_POINTS(STANDIN_SAME_TYPE)
#undef STANDIN_SAME_TYPE
#endif
