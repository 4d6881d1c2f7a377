// Prints what the system information routines say, for tests that run it in
// namespaces of their own: "<ComputerName>|<IsNetworkPresent as 0 or 1>".
#include <iostream>

#include "platform/system_info.h"

int main() {
  std::cout << platform::ComputerName() << '|' << (platform::IsNetworkPresent() ? 1 : 0) << '\n';
  return 0;
}
