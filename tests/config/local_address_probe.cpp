// Prints what this computer's address routines say, for tests that run it in
// a network namespace of their own: "<GetLocalIPText>|<HostNameOfAddr(arg)>".
#include <arpa/inet.h>

#include <iostream>

#include "config/local_address.h"

int main(int argc, char** argv) {
  in_addr address{};
  if (argc > 1) inet_pton(AF_INET, argv[1], &address);
  std::cout << config::GetLocalIPText() << '|' << (argc > 1 ? config::HostNameOfAddr(address.s_addr) : "") << '\n';
  return 0;
}
