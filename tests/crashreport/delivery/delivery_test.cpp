// Delivery through the user's mail client: MAPI through the stand-in
// mapi32.dll of the tests' helpers (it records what it got and answers as told),
// the "mailto:" link through a recorder registered in the test prefix, and
// the attachments: the report copy, the screenshot, archives.
#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "delivery_fixture.h"
#include "net_peers.h"
#include "smtp_peer.h"
#include "base/vedBase.h"
#include "delivery/vedDelivery.h"
#include "report/vedException.h"
#include "report/vedFields.h"

namespace crashreport {
namespace {

using deliverytest::BoxWatcher;
using deliverytest::FileThere;
using deliverytest::kReport;
using deliverytest::NewRecordFile;
using deliverytest::PercentDecode;
using deliverytest::QuietSettings;
using deliverytest::RegisteredRecorder;
using deliverytest::WaitForFile;

// Reads a file named by a UTF-8 path as raw bytes, without any newline translation, so the tests
// can compare exact byte sequences.
std::string ReadText(const std::string& path) { return testsupport::ReadFileBytes(testsupport::Wide(path)); }

// The MAPI record's lines of a key, in order.
std::vector<std::string> RecordValues(const std::string& record, const std::string& key) {
  // The record is one "key=value" per line. Every line whose text starts with "key=" contributes
  // the rest of that line, so a key written twice gives two entries in file order. A missing key
  // gives an empty vector.
  std::vector<std::string> values;
  size_t at = 0;
  while (at < record.size()) {
    // On the last line, find returns npos, and substr then takes everything to the end.
    const size_t end = record.find('\n', at);
    const std::string line = record.substr(at, end - at);
    // rfind(..., 0) tests only for a prefix, so "to=" does not match a line that starts with
    // "tofoo=".
    if (line.rfind(key + "=", 0) == 0) values.push_back(line.substr(key.size() + 1));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return values;
}

NVRef<crashkit::INVBitmap> SmallBitmap() {
  // An 8 by 6 bitmap, which is 48 pixels, each filled with a different value so the screenshot is
  // not one flat colour.
  NVRef<crashkit::TINVBitmap> bitmap = crashkit::TINVBitmap::Create(8, 6);
  for (size_t i = 0; i < bitmap->PixelCount(); ++i) bitmap->Pixels()[i] = static_cast<uint32_t>(i * 0x010203);
  // Hands the bitmap over through its interface type, which is what the delivery calls take.
  return NVRef<crashkit::INVBitmap>(bitmap.get());
}

// MAPI's answers and what follows from each: the fallback link, the failure
// message, the user's report file.
TEST(Delivery, MapiAnswersAndTheFallbacks) {
  // These resources are shared by every case: the temp folder, the recorder registered for
  // "mailto", and the MAPI record path given to the mail client through FAKE_MAPI_RECORD.
  testsupport::TempDir dir;
  RegisteredRecorder mailto("mailto");
  const std::string mapiRecord = testsupport::Utf8(dir.file(L"mapi.txt"));
  SetEnvironmentVariableA("FAKE_MAPI_RECORD", mapiRecord.c_str());
  const std::string reportFile = testsupport::Utf8(dir.file(L"bugreport.txt"));

  const struct Case {
    const char* what;
    // Each row gives the case name, the answer given to MAPI, whether the run is hidden, and
    // whether mailto is allowed. It then gives the expected result, whether a link is started,
    // whether a failure box appears, the flags value MAPI records, and whether the user's report
    // file survives.
    const char* answer;  // nullptr: MAPI off
    bool hidden;
    bool mailto;
    int result;
    bool linkStarted;
    bool failureBox;
    const char* flags;
    bool reportFileKept;
    bool keptWhenSent;  // AutoSave keeps the report whether or not it was sent
  } cases[] = {
      {"sent", "0", false, true, kDeliverySent, false, false, "9", false, false},
      {"cancelled: no link, no message", "1", false, true, kDeliveryCancelled, false, false, "9", true, false},
      {"failed: the link", "2", false, true, kDeliverySent, true, false, "9", true, false},
      {"failed, no link: the message", "2", false, false, kDeliveryFailed, false, true, "9", true, false},
      {"any other failure", "3", false, false, kDeliveryFailed, false, true, "9", true, false},
      {"hidden: no dialog, no link, no message", "2", true, true, kDeliveryFailed, false, false, "0", true, false},
      {"hidden and sent", "0", true, false, kDeliverySent, false, false, "0", false, false},
      {"only the link", nullptr, false, true, kDeliverySent, true, false, nullptr, true, false},
      // Told that the file keeps the report in case it was not sent, the
      // user finds it there: the file is not deleted.
      {"handed to the mail client, report kept: says where", "0", false, true, kDeliverySent, false, false, "9", true,
       true},
      {"failed, saved whatever the send did: kept", "2", false, false, kDeliveryFailed, false, true, "9", true, true},
  };
  // One of two endings of the failure message, used when the report file stays whatever the send
  // does.
  const std::string keptIn = "kept in " + reportFile + ".";
  // AutoSaveIfNotSent saves after the message, and that save may fail.
  const std::string toBeSavedIn = "to be saved in " + reportFile + ".";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NVRef<IMEModuleSettings> s = QuietSettings();
    // The settings are rebuilt for every case. Deleting the report file is switched on, so
    // reportFileKept shows whether delivery decided to keep it. The chained && stops at the first
    // setter that fails.
    ASSERT_TRUE(s->SetMailViaMapi(c.answer != nullptr) && s->SetMailViaMailto(c.mailto) && s->SetAttachBugRep(true) &&
                s->SetAttachBugRepFile(true) && s->SetDelBugRepFile(true) && s->SetBugRepFile(reportFile) &&
                s->SetScrShotDepth(8) && s->SetAutoSave(true) && s->SetAutoSaveIfNotSent(!c.keptWhenSent));
    // The user's report file is rewritten for each case, so the copy's prefix check and the
    // kept-or-deleted check see only this case's effect.
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"bugreport.txt"), "an earlier report\r\n\r\n"));
    // With MAPI off, the answer is set to "0" anyway, so no value from an earlier case lingers.
    SetEnvironmentVariableA("FAKE_MAPI_ANSWER", c.answer ? c.answer : "0");
    // Every output of the earlier case is deleted first. Otherwise the absence checks in the
    // link-only case, and the single-entry record checks, could pass or fail on leftovers.
    DeleteFileA(mapiRecord.c_str());
    const std::string copyFile = TempFolder() + "bugreport.txt", shotFile = TempFolder() + "screenShot.png";
    DeleteFileA(copyFile.c_str());
    DeleteFileA(shotFile.c_str());
    // Each case gets its own fresh record path for the link recorder.
    const std::string link = NewRecordFile(dir, L"link.txt");
    int result;
    std::vector<std::string> boxes;
    {
      // The box texts are collected while the watcher is in scope. Only the delivery call runs
      // under it.
      BoxWatcher watcher;
      // The call passes the report, the screenshot, the hidden flag and the settings. The second
      // boolean is false, so the work happens on this thread and no thread handle is asked for.
      result = DeliverReportResult(kReport, SmallBitmap().get(), nullptr, c.hidden, false, s.get(), false, nullptr);
      boxes = watcher.Texts();
    }
    EXPECT_EQ(result, c.result);
    // A failure box names MAPI's answer. It then says either that the report is kept or that it is
    // to be saved.
    if (c.failureBox) {
      // The settings' text, then why (MAPI's answer) and where the report is.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], std::string("Sorry, sending the bug report didn't work.\nthe mail program (MAPI): "
                                       "MAPISendMail answered ") +
                              c.answer + "; the bug report is " + (c.keptWhenSent ? keptIn : toBeSavedIn));
    } else if (c.keptWhenSent) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], "The bug report was handed to your mail program; if it was not sent, it is " + keptIn);
    } else {
      EXPECT_EQ(boxes, std::vector<std::string>{});
    }
    // The file survives whenever the report was not plainly sent, or whenever AutoSave keeps it
    // regardless.
    EXPECT_EQ(FileThere(reportFile), c.reportFileKept);

    if (c.answer) {
      const std::string record = ReadText(mapiRecord);
      // Visible runs record "9" and hidden runs record "0". Exactly one value is expected, so
      // MAPISendMail was called only once.
      EXPECT_EQ(RecordValues(record, "flags"), std::vector<std::string>{c.flags});
      EXPECT_EQ(RecordValues(record, "subject"), std::vector<std::string>{"Crash: ETestFailure"});
      // The body text has a non-ASCII byte and the characters &, ?, % and # in it. MAPI must
      // receive it unescaped.
      EXPECT_EQ(RecordValues(record, "body"), std::vector<std::string>{"See the report of Caf\xe9 & more? 100% #1+1"});
      // A recipient given without a display name uses its address as the name.
      const std::vector<std::string> to = {"1|Dev|SMTP:dev@example.test", "1|ops@example.test|SMTP:ops@example.test"};
      EXPECT_EQ(RecordValues(record, "to"), to);
      const std::string temp = TempFolder();
      // Both attachments are taken from the temp folder under their file names there. The
      // screenshot is sent as "screenshot.png", even though the file on disk is named
      // "screenShot.png".
      const std::vector<std::string> files = {"-1|" + temp + "bugreport.txt|bugreport.txt|present",
                                              "-1|" + temp + "screenShot.png|screenshot.png|present"};
      EXPECT_EQ(RecordValues(record, "file"), files);
      // The copy holds the user's file and the current report after it.
      const std::string copy = ReadText(copyFile);
      // The copy starts with the user's earlier file, byte for byte.
      EXPECT_EQ(copy.rfind("an earlier report\r\n\r\n", 0), 0u);
      EXPECT_NE(copy.find(kReport), std::string::npos);
    } else {
      // The link carries no files: none was prepared.
      EXPECT_FALSE(FileThere(mapiRecord));
      EXPECT_FALSE(FileThere(copyFile));
      EXPECT_FALSE(FileThere(shotFile));
    }

    if (c.linkStarted) {
      // The recorder runs as its own process, so the test waits until its line appears.
      const std::string line = WaitForFile(link);
      const size_t at = line.find("mailto:");
      ASSERT_NE(at, std::string::npos) << line;
      // The recipients, taken from "mailto:" up to the "?", are joined by a comma with no spaces.
      EXPECT_EQ(line.substr(at, line.find('?') - at), "mailto:dev@example.test,ops@example.test");
      EXPECT_EQ(line.substr(line.find("?subject="), line.find("&body=") - line.find("?subject=")),
                "?subject=Crash%3A%20ETestFailure");
      // The whole report is the body; nothing but unreserved characters is left raw.
      const std::string body = line.substr(line.find("&body="), line.rfind('"') - line.find("&body=")).substr(6);
      // Decoding the body must give back the whole report as UTF-8, converted from its ANSI text.
      EXPECT_EQ(PercentDecode(body), deliverytest::AnsiToUtf8(kReport));
      // Only letters, digits, "-", ".", "_", "~" and the "%" of escapes may appear. Every other
      // character must have been percent-encoded.
      EXPECT_EQ(body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
                std::string::npos);
    } else {
      // The test waits for any recorder still running. Otherwise an absent link file could be a
      // race instead of proof that no link was started.
      ASSERT_TRUE(deliverytest::WaitForRecordersToEnd());
      EXPECT_FALSE(FileThere(link));
    }
  }
  // Passing nullptr removes the variable, so later tests do not write to this case's record.
  SetEnvironmentVariableA("FAKE_MAPI_RECORD", nullptr);
}

// With the send in the background the call returns at once with the
// thread's handle; the thread does the work.
TEST(Delivery, InTheBackgroundOnAThreadOfItsOwn) {
  testsupport::TempDir dir;
  const std::string mapiRecord = testsupport::Utf8(dir.file(L"mapi.txt"));
  SetEnvironmentVariableA("FAKE_MAPI_RECORD", mapiRecord.c_str());
  SetEnvironmentVariableA("FAKE_MAPI_ANSWER", "0");
  NVRef<IMEModuleSettings> s = QuietSettings();
  ASSERT_TRUE(s->SetMailViaMapi(true));
  HANDLE thread = nullptr;
  // The send is hidden and runs in the background, so the call reports kDeliverySent at once and
  // hands back the thread.
  EXPECT_EQ(DeliverReportResult(kReport, nullptr, nullptr, true, true, s.get(), false, &thread), kDeliverySent);
  ASSERT_NE(thread, nullptr);
  // The work really runs on another thread, not on the caller's.
  EXPECT_NE(GetThreadId(thread), GetCurrentThreadId());
  // The record is complete only after the thread ends. The test waits at most 60 seconds for it.
  ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
  // The caller receives the handle and must close it.
  CloseHandle(thread);
  // A single "0" means the hidden background send called MAPI exactly once.
  EXPECT_EQ(RecordValues(ReadText(mapiRecord), "flags"), std::vector<std::string>{"0"});
  SetEnvironmentVariableA("FAKE_MAPI_RECORD", nullptr);
}

// Sent from an exception's settings: the exception is marked sent, and a
// report the automatic save has put into the user's file already is not
// added to the copy a second time.
TEST(Delivery, AnExceptionIsMarkedSentAndItsSavedReportNotSavedTwice) {
  testsupport::TempDir dir;
  const std::string mapiRecord = testsupport::Utf8(dir.file(L"mapi.txt"));
  SetEnvironmentVariableA("FAKE_MAPI_RECORD", mapiRecord.c_str());
  SetEnvironmentVariableA("FAKE_MAPI_ANSWER", "0");
  const std::string saved = "the saved report\r\n\r\n";
  // Both values of the exception's "saved" flag run against the same prepared user file.
  for (const bool savedAlready : {true, false}) {
    SCOPED_TRACE(savedAlready ? "saved already" : "not saved yet");
    NVRef<IMEModuleSettings> s = QuietSettings();
    ASSERT_TRUE(s->SetMailViaMapi(true) && s->SetAttachBugRep(true) && s->SetAttachBugRepFile(true) &&
                s->SetBugRepFile(testsupport::Utf8(dir.file(L"bugreport.txt"))));
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"bugreport.txt"), saved));
    TExceptionParams params;
    // The exception object is created from the module settings, and it is then used as the
    // settings source for delivery.
    params.settings = s;
    NVRef<IMEException> exception = CreateExceptionObject(params);
    auto extended = QueryInterfaceRef<IMEExceptionEx>(exception.get(), IID_IMEExceptionEx);
    auto settings = QueryInterfaceRef<IMESettings>(exception.get(), IID_IMESettings);
    ASSERT_TRUE(extended && settings);
    // This marks whether the automatic save has already written the report into the user's file.
    extended->ChangeBugReportSaved(savedAlready);
    EXPECT_FALSE(extended->BugReportSent());
    // Delivery runs hidden and in the foreground, with the exception's settings interface as the
    // settings.
    EXPECT_EQ(DeliverReportResult(kReport, nullptr, nullptr, true, false, settings.get(), false, nullptr), kDeliverySent);
    EXPECT_TRUE(extended->BugReportSent());
    const std::string copy = ReadText(TempFolder() + "bugreport.txt");
    if (savedAlready) {
      // When the report is already saved, the copy is the user's file alone, with no second report
      // appended.
      EXPECT_EQ(copy, saved);
    } else {
      // When it is not yet saved, the copy is the user's file followed by the report.
      EXPECT_EQ(copy.rfind(saved, 0), 0u);
      EXPECT_NE(copy.find(kReport), std::string::npos);
    }
  }
  SetEnvironmentVariableA("FAKE_MAPI_RECORD", nullptr);
}

// The entries of a ZIP archive's central directory.
std::vector<std::string> ZipNames(const std::string& zip) {
  std::vector<std::string> names;
  // In the ZIP format, each central-directory entry starts with "PK\x01\x02", and the header is 46
  // bytes long before the name. The at + 46 bound means a truncated header is never read. The
  // search resumes past the four signature bytes.
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos && at + 46 <= zip.size();
       at = zip.find("PK\x01\x02", at + 4)) {
    // The name's length is a little-endian 16-bit value at offsets 28 and 29. For example, 0x09
    // 0x00 gives 9, which is the length of "first.log".
    const size_t length = static_cast<unsigned char>(zip[at + 28]) | (static_cast<unsigned char>(zip[at + 29]) << 8);
    names.push_back(zip.substr(at + 46, length));
  }
  return names;
}

TEST(Delivery, AttachmentsSharingAZipNameInAnyCaseTravelAsOneArchive) {
  testsupport::TempDir dir;
  const std::string a = testsupport::Utf8(dir.file(L"a.log")), b = testsupport::Utf8(dir.file(L"b.log")),
                    c = testsupport::Utf8(dir.file(L"c.txt"));
  // Every existing file gets distinct text, so none of them is empty.
  for (const std::string& f : {a, b, c}) ASSERT_TRUE(testsupport::WriteFileBytes(testsupport::Wide(f), "text of " + f));
  NVRef<IMEAttachments> list = CreateAttachmentList();
  // "Logs.zip" and "logs.ZIP" differ only in case, so both logs go into one archive. The archive
  // takes the spelling of the first entry that named it.
  list->AddAttachment(a, "first.log", "Logs.zip", "ignored");
  list->AddAttachment(c, "plain.txt", "", "Plain");
  list->AddAttachment(b, "second.log", "logs.ZIP", "ignored");
  // The only file meant for "other.zip" does not exist, so that archive must never be created.
  list->AddAttachment(testsupport::Utf8(dir.file(L"missing.txt")), "missing.txt", "other.zip", "Other");
  // A missing file with no zip name is simply dropped from the list.
  list->AddAttachment(testsupport::Utf8(dir.file(L"gone.txt")), "gone.txt", "", "Gone");

  NVRef<IMEModuleSettings> s = QuietSettings();
  const std::string archive = TempFolder() + "Logs.zip";
  DeleteFileA(archive.c_str());
  DeleteFileA((TempFolder() + "other.zip").c_str());
  crashkit::ProgressAlertRef progress;
  TAttachmentArrays arrays;
  GatherAttachments(s.get(), list.get(), nullptr, true, false, TNetworkChannel::smtpClient, progress, arrays);
  // Gathering may leave a progress alert open, so it is dismissed if present.
  if (progress) progress->Dismiss();

  // The archive takes its place at its first member's position. The field names passed with the
  // zipped entries are replaced by the archive's name.
  EXPECT_EQ(arrays.files, (std::vector<std::string>{archive, c}));
  EXPECT_EQ(arrays.sendAsNames, (std::vector<std::string>{"Logs.zip", "plain.txt"}));
  EXPECT_EQ(arrays.fieldNames, (std::vector<std::string>{"Logs.zip", "Plain"}));
  // The archive's entries carry the names they are sent as, not the source file names.
  EXPECT_EQ(ZipNames(ReadText(archive)), (std::vector<std::string>{"first.log", "second.log"}));
  EXPECT_FALSE(FileThere(TempFolder() + "other.zip"));
}

// The program users start has no stand-in of the tests beside it: a
// mapi32.dll there would answer for the user's mail client.
TEST(Delivery, NoStandInSitsBesideTheProgram) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder = path;
  // This keeps the trailing backslash, so helper names can be appended directly.
  folder.erase(folder.rfind('\\') + 1);
  // The program's executable sits beside the test program here.
  ASSERT_TRUE(FileThere(folder + "Tonwick.exe")) << folder;
  for (const char* helper : {"mapi32.dll", "link_recorder.exe"}) EXPECT_FALSE(FileThere(folder + helper)) << helper;
  // The tests' helper folder holds the mapi32.dll the other delivery tests use.
  EXPECT_TRUE(FileThere(deliverytest::TestHelperFolder() + "mapi32.dll"));
}

// The program users start lives in a folder of its own: the program, its
// debug map, the encoder bridge and the languages, and no other program or
// library (the test programs, their DLLs and stand-ins stay in bin).
TEST(Delivery, TheProgramFolderHoldsOnlyTheProgramsOwnFiles) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string bin = path;
  // Taking the folder of the test program, with no trailing backslash, leaves bin.
  bin.erase(bin.rfind('\\'));
  // The program folder is a sibling of bin. For example, C:\w\bin\t.exe gives bin C:\w\bin, and
  // folder C:\w\program\.
  const std::string folder = bin.substr(0, bin.rfind('\\') + 1) + "program\\";
  // The program, its debug map, the encoder and the English language file must all be present.
  for (const char* own : {"Tonwick.exe", "Tonwick.ved", "lame.exe", "languages\\English.trl"})
    EXPECT_TRUE(FileThere(folder + own)) << folder << own;

  const auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // This lists the entries matching a wildcard pattern, skipping "." and "..". Each entry is
  // flagged as a folder or a file. A pattern that matches nothing gives an empty list.
  const auto entries = [](const std::string& pattern) {
    std::vector<std::pair<std::string, bool>> names;
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") names.emplace_back(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
  };
  for (const auto& [name, isFolder] : entries(folder + "*")) {
    const std::string n = lower(name);
    if (isFolder) {
      // The only subfolder allowed is the languages folder, in any letter case.
      EXPECT_EQ(n, "languages") << "a folder that is not the program's: " << name;
      continue;
    }
    // The last four characters serve as the extension. A name of four characters or fewer is
    // compared whole.
    const std::string ext = n.size() > 4 ? n.substr(n.size() - 4) : n;
    // Only executables, libraries and debug maps are checked. Any other file type may sit in the
    // folder.
    if (ext == ".exe" || ext == ".dll" || ext == ".ocx" || ext == ".ved") {
      EXPECT_TRUE(n == "tonwick.exe" || n == "tonwick.ved" || n == "lame.exe") << "not the program's: " << name;
    }
  }
  for (const auto& [name, isFolder] : entries(folder + "languages\\*")) {
    const std::string n = lower(name);
    // The languages folder may hold only .trl files and no subfolders.
    EXPECT_TRUE(!isFolder && n.size() > 4 && n.substr(n.size() - 4) == ".trl") << "languages\\" << name;
  }
}

// A network failure's message says why in the server's words, or names the
// cause the server's replies show.
TEST(Delivery, TheFailureMessageGivesTheNetworkReason) {
  testsupport::TempDir dir;
  nettest::SmtpBehaviour startTls;
  // This server demands STARTTLS before anything else.
  startTls.startTlsFirst = true;
  // Takes unencrypted mail and offers no AUTH at all, STARTTLS or not.
  nettest::SmtpBehaviour startTlsOptional;
  startTlsOptional.offerAuth = false;
  startTlsOptional.offerStartTls = true;
  const char* const kNoLoginWithoutTls =
      "the server offers no AUTH LOGIN on an unencrypted connection (it offers STARTTLS, which this program does not "
      "use)";
  const struct Case {
    const char* what;
    nettest::SmtpBehaviour behaviour;
    // When a greeting is given, the peer sends that single line instead of running an SMTP
    // session.
    const char* greeting;  // instead of the session: this line and hang up
    const char* account;
    const char* recipients;
    const char* reason;
  } cases[] = {
      {"refused at once", {}, "554 no service here\r\n", "", "dev@example.test",
       "expected reply 220, got \"554 no service here\""},
      {"encryption required, with an account", startTls, nullptr, "user", "dev@example.test", kNoLoginWithoutTls},
      {"encryption offered, not required, with an account", startTlsOptional, nullptr, "user", "dev@example.test",
       kNoLoginWithoutTls},
      {"encryption required, no account", startTls, nullptr, "", "dev@example.test",
       "expected reply 250, got \"530 5.7.0 Must issue a STARTTLS command first\""},
      {"every recipient refused", {}, nullptr, "", "reject@example.test; Other <reject-too@example.test>",
       "no recipient was accepted (<reject@example.test>: \"550 no such user\"; <reject-too@example.test>: \"550 no "
       "such user\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nettest::SmtpRecord mail;
    // A peer is started for each case and serves the client's connection on its own port.
    nettest::TcpPeer peer([&](SOCKET s) {
      if (c.greeting)
        nettest::SendAll(s, c.greeting);
      else
        nettest::ServeSmtp(s, c.behaviour, mail);
    });
    NVRef<IMEModuleSettings> s = QuietSettings();
    const std::string reportFile = testsupport::Utf8(dir.file(L"bugreport.txt"));
    // A password is set only when there is an account. AutoSave is off, so the message must end
    // with "was not saved".
    ASSERT_TRUE(s->SetMailAsSmtpClient(true) && s->SetSmtpServer("127.0.0.1") && s->SetSmtpPort(peer.port()) &&
                s->SetSmtpAccount(c.account) && s->SetSmtpPassword(*c.account ? "pw" : "") &&
                s->SetMailAddr(c.recipients) && s->SetMailFrom("me@example.test") && s->SetBugRepFile(reportFile) &&
                s->SetAutoSave(false));
    std::vector<std::string> boxes;
    {
      BoxWatcher watcher;
      EXPECT_EQ(DeliverReportResult(kReport, nullptr, nullptr, false, false, s.get(), false, nullptr),
                kDeliveryFailed);
      boxes = watcher.Texts();
    }
    EXPECT_EQ(boxes, std::vector<std::string>{std::string("Sorry, sending the bug report didn't work.\n") + c.reason +
                                              "; the bug report was not saved."});
    // The peer is shut down before the next case starts a new one.
    peer.Finish();
  }
}

TEST(Delivery, ScreenshotDepthSettingsGiveThePngSizeClass) {
  // The listed depths map to classes 1 through 5. Every other value gives 0, including 8, 24, 0
  // and 102401, which is one more than a listed depth.
  const std::map<int32_t, int> cases = {{4, 1}, {51200, 2}, {102400, 3}, {204800, 4}, {307200, 5},
                                        {8, 0}, {24, 0},    {0, 0},      {102401, 0}};
  for (const auto& [depth, sizeClass] : cases) EXPECT_EQ(ScreenshotSizeClass(depth), sizeClass) << depth;
}

}  // namespace
}  // namespace crashreport

// Registered with gtest during static initialisation, so its setup and teardown run around every
// test in this program.
static ::testing::Environment* const gMailClient =
    ::testing::AddGlobalTestEnvironment(new deliverytest::StandInMailClient);
