#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"

namespace testsupport {

// Scripts the D2XX stand-in (tools/d2xx-standin) that the USB link loads.
// Loads the library by the bare name the link uses, so both share one fake
// device, and keeps it loaded so that the script outlives each link.
class D2xxStandin {
 public:
  D2xxStandin();

  // The library found is the stand-in (it has the control entry points).
  bool IsStandin() const { return reset_ != nullptr; }

  void Reset() const;
  void AddDevice(const std::string& serialNumber, const std::string& description) const;
  void QueueRx(const std::vector<std::uint8_t>& bytes) const;
  void FailCall(const std::string& name, unsigned nth, unsigned status) const;
  void SetLineTiming(bool on, unsigned txBufferBytes) const;
  void SetModemStatus(unsigned status) const;
  // The call log, one entry per call ("FT_Purge(h1, 1) = 0"), of the latest
  // 20,000 calls.
  std::vector<std::string> Log() const;
  // The log without the queue queries that every open test makes.
  std::vector<std::string> Calls() const;
  std::vector<std::uint8_t> Written() const;

 private:
  platform::DynamicLibrary library_;
  void (*reset_)() = nullptr;
  void (*addDevice_)(const char*, const char*) = nullptr;
  void (*queueRx_)(const unsigned char*, std::size_t) = nullptr;
  void (*failCall_)(const char*, unsigned, unsigned) = nullptr;
  void (*setLineTiming_)(int, unsigned) = nullptr;
  void (*setModemStatus_)(unsigned) = nullptr;
  std::size_t (*log_)(char*, std::size_t) = nullptr;
  std::size_t (*written_)(unsigned char*, std::size_t) = nullptr;
};

}  // namespace testsupport
