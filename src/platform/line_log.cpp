/*
 * Reads the file name from the environment once; each Append then opens the file, adds one line
 * and closes it.
 */
#include "platform/line_log.h"

#include <cstdlib>
#include <fstream>

namespace platform {

LineLog::LineLog(const char* variable) {
  if (const char* file = std::getenv(variable); file != nullptr) file_ = file;
}

void LineLog::Append(const std::string& line) const {
  if (Enabled()) std::ofstream(file_, std::ios::app) << line << '\n';
}

}  // namespace platform
