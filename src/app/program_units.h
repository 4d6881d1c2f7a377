#pragma once

namespace app {

// The modules' start-up steps, in module order, before the first window;
// their shut-down steps in reverse order when the object goes, after the
// event loop has ended.
class ProgramUnits {
 public:
  ProgramUnits();
  ~ProgramUnits();
  ProgramUnits(const ProgramUnits&) = delete;
  ProgramUnits& operator=(const ProgramUnits&) = delete;
};

}  // namespace app
