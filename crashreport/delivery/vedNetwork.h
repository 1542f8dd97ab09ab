// Report delivery over the network: the SMTP client (with its own MX lookup
// over UDP) and the HTTP form upload. Both run on the delivering thread with
// Winsock started by the caller.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "progress/progress_alert.h"

namespace crashreport {

class IMEFields;

// One multipart boundary for mail and upload; it never occurs in report texts.
extern const char kMultipartBoundary[];

// The longest a network delivery may take, whatever the peer does; a close
// or restart waits for a send at most a little longer than this.
constexpr int kDeliverySeconds = 180;

// Why the last network step of this thread failed ("" after a success).
const std::string& LastNetworkError();

// Address lists: ";" becomes ",", the list is normalized; the entry count.
int CountAddresses(std::string& recipients);
// No "<": "<" + address + ">"; else the text itself with keepName, or the
// text from "<" on without it.
std::string AngleAddress(const std::string& address, bool keepName);

// --- SMTP ---------------------------------------------------------------

struct TDnsServer {
  std::string host;  // dotted address or name
  uint16_t port = 53;
};

struct TMailJob {
  std::string sender;
  std::string recipients;
  crashkit::IProgressAlert* progress = nullptr;  // may be nil
  int port = 25;
  std::string password;
  std::string account;
  std::string server;  // empty: the recipient's mail exchanger
  std::vector<std::string> files;
  std::vector<std::string> sendAsNames;
  std::vector<std::string> fieldNames;
  std::string body;
  std::string subject;
  // Mail-exchanger mode: the resolvers to ask (empty: the system's).
  std::vector<TDnsServer> dnsServers;
};

// Mails the job: one session through the server, or without one a session per
// recipient to its mail exchanger. True when any session delivered.
bool SendSmtpMail(TMailJob& job);
// One SMTP session for the recipient list; true when the message was accepted.
bool SendSmtpJob(const std::string& recipients, TMailJob& job);
int SmtpProgressAreas(bool withLookup, TMailJob& job);

// Sends all of the text; false with the reason when the socket takes no data
// for kSendStallSeconds or the delivery's time is spent.
bool SendText(SOCKET socket, const std::string& text);
// Reads one complete reply; true when it carries the code. authLogin (may be
// nil) is set when a reply line offers AUTH LOGIN.
bool ReadReply(SOCKET socket, const std::string& code, bool* authLogin);
bool Command(SOCKET socket, const std::string& command, const std::string& code, bool* authLogin);
bool SendAttachmentPart(SOCKET socket, const std::string& file, const std::string& sendAs, TMailJob& job);
// A connected, non-blocking TCP socket, or INVALID_SOCKET; the connect
// waits at most the send's stall bound.
SOCKET ConnectSmtp(const std::string& host, int port);
// IPv4 address in network order (dotted text or by name), or -1.
int32_t ResolveHost(const std::string& host);

std::string RfcDate();
std::string NewMessageId();
// Lines ending in CR LF; a leading dot is doubled.
std::string DotStuff(const std::string& body);
std::string EncodeSubject(const std::string& subject);

// --- DNS ----------------------------------------------------------------

enum : int { kDnsTypeNs = 2, kDnsTypeMx = 15 };

struct TDnsRecord {
  int preference = 0;  // MX only
  std::string name;
};

struct TDnsResult {
  std::vector<TDnsRecord> answers;
  std::vector<std::string> authority;
  // The domain names "." as its mail exchanger: it takes no mail at all.
  bool takesNoMail = false;
};

// How many of a domain's mail exchangers a send tries, by preference.
constexpr size_t kMaxMailExchangers = 3;
// The mail exchanger of the address's domain (lowest preference), or empty
// with the reason in words the user can act on.
std::string FindMailHost(const std::string& address);
// The same with given resolvers; without resolvers the name servers are
// found from the root servers given.
std::string FindMailHostWith(const std::string& address, const std::vector<TDnsServer>& servers,
                             const std::vector<TDnsServer>& roots);
// The domain's mail exchangers by preference (equal ones in the order of
// the answer), all of them; empty with the reason (also for a domain that
// takes no mail).
std::vector<std::string> FindMailHosts(const std::string& address);
std::vector<std::string> FindMailHostsWith(const std::string& address, const std::vector<TDnsServer>& servers,
                                           const std::vector<TDnsServer>& roots);
std::vector<TDnsServer> DnsServers();
TDnsResult DnsQuery(const std::string& name, const std::vector<TDnsServer>& servers, int type);
// Reads a possibly compressed name at offset; false on any malformed or
// out-of-bounds data. offset moves past the name as stored in place.
bool ReadDnsName(const std::string& packet, size_t& offset, std::string& name);

// --- HTTP ---------------------------------------------------------------

struct TUploadJob {
  std::string address;  // [http://]host[/path]
  int port = 80;
  std::string account;
  std::string password;
  std::string sender;
  IMEFields* fields = nullptr;  // may be nil
  std::vector<std::string> files;
  std::vector<std::string> sendAsNames;
  std::vector<std::string> fieldNames;
  crashkit::IProgressAlert* progress = nullptr;  // may be nil
};

// Posts the report; true on 200, or 302 with a Location.
bool UploadReport(TUploadJob& job);
bool JudgeHttpStatus(const std::string& answer);
// An http or https address with a host and no blank, control or other
// character an address holds only escaped: the only redirect target opened.
bool IsCleanWebAddress(const std::string& address);
std::string SystemProxy();
void StripScheme(std::string& text);
// Splits "host:port" (port kept when there is no number after ":").
void SplitHostPort(const std::string& target, std::string& host, int& port);

}  // namespace crashreport
