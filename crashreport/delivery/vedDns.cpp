// The own resolver of the SMTP client: MX and NS questions over UDP (asked
// again over TCP when an answer comes truncated), the resolvers of the
// system and a walk from the root servers when there are none.

#include <algorithm>
#include <cstdio>
#include <random>

#include "system/system_tools.h"
#include "text/string_routines.h"
#include "vedNetBase.h"

#include <iphlpapi.h>

namespace crashreport {

namespace {

// Seconds each select waits for a UDP answer. The same value is passed to the TCP reply limit.
constexpr int kDnsWaitSeconds = 5;
// Size of the UDP receive buffer. An answer flagged as truncated is asked again over TCP instead.
constexpr size_t kDnsPacketSize = 512;
// Compression pointers that point at each other would loop forever without this limit.
constexpr int kMaxPointerJumps = 16;
// How many times the root walk may follow NS referrals before it takes what it has.
constexpr int kMaxReferrals = 10;
constexpr int kDnsTcpSeconds = 10;

// The walk starts from these addresses when no resolver is given, on port 53.
const std::vector<TDnsServer> kRootServers = {{"198.41.0.4", 53}, {"199.9.14.201", 53}};

// Big-endian read; the caller makes sure at + 1 lies inside p.
uint16_t Read16(const std::string& p, size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(p[at]) << 8) | static_cast<unsigned char>(p[at + 1]));
}

void Put16(std::string& p, uint16_t v) {
  p += static_cast<char>(v >> 8);
  p += static_cast<char>(v & 255);
}

// Only the low 16 bits of the random value form the question's identifier.
uint16_t RandomId() {
  std::random_device device;
  return static_cast<uint16_t>(device());
}

// Reads count records from offset; names of records of the given type are
// collected. False when a record does not fit the packet; unreadable is set
// when a record's name could not be read, rootName when a record names the
// root "." (for MX: the domain takes no mail).
bool ReadRecords(const std::string& p, size_t& offset, int count, int type, std::vector<TDnsRecord>& out,
                 bool& unreadable, bool& rootName) {
  for (int i = 0; i < count; ++i) {
    std::string owner;
    // Every record has its name and then 10 fixed bytes: type, class, TTL and data length. The
    // length is read at offset + 8.
    if (!ReadDnsName(p, offset, owner) || offset + 10 > p.size()) return false;
    const int recordType = Read16(p, offset);
    const size_t length = Read16(p, offset + 8);
    const size_t data = offset + 10;
    if (data + length > p.size()) return false;
    // The offset moves past every record that fits, including those of another type, so the next
    // one is read from the right place.
    offset = data + length;
    if (recordType != type) continue;
    TDnsRecord record;
    size_t at = data;
    if (type == kDnsTypeMx) {
      // An MX record needs its two-byte preference plus at least one byte of name.
      if (length < 3) continue;
      record.preference = Read16(p, at);
      at += 2;
    }
    // The name must lie inside the record's data (pointers may leave it).
    std::string rdata = p.substr(0, data + length);
    if (!ReadDnsName(rdata, at, record.name))
      unreadable = true;
    else if (record.name.empty())
      rootName = true;
    else
      out.push_back(record);
  }
  return true;
}

std::vector<std::string> Names(const std::vector<TDnsRecord>& records) {
  std::vector<std::string> names;
  for (const TDnsRecord& r : records) names.push_back(r.name);
  return names;
}

// The answer's names by preference, equal ones in the answer's order.
std::vector<std::string> ByPreference(const TDnsResult& result) {
  std::vector<TDnsRecord> records = result.answers;
  std::stable_sort(records.begin(), records.end(),
                   [](const TDnsRecord& a, const TDnsRecord& b) { return a.preference < b.preference; });
  return Names(records);
}

// The names stay host names here; DnsQuery resolves each with ResolveHost and skips those that
// fail.
std::vector<TDnsServer> ServersOf(const std::vector<std::string>& names, uint16_t port) {
  std::vector<TDnsServer> servers;
  for (const std::string& n : names) servers.push_back({n, port});
  return servers;
}

void AddServers(std::vector<TDnsServer>& servers, std::string list) {
  const char delimiter = list.find(',') != std::string::npos ? ',' : ' ';
  crashkit::NormalizeDelimitedList(list, delimiter);
  for (int i = 1; i <= crashkit::FieldCount(list, delimiter); ++i) {
    std::string host = crashkit::GetField(list, i, delimiter);
    host.erase(std::remove(host.begin(), host.end(), ' '), host.end());
    if (!host.empty()) servers.push_back({host, 53});
  }
}

// What a DNS response code means for the name asked about.
std::string ResponseCodeText(int code, const std::string& name) {
  // These are the standard DNS response codes for server failure, nonexistent domain and refusal.
  switch (code) {
    case 2: return "the name server could not look up " + name + " (server failure)";
    case 3: return "the domain " + name + " does not exist";
    case 5: return "the name server refused to look up " + name;
    default: return "the name server answered the question for " + name + " with error code " + std::to_string(code);
  }
}

// The answer's records into result; false with the reason when the answer
// has an error code, answers another question or holds nothing usable.
bool ReadAnswer(const std::string& p, const std::string& query, int type, const std::string& name,
                TDnsResult& result) {
  const std::string unreadable = "the name server's answer for " + name + " could not be read";
  if (p.size() < 12) {
    SetNetworkError(unreadable);
    return false;
  }
  // The low four bits of byte 3 hold the response code. Zero means no error.
  if ((p[3] & 0x0F) != 0) {
    SetNetworkError(ResponseCodeText(p[3] & 0x0F, name));
    return false;
  }
  // The answer must hold one question, and its bytes from 12 on must equal the query's question
  // section.
  if (Read16(p, 4) != 1 || p.compare(12, query.size() - 12, query, 12, query.size() - 12) != 0) {
    SetNetworkError("the name server answered another question than the one for " + name);
    return false;
  }
  // The answer repeats the question, so its records start where the query ends.
  size_t offset = query.size();
  std::vector<TDnsRecord> answers;
  std::vector<TDnsRecord> authority;
  bool badName = false;
  bool rootName = false;
  const bool whole = ReadRecords(p, offset, Read16(p, 6), type, answers, badName, rootName);
  if (whole && type == kDnsTypeMx && rootName) {
    // A null MX: the domain says it takes no mail, so no other exchanger
    // and no parent domain is asked.
    result.takesNoMail = true;
    SetNetworkError("the domain " + name + " takes no mail (its mail exchanger is \".\", a null MX)");
    return true;
  }
  // Authority records are only read for NS questions, where they carry the referral to the next
  // servers. An MX answer's authority section is ignored.
  if (whole && type == kDnsTypeNs) ReadRecords(p, offset, Read16(p, 8), kDnsTypeNs, authority, badName, rootName);
  if (answers.empty() && authority.empty()) {
    // A record that could not be read, or that named only the root, reports an unreadable answer
    // rather than a missing exchanger.
    SetNetworkError(!whole || badName || rootName ? unreadable
                    : type == kDnsTypeMx ? name + " has no mail exchanger"
                                         : "no name server is named for " + name);
    return false;
  }
  result.answers = answers;
  result.authority = Names(authority);
  // Clears any reason left by earlier answers or servers.
  SetNetworkError("");
  return true;
}

// Asks the question over TCP (the message after its two-byte length); the
// answer with the question's identifier, or empty with the reason.
std::string DnsQueryOverTcp(const std::string& query, const TDnsServer& server) {
  // A plain TCP connection to the server's port; on failure the empty string goes back.
  SOCKET s = ConnectSmtp(server.host, server.port);
  if (s == INVALID_SOCKET) return {};
  std::string framed;
  Put16(framed, static_cast<uint16_t>(query.size()));
  std::string answer;
  if (SendText(s, framed + query)) {
    TReplyLimit limit(kDnsWaitSeconds, kDnsTcpSeconds, 65537);
    std::string in;
    // Receives until the two-byte length and that many message bytes have come, or the limit stops
    // it.
    while (in.size() < 2 || in.size() < 2u + Read16(in, 0))
      if (!limit.Receive(s, in, 16384)) break;
    if (in.size() >= 2 && in.size() >= 2u + Read16(in, 0)) {
      answer = in.substr(2, Read16(in, 0));
      // Byte 2's top bit marks a response. Together with the identifier it rejects anything but
      // the answer to this question.
      if (answer.size() < 12 || Read16(answer, 0) != Read16(query, 0) || !(answer[2] & 0x80)) {
        SetNetworkError("DNS answer over TCP dropped (another identifier)");
        answer.clear();
      }
    }
  }
  closesocket(s);
  return answer;
}

}  // namespace

// Reads labels until a zero byte. A byte of 192 or more starts a two-byte pointer whose low 14
// bits give the target offset. The caller's offset moves only up to the first jump, since the name
// ends there in place. Example: the bytes C0 0C at 30 continue reading at 12 and leave the offset
// at 32.
bool ReadDnsName(const std::string& packet, size_t& offset, std::string& name) {
  name.clear();
  size_t at = offset;
  bool jumped = false;
  int jumps = 0;
  for (;;) {
    if (at >= packet.size()) return false;
    const unsigned char length = static_cast<unsigned char>(packet[at]);
    if (length == 0) {
      if (!jumped) offset = at + 1;
      return true;
    }
    if (length >= 192) {
      if (at + 1 >= packet.size() || ++jumps > kMaxPointerJumps) return false;
      const size_t target = Read16(packet, at) & 0x3FFF;
      if (!jumped) offset = at + 2;
      jumped = true;
      at = target;
      continue;
    }
    // Label lengths 64 to 191 are rejected, as are labels past the end or a name over 255
    // characters.
    if (length > 63 || at + 1 + length > packet.size()) return false;
    if (!name.empty()) name += '.';
    name.append(packet, at + 1, length);
    if (name.size() > 255) return false;
    at += 1 + length;
  }
}

TDnsResult DnsQuery(const std::string& name, const std::vector<TDnsServer>& servers, int type) {
  TDnsResult result;
  const uint16_t id = RandomId();
  std::string query;
  // Header: the identifier, flags 0x0100 (recursion desired), one question, then six zero bytes
  // for the three empty record counts.
  Put16(query, id);
  Put16(query, 0x0100);
  Put16(query, 1);
  query.append(6, '\0');
  // Trailing dots are dropped, then each label goes in with its length byte. Example:
  // "mail.example.com" becomes 4 mail 7 example 3 com 0. An empty name gives only the root's zero
  // byte.
  std::string labels = name;
  while (!labels.empty() && labels.back() == '.') labels.pop_back();
  size_t start = 0;
  while (start <= labels.size() && !labels.empty()) {
    size_t dot = labels.find('.', start);
    if (dot == std::string::npos) dot = labels.size();
    const size_t length = dot - start;
    // An empty label, as in "a..b", or one longer than 63 bytes cannot be encoded.
    if (length == 0 || length > 63) {
      SetNetworkError("not a domain name: \"" + name + "\"");
      return result;
    }
    query += static_cast<char>(length);
    query.append(labels, start, length);
    start = dot + 1;
  }
  query += '\0';
  Put16(query, static_cast<uint16_t>(type));
  // Class 1, Internet.
  Put16(query, 1);

  // One socket bound to any local port sends the question to every server at once, and the first
  // answer that ReadAnswer accepts wins.
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    SetNetworkError(WsaFailure("socket"));
    return result;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
    SetNetworkError(WsaFailure("bind"));
    closesocket(s);
    return result;
  }
  std::vector<sockaddr_in> asked;
  for (const TDnsServer& server : servers) {
    const int32_t address = ResolveHost(server.host);
    // A server whose host cannot be resolved is skipped silently.
    if (address == -1) continue;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port);
    to.sin_addr.s_addr = static_cast<u_long>(address);
    if (sendto(s, query.data(), static_cast<int>(query.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
        SOCKET_ERROR) {
      SetNetworkError(WsaFailure("sendto"));
      continue;
    }
    asked.push_back(to);
  }
  // Every asked server may answer once; stray packets (wrong sender, wrong
  // id) are dropped but count, so the wait always ends.
  const size_t attempts = asked.size() * 4;
  size_t answered = 0;
  for (size_t attempt = 0; attempt < attempts && answered < asked.size(); ++attempt) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{kDnsWaitSeconds, 0};
    const int ready = select(0, &set, nullptr, nullptr, &wait);
    if (ready <= 0) {
      // An answer that came keeps its reason; the others' silence adds none.
      if (ready == 0 && answered > 0) break;
      const std::string seconds = std::to_string(kDnsWaitSeconds) + " seconds";
      SetNetworkError(ready != 0              ? WsaFailure("select")
                      : asked.size() == 1 ? "the name server did not answer within " + seconds
                                          : "no name server answered within " + seconds);
      break;
    }
    char buffer[kDnsPacketSize];
    sockaddr_in from{};
    int fromLength = sizeof from;
    const int got = recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got == SOCKET_ERROR) {
      // An ICMP "port unreachable" of one server must not end the wait.
      SetNetworkError(WsaFailure("recvfrom"));
      continue;
    }
    const bool known = std::any_of(asked.begin(), asked.end(), [&](const sockaddr_in& a) {
      return a.sin_addr.s_addr == from.sin_addr.s_addr && a.sin_port == from.sin_port;
    });
    const std::string p(buffer, static_cast<size_t>(got));
    // Only packets from an asked address and port, with this identifier and the response bit set,
    // are read.
    if (!known || p.size() < 12 || Read16(p, 0) != id || !(p[2] & 0x80)) {
      SetNetworkError("DNS answer dropped (unknown sender or identifier)");
      continue;
    }
    ++answered;
    std::string whole = p;
    // Bit 0x02 of byte 2 marks truncation. The sender's address is turned back into dotted text so
    // the same server and port are asked over TCP.
    if (p.size() > 2 && (p[2] & 0x02)) {
      // Truncated: the records that fit are not the whole set (the lowest
      // preference may be missing), so the server is asked again over TCP.
      char host[32] = {};
      const unsigned char* b = reinterpret_cast<const unsigned char*>(&from.sin_addr.s_addr);
      snprintf(host, sizeof host, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
      whole = DnsQueryOverTcp(query, {host, ntohs(from.sin_port)});
      if (whole.empty()) {
        SetNetworkError("the name server's answer for " + name + " was cut short, and asking it again over TCP failed: " +
                        LastNetworkError());
        continue;
      }
    }
    // A rejected answer, such as one with an error code, counts as answered and the wait goes on
    // for the other servers, keeping the last reason. A null MX is accepted and ends the wait.
    if (ReadAnswer(whole, query, type, name, result)) break;
  }
  closesocket(s);
  return result;
}

std::vector<TDnsServer> DnsServers() {
  std::vector<TDnsServer> servers;
  const int product = crashkit::GetOsInfo().Product;
  // For these product values the resolvers are read from the registry rather than through
  // IpHlpApi.
  if (product == 1 || product == 2 || product == 7 || product == 8) {
    const char* key = product <= 2 ? "System\\CurrentControlSet\\Services\\VxD\\MSTCP"
                                   : "System\\CurrentControlSet\\Services\\Tcpip\\Parameters";
    HKEY h;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) == ERROR_SUCCESS) {
      // DhcpNameServer is tried before NameServer. The first non-empty string value is used.
      for (const char* value : {"DhcpNameServer", "NameServer"}) {
        char text[1024] = {};
        // One byte less than the buffer is asked for, so the zeroed buffer always ends the text.
        DWORD size = sizeof text - 1;
        DWORD kind = 0;
        if (RegQueryValueExA(h, value, nullptr, &kind, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
            kind == REG_SZ && text[0]) {
          AddServers(servers, text);
          break;
        }
      }
      RegCloseKey(h);
    }
    return servers;
  }
  // IpHlpApi is loaded at run time. When it or GetNetworkParams is missing, the list stays empty.
  HMODULE iphlp = LoadLibraryA("IpHlpApi.dll");
  if (!iphlp) return servers;
  using GetNetworkParamsFn = DWORD(WINAPI*)(PFIXED_INFO, PULONG);
  auto getParams = reinterpret_cast<GetNetworkParamsFn>(GetProcAddress(iphlp, "GetNetworkParams"));
  ULONG size = 0;
  // The first call only reports the size needed. The buffer is made twice that size.
  if (getParams && getParams(nullptr, &size) == ERROR_BUFFER_OVERFLOW && size > 0) {
    std::vector<char> buffer(size * 2);
    ULONG length = static_cast<ULONG>(buffer.size());
    auto* info = reinterpret_cast<FIXED_INFO*>(buffer.data());
    if (getParams(info, &length) == ERROR_SUCCESS) {
      std::string first;
      if (info->CurrentDnsServer && info->CurrentDnsServer->IpAddress.String[0]) {
        first = info->CurrentDnsServer->IpAddress.String;
        servers.push_back({first, 53});
      }
      for (IP_ADDR_STRING* a = &info->DnsServerList; a; a = a->Next) {
        const std::string address = a->IpAddress.String;
        if (!address.empty() && address != first && address != "0.0.0.0") servers.push_back({address, 53});
      }
    }
  }
  FreeLibrary(iphlp);
  return servers;
}

std::vector<std::string> FindMailHostsWith(const std::string& address, const std::vector<TDnsServer>& servers,
                                           const std::vector<TDnsServer>& roots) {
  const size_t at = address.find('@');
  if (at == std::string::npos) {
    SetNetworkError("no domain in \"" + address + "\"");
    return {};
  }
  // The domain is everything after the first "@", with a trailing ">" dropped.
  std::string domain = address.substr(at + 1);
  if (!domain.empty() && domain.back() == '>') domain.pop_back();
  std::string parent = domain;
  size_t dot = std::string::npos;
  int dots = 0;
  // When the domain has three or more dots, parent keeps only its last three labels. Example:
  // "a.b.c.example.com" gives "c.example.com". With fewer dots, parent is the domain itself.
  for (size_t i = domain.size(); i-- > 0;)
    if (domain[i] == '.' && ++dots == 3) {
      dot = i;
      break;
    }
  if (dot != std::string::npos) parent = domain.substr(dot + 1);

  std::vector<TDnsServer> resolvers = servers;
  // Without resolvers, the walk asks the roots for the parent's name servers and follows authority
  // referrals until an answer names some. It falls back to the last referral's names, and it uses
  // the first root's port throughout.
  if (resolvers.empty() && !roots.empty()) {
    const uint16_t port = roots.front().port;
    TDnsResult walk = DnsQuery(parent, roots, kDnsTypeNs);
    std::vector<std::string> names = Names(walk.answers);
    std::vector<std::string> lastAuthority = walk.authority;
    for (int i = 0; i < kMaxReferrals && names.empty() && !walk.authority.empty(); ++i) {
      walk = DnsQuery(parent, ServersOf(walk.authority, port), kDnsTypeNs);
      names = Names(walk.answers);
      if (!walk.authority.empty()) lastAuthority = walk.authority;
    }
    resolvers = ServersOf(names.empty() ? lastAuthority : names, port);
  }
  if (resolvers.empty()) {
    SetNetworkError("no DNS server to ask for the mail exchanger of " + domain);
    return {};
  }
  const TDnsResult own = DnsQuery(domain, resolvers, kDnsTypeMx);
  std::vector<std::string> hosts = ByPreference(own);
  // When the domain has no exchanger, the parent is asked, unless the domain published a null MX
  // or is its own parent.
  if (hosts.empty() && !own.takesNoMail && parent != domain) {
    // Both reasons when the parent domain fails as well.
    const std::string why = LastNetworkError();
    hosts = ByPreference(DnsQuery(parent, resolvers, kDnsTypeMx));
    if (hosts.empty() && LastNetworkError() != why) SetNetworkError(why + "; " + LastNetworkError());
  }
  return hosts;
}

std::string FindMailHostWith(const std::string& address, const std::vector<TDnsServer>& servers,
                             const std::vector<TDnsServer>& roots) {
  const std::vector<std::string> hosts = FindMailHostsWith(address, servers, roots);
  // The first host has the lowest preference.
  return hosts.empty() ? std::string() : hosts.front();
}

std::vector<std::string> FindMailHosts(const std::string& address) {
  WSADATA data;
  // Winsock is started and cleaned up around the whole lookup, so the caller needs no session of
  // its own.
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
    SetNetworkError("WSAStartup failed");
    return {};
  }
  const std::vector<std::string> hosts = FindMailHostsWith(address, DnsServers(), kRootServers);
  WSACleanup();
  return hosts;
}

std::string FindMailHost(const std::string& address) {
  // The preferred exchanger, or empty with the reason in LastNetworkError.
  const std::vector<std::string> hosts = FindMailHosts(address);
  return hosts.empty() ? std::string() : hosts.front();
}

}  // namespace crashreport
