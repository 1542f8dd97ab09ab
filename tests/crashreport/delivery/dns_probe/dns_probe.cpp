// Asks the system's resolver setting for the DNS servers and the mail
// exchanger of the address given as argument, and prints both:
// "server <address>:<port>" lines, then "mail host <name>".
#include <winsock2.h>
#include <windows.h>

#include <string>

#include "delivery/vedNetwork.h"

int main(int argc, char** argv) {
  using namespace crashreport;
  std::string out;
  for (const TDnsServer& server : DnsServers()) out += "server " + server.host + ":" + std::to_string(server.port) + "\n";
  out += "mail host " + FindMailHost(argc > 1 ? argv[1] : "") + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  return 0;
}
