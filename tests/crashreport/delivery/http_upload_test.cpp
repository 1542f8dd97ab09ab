// The HTTP upload against an HTTP peer on the loopback that reads exactly
// Content-Length bytes and takes the multipart form apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "http_peer.h"
#include "net_peers.h"
#include "progress_recorder.h"
#include "test_support.h"
#include "report/vedFields.h"
#include "delivery/vedNetBase.h"
#include "delivery/vedNetwork.h"

namespace crashreport {
namespace {

using nettest::TcpPeer;
using nettest::Post;
using nettest::ServeHttp;
using nettest::FormParts;

// Gathers the results of one run: the request as the peer read it, UploadReport's result, what
// peer.Finish() returned, and the port the peer listened on.
struct Upload {
  Post post;
  bool result = false;
  bool connected = false;
  uint16_t port = 0;
};

// Starts a peer that serves one request with ServeHttp, sends the upload there, then finishes the
// peer. The default answer is a bare 200 with an empty body. The address must contain "PORT":
// otherwise find gives npos and replace throws std::out_of_range.
Upload RunUpload(TUploadJob job, const std::vector<std::string>& answers = {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}) {
  Upload u;
  TcpPeer peer([&](SOCKET c) { ServeHttp(c, answers, u.post); });
  job.address.replace(job.address.find("PORT"), 4, std::to_string(peer.port()));
  // job.port is set as well, for addresses whose text names no port.
  job.port = u.port = peer.port();
  u.result = UploadReport(job);
  // Finish comes after UploadReport has returned, so the peer's handler has seen the whole
  // exchange; the https test expects false here when nothing was sent.
  u.connected = peer.Finish();
  return u;
}


// A server that never reads the upload holds it only as long as the send
// may stall; the upload ends failed with the reason.
TEST(HttpUpload, AServerThatNeverReadsEndsTheUpload) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"big.bin"), nettest::BigFileBytes()));
  // The peer's handler calls Hold and never reads, so the upload's send can only end by stalling.
  nettest::StalledReader stalled;
  TcpPeer peer([&](SOCKET) { stalled.Hold(); });
  TUploadJob job;
  job.address = "http://127.0.0.1/upload";
  job.port = peer.port();
  job.files = {testsupport::Utf8(dir.file(L"big.bin"))};
  job.sendAsNames = {"big.bin"};
  job.fieldNames = {"file"};
  const DWORD start = GetTickCount();
  const bool sent = UploadReport(job);
  // The time is only printed; no expectation rests on it.
  std::printf("stalled server: the upload ended after %lu ms\n", GetTickCount() - start);
  // Released only after UploadReport has returned, so the peer's handler can end and peer.Finish
  // below can complete.
  stalled.Release();
  EXPECT_TRUE(peer.Finish());
  EXPECT_FALSE(sent);
  // Besides failing, the upload must leave a reason that contains "took no data".
  EXPECT_NE(LastNetworkError().find("took no data"), std::string::npos) << LastNetworkError();
}

TEST(HttpUpload, PostsFieldsAndFilesWithTheRightLength) {
  testsupport::TempDir dir;
  std::string binary;
  // Because 31 is odd, each run of 256 consecutive i gives every byte value once, so the file
  // holds zeros, CRs and LFs.
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>(i * 31);
  // The text contains a CR LF and "--" that look like a boundary's start; it must arrive as one
  // part all the same.
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"report.txt"), "report text\r\n--not a boundary"));
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"shot.png"), binary));
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"empty.bin"), ""));

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::wstring> files;
  };
  // In the "several" case, missing.bin is never written, so the upload must still succeed with a
  // file it cannot read.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"one of each", {{"subject", "crash"}}, {L"report.txt"}},
      {"several", {{"sender", "me@x.test"}, {"body", "line 1\r\nline 2"}},
       {L"report.txt", L"shot.png", L"empty.bin", L"missing.bin"}},
  };
  for (const Case& c : cases) {
    NVRef<IMEFields> fields = CreateFieldList(nullptr, nullptr, true);
    for (const auto& [name, content] : c.fields) fields->AddPair(name, content);
    TUploadJob job;
    job.address = "http://127.0.0.1:PORT/bugs/upload.php";
    job.fields = fields.get();
    for (size_t i = 0; i < c.files.size(); ++i) {
      job.files.push_back(testsupport::Utf8(dir.file(c.files[i])));
      // The send-as name becomes the part's filename and the field name becomes its name, as
      // checked below.
      job.sendAsNames.push_back("as" + std::to_string(i));
      job.fieldNames.push_back("file" + std::to_string(i));
    }
    const Upload u = RunUpload(job);
    EXPECT_TRUE(u.result) << c.what << ": " << LastNetworkError();
    EXPECT_TRUE(u.post.complete) << c.what;
    EXPECT_EQ(u.post.head.substr(0, u.post.head.find("\r\n")), "POST /bugs/upload.php HTTP/1.1") << c.what;
    EXPECT_NE(u.post.head.find("\r\nHost: 127.0.0.1:" + std::to_string(u.port) + "\r\n"), std::string::npos) << c.what;
    // The body ends with the closing boundary: nothing more, nothing less.
    const std::string closing = std::string("\r\n--") + kMultipartBoundary + "--\r\n";
    // For the "nothing" case the body has no CR LF before the closing boundary, so only its last
    // closing.size() - 2 bytes are compared.
    ASSERT_GE(u.post.body.size(), closing.size() - 2) << c.what;
    EXPECT_EQ(u.post.body.substr(u.post.body.size() - closing.size() + 2), closing.substr(2)) << c.what;
    // With no fields and no files, the body is "--", the boundary, "--" and CR LF: the boundary's
    // length plus 6.
    if (c.fields.empty() && c.files.empty()) EXPECT_EQ(u.post.body.size(), strlen(kMultipartBoundary) + 6);

    // FormParts puts back the CR LF that precedes the first boundary.
    const auto parts = FormParts(u.post.body);
    // Each field is expected as a part; files are added to the count only when they have bytes.
    size_t expected = c.fields.size();
    for (const auto& [name, content] : c.fields) {
      ASSERT_TRUE(parts.count(name)) << c.what << " " << name;
      EXPECT_EQ(parts.at(name), std::make_pair(std::string(), content)) << c.what;
    }
    for (size_t i = 0; i < c.files.size(); ++i) {
      const std::string bytes = testsupport::ReadFileBytes(dir.file(c.files[i]));
      const std::string field = "file" + std::to_string(i);
      // Empty or unreadable files must produce no part at all.
      EXPECT_EQ(parts.count(field), bytes.empty() ? 0u : 1u) << c.what << " " << field;
      if (bytes.empty()) continue;
      ++expected;
      EXPECT_EQ(parts.at(field), std::make_pair("as" + std::to_string(i), bytes)) << c.what;
    }
    // Parts beyond those expected also fail the case.
    EXPECT_EQ(parts.size(), expected) << c.what;
  }
}

// The upload's progress areas: connecting, the fields by their length, one
// area per file with bytes (by its part's length), the end; the first area
// is done before the connection is made.
TEST(HttpUpload, ProgressAreasWeighFieldsAndFiles) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"report.txt"), std::string(1000, 'r')));
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"empty.bin"), ""));
  NVRef<IMEFields> fields = CreateFieldList(nullptr, nullptr, true);
  fields->AddPair("subject", "crash");
  nettest::ProgressRecorder progress;
  TUploadJob job;
  job.address = "http://127.0.0.1:PORT/upload";
  job.fields = fields.get();
  job.progress = &progress;
  job.files = {testsupport::Utf8(dir.file(L"report.txt")), testsupport::Utf8(dir.file(L"empty.bin"))};
  job.sendAsNames = {"bugreport.txt", "empty.bin"};
  job.fieldNames = {"report", "nothing"};
  const Upload u = RunUpload(job);
  EXPECT_TRUE(u.result) << LastNetworkError();
  const std::string boundary = kMultipartBoundary;
  // The field area's weight is the subject part's length, including its leading CR LF and
  // boundary, plus 100.
  const int64_t fieldsLength =
      static_cast<int64_t>(("\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"subject\"\r\n\r\ncrash").size());
  // Only report.txt gets a file area; empty.bin has no bytes and so has none. The file's weight is
  // its part's length, built from the boundary, the 1000 bytes and fixed pieces, divided by 16.
  const std::vector<std::pair<std::string, int64_t>> areas = {
      {"ConnMsg", 100},
      {"", 100},
      {"FieldMsg", fieldsLength + 100},
      {"SendAttMsg", static_cast<int64_t>(boundary.size() + 1000 + 13 + 6 + 102) / 16},
      {"", 100},
      {"SendFinalMsg", 500}};
  EXPECT_EQ(progress.areas, areas);
  EXPECT_GE(progress.finished, 3);
}

TEST(HttpUpload, AnswersOfTheServer) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    bool result;
  };
  const Case cases[] = {
      {"200", {"HTTP/1.1 200 OK\r\n\r\n"}, true},
      {"100 then 200", {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, true},
      {"status line in pieces", {"HTTP/1.1 2", "00 OK\r\n", "Server: peer\r\n\r\n"}, true},
      {"500", {"HTTP/1.1 500 Internal Server Error\r\n\r\n"}, false},
      {"404", {"HTTP/1.0 404 Not Found\r\n\r\n"}, false},
      {"302 without Location", {"HTTP/1.1 302 Found\r\n\r\n"}, false},
      {"302 to a file path is not opened", {"HTTP/1.1 302 Found\r\nLocation: C:\\windows\\system32\\calc.exe\r\n\r\n"}, true},
      {"302 to a share is not opened", {"HTTP/1.1 302 Found\r\nLocation: \\\\host\\share\\x.exe\r\n\r\n"}, true},
      // A handler registered with an unquoted %1 would get extra arguments.
      {"302 with a blank is not opened", {"HTTP/1.1 302 Found\r\nLocation: http://host/a b --flag\r\n\r\n"}, true},
      {"302 with a control character is not opened", {"HTTP/1.1 302 Found\r\nLocation: http://host/a\tb\r\n\r\n"}, true},
      {"302 with a quote is not opened", {"HTTP/1.1 302 Found\r\nLocation: http://host/\" x\r\n\r\n"}, true},
      {"302 without a host is not opened", {"HTTP/1.1 302 Found\r\nLocation: http:///etc\r\n\r\n"}, true},
      {"no answer at all", {}, false},
  };
  for (const Case& c : cases) {
    // The error text is cleared first, so a "not opened" reason found below comes from this case
    // alone.
    SetNetworkError("");  // each case says its own reason
    TUploadJob job;
    // The address has no scheme and no path, so the request line must name "/".
    job.address = "127.0.0.1:PORT";
    const Upload u = RunUpload(job, c.answers);
    EXPECT_EQ(u.result, c.result) << c.what << ": " << LastNetworkError();
    EXPECT_EQ(u.post.head.substr(0, u.post.head.find("\r\n")), "POST / HTTP/1.1") << c.what;
    // A redirect whose Location is not opened still counts as success; only the reason text tells
    // it apart.
    if (std::string(c.what).find("not opened") != std::string::npos)
      EXPECT_NE(LastNetworkError().find("not opened"), std::string::npos) << c.what;
  }
}

// An answer whose header never ends, or interim answers without end, hold
// the upload no longer than an answer may take; it fails with the reason.
TEST(HttpUpload, AServerThatNeverEndsItsAnswerIsDropped) {
  // The answer's start, then the piece repeated.
  const std::map<std::string, std::pair<std::string, std::string>> answers = {
      {"trickling", {"HTTP/1.1 200 OK\r\n", "X-Slow: 1\r\n"}},
      {"flooding", {"", "HTTP/1.1 100 Continue\r\n\r\n"}}};
  // Each case from kEndlessReplies gives its own pause, repetition count and expected reason. The
  // peer reads the whole request, sends the start and then repeats the piece.
  for (const nettest::EndlessReply& c : nettest::kEndlessReplies) {
    Post post;
    TcpPeer peer([&](SOCKET s) {
      const auto& [start, piece] = answers.at(c.what);
      ServeHttp(s, {start}, post);
      nettest::Babble(s, piece, c.pauseMs, c.count);
    });
    TUploadJob job;
    job.address = "127.0.0.1";
    job.port = peer.port();
    const DWORD start = GetTickCount();
    EXPECT_FALSE(UploadReport(job)) << c.what;
    std::printf("%s server dropped after %lu ms\n", c.what, GetTickCount() - start);
    EXPECT_NE(LastNetworkError().find(c.reason), std::string::npos) << c.what << ": " << LastNetworkError();
    // post.complete shows that the body had gone out whole before the answer held the upload up.
    EXPECT_TRUE(peer.Finish() && post.complete) << c.what;
  }
}

// A port written in the address is where the connection goes and what the
// Host header names; the configured port is for addresses without one.
TEST(HttpUpload, APortInTheAddressIsTheHostHeadersPort) {
  Post post;
  TcpPeer peer([&](SOCKET c) { ServeHttp(c, {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, post); });
  TUploadJob job;
  job.address = "http://127.0.0.1:" + std::to_string(peer.port()) + "/up";
  // This port must be ignored, because the address names one.
  job.port = 8080;
  EXPECT_TRUE(UploadReport(job)) << LastNetworkError();
  EXPECT_TRUE(peer.Finish());
  EXPECT_NE(post.head.find("\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n"), std::string::npos)
      << post.head;
}

TEST(HttpUpload, CredentialsAndSenderInTheHeader) {
  TUploadJob job;
  job.address = "127.0.0.1:PORT/x";
  job.account = "user";
  job.password = "pw";
  // The sender carries a CR LF and a second header line, which must not reach the request as a
  // line of its own.
  job.sender = "Me <me@x.test>\r\nX-Injected: 1";
  const Upload u = RunUpload(job);
  EXPECT_TRUE(u.result) << LastNetworkError();
  EXPECT_NE(u.post.head.find("\r\nAuthorization: Basic dXNlcjpwdw==\r\n"), std::string::npos) << u.post.head;
  // Only the angle-bracket address stays, with the CR LF removed, so the injected text ends up
  // inside the From line.
  EXPECT_NE(u.post.head.find("\r\nFrom: <me@x.test>X-Injected: 1"), std::string::npos) << u.post.head;
  // No header line may begin with X-Injected.
  EXPECT_EQ(u.post.head.find("\r\nX-Injected"), std::string::npos);
}

TEST(HttpUpload, HttpsIsRefusedWithoutSending) {
  TUploadJob job;
  job.address = "https://127.0.0.1:PORT/upload";
  job.account = "user";
  job.password = "secret";
  const Upload u = RunUpload(job);
  EXPECT_FALSE(u.result);
  // Refused before connecting: the peer must have seen no connection, so the credentials never
  // leave.
  EXPECT_FALSE(u.connected);
  EXPECT_NE(LastNetworkError().find("https"), std::string::npos) << LastNetworkError();
}

// Sets the system's proxy for the test and puts the old values back.
class SystemProxySetting {
 public:
  // The current values are saved before being overwritten, so the destructor can put them back.
  explicit SystemProxySetting(const std::string& server, bool enabled = true) {
    RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
    Save("ProxyEnable", enable_);
    Save("ProxyServer", server_);
    const DWORD on = enabled ? 1 : 0;
    RegSetValueExA(key_, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    RegSetValueExA(key_, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                   static_cast<DWORD>(server.size() + 1));
  }
  ~SystemProxySetting() {
    Restore("ProxyEnable", enable_);
    Restore("ProxyServer", server_);
    RegCloseKey(key_);
  }

 private:
  struct Saved {
    bool present = false;
    DWORD type = 0;
    std::string bytes;
  };
  static constexpr const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  void Save(const char* name, Saved& saved) {
    DWORD size = 0;
    // When the value is absent, present stays false and Restore deletes the value again.
    if (RegQueryValueExA(key_, name, nullptr, &saved.type, nullptr, &size) != ERROR_SUCCESS) return;
    saved.bytes.resize(size);
    // The first query only learns the size; this one reads the bytes and the type.
    saved.present = RegQueryValueExA(key_, name, nullptr, &saved.type, reinterpret_cast<BYTE*>(saved.bytes.data()), &size) == ERROR_SUCCESS;
  }
  void Restore(const char* name, const Saved& saved) {
    // Writes back the saved type and bytes unchanged, whatever the value's type was.
    if (saved.present)
      RegSetValueExA(key_, name, 0, saved.type, reinterpret_cast<const BYTE*>(saved.bytes.data()), static_cast<DWORD>(saved.bytes.size()));
    else
      RegDeleteValueA(key_, name);
  }
  HKEY key_ = nullptr;
  Saved enable_, server_;
};

TEST(HttpUpload, GoesThroughTheSystemProxyWithTheAbsoluteAddress) {
  Upload u;
  {
    TcpPeer proxy([&](SOCKET c) { ServeHttp(c, {"HTTP/1.1 200 OK\r\n\r\n"}, u.post); });
    // Only the "http=" entry names the peer; the ftp entry must be passed over.
    SystemProxySetting setting("http=127.0.0.1:" + std::to_string(proxy.port()) + " ftp=ftp.example.test:21");
    // SystemProxy gives the setting's whole text, not only the chosen entry.
    ASSERT_NE(SystemProxy().find("127.0.0.1:" + std::to_string(proxy.port()) + " ftp="), std::string::npos) << SystemProxy();
    TUploadJob job;
    job.address = "http://upload.example.test/bugs";
    u.result = UploadReport(job);
    u.connected = proxy.Finish();
  }
  EXPECT_TRUE(u.result) << LastNetworkError();
  // Through a proxy the request line holds the absolute address, with the default port 80 written
  // out.
  EXPECT_EQ(u.post.head.substr(0, u.post.head.find("\r\n")), "POST http://upload.example.test:80/bugs HTTP/1.1");
  EXPECT_NE(u.post.head.find("\r\nHost: upload.example.test:80\r\n"), std::string::npos) << u.post.head;
  EXPECT_TRUE(u.post.complete);
}

// A proxy that is written down but switched off is no proxy.
TEST(HttpUpload, ASwitchedOffProxyIsNotUsed) {
  SystemProxySetting setting("http=127.0.0.1:9 ftp=ftp.example.test:21", false);
  // With ProxyEnable set to 0, the server text is there but SystemProxy answers empty.
  EXPECT_EQ(SystemProxy(), "");
}

TEST(HttpUpload, ProxyTexts) {
  struct Case {
    std::string text;
    std::string host;
    int port;
  };
  const Case cases[] = {
      {"http=127.0.0.1:8080 ftp=ftp.example.test:21", "127.0.0.1", 8080},
      {"127.0.0.1:8080 ftp=ftp.example.test:21", "127.0.0.1", 8080},
      {"http=http://proxy.test:8000 https=secure.test:443", "proxy.test", 8000},
      {"ftp=ftp.example.test:21 HTTP=proxy.test:3128", "proxy.test", 3128},
      {"http://proxy.test:81", "proxy.test", 81},
      {"proxy.test", "proxy.test", 80},
      {"proxy.test:", "proxy.test:", 80},
      {"proxy.test:99999", "proxy.test:99999", 80},
  };
  // StripScheme and then SplitHostPort pick the http entry, matching "HTTP=" as well and taking a
  // bare first entry. A text with an empty port or one above 65535 stays whole as the host, with
  // port 80.
  for (const Case& c : cases) {
    std::string text = c.text;
    StripScheme(text);
    std::string host;
    // 80 is what remains when the text gives no usable port.
    int port = 80;
    SplitHostPort(text, host, port);
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

}  // namespace
}  // namespace crashreport
