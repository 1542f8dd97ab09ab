// The HTTP upload: one multipart/form-data POST over a raw TCP connection,
// through the system's proxy when one is set.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "cipher/cipher.h"
#include "text/string_routines.h"
#include "report/vedFields.h"
#include "vedNetBase.h"

#include <shellapi.h>

namespace crashreport {

namespace {

// Sends a crash report as one multipart/form-data POST over a plain TCP socket. UploadReport puts
// the text fields into one block and sets up the progress areas. It strips the scheme from the
// address and, when wininet reports a system proxy, connects there instead. Content-Length is
// computed from the same FormFileHeader text that SendFormFile later sends, so the two must stay
// in step. After the head and fields, each file is streamed in 1024-byte pieces, then the closing
// boundary is sent. ReadHttpReply reads until a final header block is in, and JudgeHttpStatus
// decides the result. The constants bound the reply: 7 s per wait, 20 s and 64 KiB in all, read
// 5120 bytes at a time.
constexpr int kAnswerWaitSeconds = 7;
constexpr size_t kAnswerBuffer = 5120;
constexpr int kAnswerTotalSeconds = 20;
constexpr size_t kMaxAnswerBytes = 64 * 1024;

// Case-insensitive substring search that returns the offset of the first match, or npos when there
// is none.
size_t FindNoCase(const std::string& text, const std::string& what) {
  auto it = std::search(text.begin(), text.end(), what.begin(), what.end(),
                        [](char a, char b) { return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b)); });
  return it == text.end() ? std::string::npos : static_cast<size_t>(it - text.begin());
}

// Calls FinishArea on the progress, if there is one. UploadReport's calls here, together with one
// from SendFormFile for each file it sends, follow the order of the areas UploadReport appends, so
// adding or removing a call shifts every later area.
void Advance(TUploadJob& job) {
  if (job.progress) job.progress->FinishArea();
}

// Element i of list, or fallback when the list is shorter. The returned reference points into list
// or fallback, so both must outlive its use.
const std::string& At(const std::vector<std::string>& list, size_t i, const std::string& fallback) {
  return i < list.size() ? list[i] : fallback;
}

// The header of one file part. CR and LF are removed from the field and file names so they cannot
// end a header line early. Its length is also counted into Content-Length, so the text must not
// differ between the two uses.
std::string FormFileHeader(const std::string& field, const std::string& sendAs) {
  return std::string("\r\n--") + kMultipartBoundary + "\r\nContent-Disposition: form-data; name=\"" + OneLine(field) +
         "\"; filename=\"" + OneLine(sendAs) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

// Sends one file as a form part: its header, then its content in 1024-byte pieces, with progress
// in thousandths of the file. An empty file sends nothing, not even a header, and closes no
// progress area, just as UploadReport gives it neither an area nor a share of Content-Length. The
// handle is closed on every path after a successful open.
bool SendFormFile(SOCKET s, const std::string& file, const std::string& sendAs, const std::string& field, TUploadJob& job) {
  int64_t fileSize = 0;
  HANDLE h = OpenSharedRead(file, fileSize);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  if (fileSize > 0) {
    ok = SendText(s, FormFileHeader(field, sendAs));
    int64_t done = 0;
    while (ok && done < fileSize) {
      char piece[1024];
      // Each piece is the smaller of 1024 and what is left; a 2500-byte file reads 1024, 1024,
      // then 452.
      const DWORD want = static_cast<DWORD>(std::min<int64_t>(sizeof piece, fileSize - done));
      DWORD got = 0;
      // A short read counts as a failure, because fewer bytes than the size found on opening would
      // leave the part short of its declared length.
      if (!ReadFile(h, piece, want, &got, nullptr) || got != want) {
        SetNetworkError("ReadFile(" + file + ") failed: " + crashkit::ErrorCodeToText(GetLastError()));
        ok = false;
        break;
      }
      ok = SendText(s, std::string(piece, got));
      done += got;
      // After 1024 of 2500 bytes the position is 1024*1000/2500 = 409.
      if (job.progress) job.progress->MoveTo(static_cast<int32_t>(done * 1000 / fileSize));
    }
    if (ok) Advance(job);
  }
  CloseHandle(h);
  return ok;
}

// The second blank-separated field of the first line.
std::string StatusOf(const std::string& answer) {
  // For "HTTP/1.1 200 OK" the first blank is at 8, the next at 12, and the result is "200". A line
  // with a single blank gives everything after it, and a line with no blank gives an empty text.
  const size_t lineEnd = answer.find("\r\n");
  const std::string line = answer.substr(0, lineEnd);
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) return {};
  const size_t end = line.find(' ', blank + 1);
  return line.substr(blank + 1, end == std::string::npos ? std::string::npos : end - blank - 1);
}

bool ReadHttpReply(SOCKET s) {
  // Each wait is 7 s; the whole answer, interim answers included, is
  // bounded too, so a server that trickles bytes cannot hold the report.
  TReplyLimit limit(kAnswerWaitSeconds, kAnswerTotalSeconds, kMaxAnswerBytes);
  std::string text;
  for (;;) {
    // A final answer is judged once its header block is complete (or the
    // server closed the connection after it).
    const size_t headEnd = text.find("\r\n\r\n");
    if (headEnd != std::string::npos) {
      // An interim 100 answer is removed together with its blank line, and the loop goes on with
      // what follows. For example, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n" leaves
      // the 200 answer to be judged.
      if (StatusOf(text) == "100" || (text.size() >= 12 && text.compare(9, 3, "100") == 0 && StatusOf(text).empty())) {
        text.erase(0, headEnd + 4);
        continue;
      }
      // Only the status line and the headers, ending in one CRLF, are judged; any body after the
      // blank line is ignored.
      return JudgeHttpStatus(text.substr(0, headEnd + 2));
    }
    // When the server closes after sending at least one full line whose status is not 100, that
    // text is still judged. This works because the request asks for Connection: close.
    if (!limit.Receive(s, text, kAnswerBuffer)) {
      if (limit.Closed() && text.find("\r\n") != std::string::npos && StatusOf(text) != "100")
        return JudgeHttpStatus(text);
      if (limit.Closed()) SetNetworkError("the server closed the connection without an answer");
      return false;
    }
  }
}

}  // namespace

void StripScheme(std::string& text) {
  size_t at = FindNoCase(text, "://");
  if (at != std::string::npos) text.erase(0, at + 3);
  at = FindNoCase(text, "http=");
  if (at != std::string::npos) {
    text.erase(0, at + 5);
    // The entry itself may name its scheme.
    at = FindNoCase(text, "://");
    // Only a "://" before the first blank belongs to this entry; one further on is part of a later
    // entry.
    if (at != std::string::npos && at < text.find(' ')) text.erase(0, at + 3);
  }
  // Of a list only the first entry counts (Wine hands over the list with
  // its "http=" already removed).
  const size_t first = text.find_first_not_of(' ');
  // An all-blank text becomes empty.
  text.erase(0, first == std::string::npos ? text.size() : first);
  const size_t blank = text.find(' ');
  if (blank != std::string::npos) text.erase(blank);
}

// Splits at the first colon. host receives the whole target, and port stays unchanged, unless the
// part after the colon is 1 to 5 digits with a value of 1 to 65535. "p:8080" gives "p" and 8080;
// "p:0" or "p:x" stay whole with the old port.
void SplitHostPort(const std::string& target, std::string& host, int& port) {
  host = target;
  const size_t colon = target.find(':');
  if (colon == std::string::npos) return;
  const std::string digits = target.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return isdigit(static_cast<unsigned char>(c)); }))
    return;
  // At most five digits, so stoi can neither overflow nor throw here.
  const int number = std::stoi(digits);
  if (number <= 0 || number > 65535) return;
  host = target.substr(0, colon);
  port = number;
}

// Asks wininet at run time for the process-wide proxy setting and returns its proxy text only when
// the access type is the proxy one. The result is empty when the library, the function or the
// setting is missing. The first query, made with no buffer, only learns the size, which must hold
// at least the three-field record read below.
std::string SystemProxy() {
  HMODULE wininet = LoadLibraryA("wininet.dll");
  if (!wininet) return {};
  using QueryFn = BOOL(WINAPI*)(void*, DWORD, void*, DWORD*);
  auto query = reinterpret_cast<QueryFn>(GetProcAddress(wininet, "InternetQueryOptionA"));
  std::string proxy;
  DWORD size = 0;
  constexpr DWORD kInternetOptionProxy = 38;
  if (query && !query(nullptr, kInternetOptionProxy, nullptr, &size) && size >= 3 * sizeof(void*)) {
    std::vector<char> buffer(size, 0);
    if (query(nullptr, kInternetOptionProxy, buffer.data(), &size)) {
      struct ProxyInfo {
        DWORD accessType;
        const char* proxy;
        const char* bypass;
      };
      // The record's proxy pointer points into buffer, so its text is copied into proxy while
      // buffer is still alive.
      const auto* info = reinterpret_cast<const ProxyInfo*>(buffer.data());
      constexpr DWORD kAccessTypeProxy = 3;
      if (info->accessType == kAccessTypeProxy && info->proxy) proxy = info->proxy;
    }
  }
  FreeLibrary(wininet);
  return proxy;
}

bool IsCleanWebAddress(const std::string& address) {
  size_t hostStart = 0;
  if (StartsWithNoCase(address, 0, "http://"))
    hostStart = 7;
  else if (StartsWithNoCase(address, 0, "https://"))
    hostStart = 8;
  else
    return false;
  const size_t hostEnd = address.find_first_of("/?#", hostStart);
  const std::string host = address.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
  if (host.empty() || host.find('@') != std::string::npos) return false;
  // Printable ASCII without blanks, quotes, angle brackets, backslashes and
  // the other characters an address never holds unescaped.
  static const char kUnsafe[] = " \"<>\\^`{|}";
  return std::all_of(address.begin(), address.end(), [](unsigned char c) {
    return c > 32 && c < 127 && std::strchr(kUnsafe, c) == nullptr;
  });
}

// Decides the upload's outcome from the status line. A 200 succeeds. A 302 with a Location header
// also succeeds, whether or not its target is opened. Anything else fails, and the status line
// becomes the reason.
bool JudgeHttpStatus(const std::string& answer) {
  const std::string status = StatusOf(answer);
  if (status != "302") {
    if (status != "200") SetNetworkError("the server answered \"" + answer.substr(0, answer.find("\r\n")) + "\"");
    return status == "200";
  }
  const size_t at = FindNoCase(answer, "Location: ");
  if (at == std::string::npos) {
    SetNetworkError("a redirect without Location");
    return false;
  }
  // Ten is the length of "Location: ", which is found without regard to case.
  const size_t start = at + 10;
  const size_t end = answer.find("\r\n", start);
  std::string target = answer.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // The blanks around a header value are not part of it.
  target.erase(0, std::min(target.find_first_not_of(" \t"), target.size()));
  target.erase(target.find_last_not_of(" \t") + 1);
  // The server chooses the target: only a clean web address is handed to
  // the shell, so that it cannot carry arguments or a file path.
  const bool web = IsCleanWebAddress(target);
  if (web) {
    ShellExecuteA(nullptr, nullptr, target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  } else {
    SetNetworkError("redirect target not opened: \"" + target + "\"");
  }
  return true;
}

// Runs one upload from start to finish and returns true when the server's answer is judged a
// success. An https address or a missing host fails before any connection is made, but only after
// the progress areas are set up.
bool UploadReport(TUploadJob& job) {
  std::string fieldsText;
  if (job.fields) {
    job.fields->EnterList();
    // Each field becomes its own part: a boundary line, a name header stripped of CR and LF, a
    // blank line, then the raw content.
    for (int i = 0; i < job.fields->EntryCount(); ++i) {
      const std::string name = job.fields->NameAt(i);
      std::string content;
      job.fields->ContentOf(name, content);
      fieldsText += std::string("\r\n--") + kMultipartBoundary + "\r\nContent-Disposition: form-data; name=\"" +
                    OneLine(name) + "\"\r\n\r\n" + content;
    }
    job.fields->LeaveList();
  }
  std::vector<int64_t> sizes;
  for (const std::string& file : job.files) sizes.push_back(FileSizeOf(file));

  const std::string empty;
  if (job.progress) {
    job.progress->AppendArea("ConnMsg", 100);
    job.progress->AppendArea("", 100);
    // The sizes weigh the progress areas. A file's area is about its part length divided by 16, so
    // a 160000-byte file weighs a little over 10000 against the 100 given to connecting.
    job.progress->AppendArea("FieldMsg", static_cast<int64_t>(fieldsText.size()) + 100);
    for (size_t i = 0; i < job.files.size(); ++i)
      if (sizes[i] > 0)
        job.progress->AppendArea("SendAttMsg", static_cast<int64_t>(strlen(kMultipartBoundary) + sizes[i] +
                                                                    At(job.sendAsNames, i, job.files[i]).size() +
                                                                    At(job.fieldNames, i, empty).size() + 102) / 16);
    job.progress->AppendArea("", 100);
    job.progress->AppendArea("SendFinalMsg", 500);
    job.progress->FinishArea();
  }

  if (StartsWithNoCase(job.address, 0, "https://")) {
    SetNetworkError("https upload addresses are not supported; nothing is sent");
    return false;
  }
  std::string address = job.address;
  StripScheme(address);
  const size_t slash = address.find('/');
  const std::string host = OneLine(address.substr(0, slash));
  // With no slash the path is "/". Host and path lose any CR and LF so they cannot break the
  // request line or the Host header.
  const std::string path = slash == std::string::npos ? "/" : OneLine(address.substr(slash));
  if (host.empty()) {
    SetNetworkError("no host in the upload address \"" + job.address + "\"");
    return false;
  }

  // A port in the address wins over the configured one.
  std::string bareHost;
  int hostPortNumber = job.port;
  // "h:8080" with job.port 80 gives bareHost "h" and port 8080; a bare "h" keeps 80.
  SplitHostPort(host, bareHost, hostPortNumber);
  const std::string hostPort = bareHost + ":" + std::to_string(hostPortNumber);

  std::string proxy = SystemProxy();
  StripScheme(proxy);
  int port = hostPortNumber;
  std::string connectHost = bareHost;
  if (!proxy.empty()) {
    // Through a proxy, the connection goes to the proxy. Its port defaults to job.port, not to a
    // port given in the upload address.
    port = job.port;
    SplitHostPort(proxy, connectHost, port);
  }
  // A proxy needs the absolute address in the request line.
  const std::string requestTarget = proxy.empty() ? path : "http://" + hostPort + path;

  // Content-Length adds the field text, a share for the closing boundary, and the part header and
  // size of each file larger than zero bytes. These are the same files, with the same names, that
  // SendFormFile sends.
  int64_t contentLength = static_cast<int64_t>(fieldsText.size()) + static_cast<int64_t>(strlen(kMultipartBoundary)) + 6;
  for (size_t i = 0; i < job.files.size(); ++i)
    if (sizes[i] > 0)
      contentLength += static_cast<int64_t>(FormFileHeader(At(job.fieldNames, i, empty), At(job.sendAsNames, i, job.files[i])).size()) + sizes[i];

  // The header block ends in a single CRLF. The blank line before the body comes from the leading
  // CRLF of the first part: the fields, else the first file's header, else the closing boundary.
  std::string request = "POST " + requestTarget + " HTTP/1.1\r\nHost: " + hostPort +
                        "\r\nConnection: close\r\nPragma: no-cache\r\nUser-Agent: vedUdivez/3.0\r\n"
                        "Content-Type: multipart/form-data; boundary=" +
                        kMultipartBoundary + "\r\nContent-Length: " + std::to_string(contentLength) + "\r\n";
  const std::string sender = OneLine(job.sender);
  if (!sender.empty()) request += "From: " + AngleAddress(sender, false) + "\r\n";
  // Basic credentials, Base64 of "account:password", are sent when either the account or the
  // password is set.
  if (!job.account.empty() || !job.password.empty())
    request += "Authorization: Basic " + crashkit::Base64EncodeString(job.account + ":" + job.password) + "\r\n";
  request += fieldsText;

  // A non-blocking TCP connect bounded by the stall limit and the delivery's time. It returns
  // INVALID_SOCKET with the reason already set.
  SOCKET s = ConnectSmtp(connectHost, port);
  // The connect area is closed even when the connection failed.
  Advance(job);
  if (s == INVALID_SOCKET) return false;
  bool ok = SendText(s, request);
  Advance(job);
  for (size_t i = 0; ok && i < job.files.size(); ++i) {
    // A file whose size could not be read (-1) is skipped. An empty file is passed on, and
    // SendFormFile sends nothing for it.
    if (sizes[i] < 0) continue;
    ok = SendFormFile(s, job.files[i], At(job.sendAsNames, i, job.files[i]), At(job.fieldNames, i, empty), job);
  }
  if (ok) ok = SendText(s, std::string("\r\n--") + kMultipartBoundary + "--\r\n");
  Advance(job);
  // The reply is read only when everything was sent. The socket is closed on every path after a
  // successful connect.
  if (ok) {
    ok = ReadHttpReply(s);
  }
  Advance(job);
  closesocket(s);
  return ok;
}

}  // namespace crashreport
