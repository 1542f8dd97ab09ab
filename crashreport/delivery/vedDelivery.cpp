// Report delivery: sender, subject and body from the settings, the
// attachments, one network channel, then MAPI and a "mailto:" link as
// fallbacks; optionally on a background thread of its own.

#include <memory>
#include <vector>

#include "text/string_routines.h"
#include "base/vedBase.h"
#include "vedDelivery.h"
#include "report/vedException.h"
#include "report/vedFields.h"
#include "file/vedReportFile.h"
#include "settings/vedSettings.h"

namespace crashreport {

namespace {

constexpr int kBlockedWaitMs = 250;
const char kSenderName[] = "vedUdivez ";

void NotTopmost(HWND window) {
  if (window) SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Hands the delivery to a thread of its own; false when none could start.
bool StartBackgroundDelivery(const std::string& report, crashkit::INVBitmap* screenshot, HWND owner, bool hidden,
                             IMESettings* settings, HANDLE* threadHandle) {
  NotTopmost(owner);
  auto record = std::make_unique<TSendBugReportExRec>();
  record->report = report;
  record->screenshot = crashkit::NVRef<crashkit::INVBitmap>(screenshot);
  record->hidden = hidden;
  record->settings = crashkit::NVRef<IMESettings>(settings);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, DeliveryThreadProc, record.get(), 0, &id);
  if (!thread) {
    OutputDebugStringA(("report delivery: CreateThread failed: " + crashkit::ErrorCodeToText(GetLastError()) +
                        "; sending on the calling thread\n").c_str());
    return false;
  }
  record.release();  // the thread frees it
  if (threadHandle)
    *threadHandle = thread;
  else
    CloseHandle(thread);
  return true;
}

// "MailFrom", else the first recipient as "vedUdivez <address>", else empty.
std::string SenderOf(IMESettings* settings) {
  std::string sender = settings->MailFrom();
  if (!sender.empty()) return sender;
  std::string list = settings->MailAddr();
  if (list.empty()) return {};
  const std::string first = CountAddresses(list) > 1 ? crashkit::GetField(list, 1, ',') : list;
  return kSenderName + AngleAddress(first, false);
}

// The report copy to attach. Holds where the source is and whether it is to
// be deleted after a successful send.
struct TReportCopy {
  std::string source;
  bool deleteSource = false;
};

void AttachReportCopy(const std::string& report, IMESettings* settings, IMEExceptionEx* exception,
                      IMEAttachments* list, TReportCopy& copyInfo) {
  copyInfo.source = AbsolutePath(ExpandReportFileName(settings));
  const std::string copy = TempFolder() + FileNamePart(copyInfo.source);
  bool copied = false;
  if (settings->AttachBugRepFile()) {
    copied = CopyFileA(copyInfo.source.c_str(), copy.c_str(), FALSE) != 0;
    if (copied)
      copyInfo.deleteSource = settings->DelBugRepFile();
    else
      OutputDebugStringA(("report delivery: CopyFileA(" + copyInfo.source + ") failed: " +
                          crashkit::ErrorCodeToText(GetLastError()) + "\n").c_str());
  }
  // Without the user's file the copy holds only the current report.
  if (!copied) DeleteFileA(copy.c_str());
  const bool holdsCurrent = copied && exception && exception->BugReportSaved();
  if (!holdsCurrent && !SaveReportToFile(copy, report, nullptr, true, settings)) DeleteFileA(copy.c_str());
  if (FileExists(copy)) {
    list->AddAttachment(copy, settings->BugRepSendAs(), settings->BugRepZip(), "BugReport");
  } else {
    copyInfo.deleteSource = false;
  }
}

std::string AttachScreenshot(crashkit::INVBitmap* screenshot, IMESettings* settings, IMEAttachments* list) {
  const std::string path = TempFolder() + "screenShot.png";
  DeleteFileA(path.c_str());
  if (!screenshot->SaveAsPng(path, ScreenshotSizeClass(settings->ScrShotDepth()))) {
    OutputDebugStringA(("report delivery: the screenshot could not be saved as " + path + "\n").c_str());
    return {};
  }
  list->AddAttachment(path, settings->ScrShotSendAs(), settings->ScrShotZip(), "ScreenShot");
  return path;
}

void AddExtraAttachments(IMESettings* settings, IMEAttachments* list) {
  NVRef<IMEAttachments> extra = settings->ExtraAttachments();
  if (!extra) return;
  NVRef<IMEAttachments> copy = extra->CopyList();
  for (int i = 0; i < copy->EntryCount(); ++i) {
    std::string file, sendAs, zip, field;
    if (copy->AttachmentAt(i, file, sendAs, zip, field)) list->AddAttachment(file, sendAs, zip, field);
  }
}

NVRef<IMEFields> DeliveryFields(IMESettings* settings, const std::string& sender, const std::string& subject,
                                const std::string& body, const std::string& recipients) {
  NVRef<IMEFields> extra = settings->ExtraFields();
  NVRef<IMEFields> fields = extra ? extra->CopyList() : CreateFieldList(nullptr, nullptr, true);
  const std::pair<const char*, const std::string*> values[] = {
      {"MailFrom", &sender}, {"MailSubject", &subject}, {"MailBody", &body}, {"MailAddr", &recipients}};
  for (const auto& [name, value] : values)
    if (!value->empty()) fields->PutContent(name, *value);
  return fields;
}

// Where AutoSave keeps the report, as the user finds it.
std::string KeptReportFile(IMESettings* settings) { return AbsolutePath(ExpandReportFileName(settings)); }

// The report is saved whether or not it was sent.
bool KeptWhenSent(IMESettings* settings) { return settings->AutoSave() && !settings->AutoSaveIfNotSent(); }

// "SendFailMsg", then a line with the reasons of the channels tried and
// what became of the report. "Kept" only where the report is in the file or
// goes there whatever the send did; the save of AutoSaveIfNotSent comes
// later and may still fail, so it is only announced.
std::string FailureMessage(IMESettings* settings, IMEExceptionEx* exception, const std::vector<std::string>& reasons) {
  std::string why;
  for (const std::string& reason : reasons) {
    if (reason.empty()) continue;
    if (!why.empty()) why += "; ";
    why += reason;
  }
  if (why.empty()) why = "no way of sending is switched on";
  std::string kept = "the bug report was not saved";
  if ((exception && exception->BugReportSaved()) || KeptWhenSent(settings))
    kept = "the bug report is kept in " + KeptReportFile(settings);
  else if (settings->AutoSave())
    kept = "the bug report is to be saved in " + KeptReportFile(settings);
  return settings->SendFailMsg() + "\n" + why + "; " + kept + ".";
}

std::string HandedOnMessage(IMESettings* settings) {
  return "The bug report was handed to your mail program; if it was not sent, it is kept in " +
         KeptReportFile(settings) + ".";
}

}  // namespace

thread_local std::string gMailClientError;

const std::string& LastMailClientError() { return gMailClientError; }

void SetMailClientError(const std::string& why) {
  gMailClientError = why;
  if (!why.empty()) OutputDebugStringA(("report delivery: " + why + "\n").c_str());
}

TNetworkChannel ChosenChannel(IMESettings* settings) {
  if (settings->UploadViaHttp()) return TNetworkChannel::http;
  if (settings->MailAsSmtpServer()) return TNetworkChannel::smtpServer;
  if (settings->MailAsSmtpClient()) return TNetworkChannel::smtpClient;
  return TNetworkChannel::none;
}

int ScreenshotSizeClass(int32_t depth) {
  switch (depth) {
    case 4: return crashkit::pngGrey;
    case 51200: return crashkit::png50K;
    case 102400: return crashkit::png100K;
    case 204800: return crashkit::png200K;
    case 307200: return crashkit::png300K;
    default: return crashkit::pngColour;
  }
}

int DeliverReportResult(const std::string& report, crashkit::INVBitmap* screenshot, HWND owner, bool hidden,
                        bool background, IMESettings* settings, bool inThread, HANDLE* threadHandle) {
  if (!settings) return kDeliveryFailed;
  if (background && !inThread && !LoaderLockHeld(kBlockedWaitMs) &&
      StartBackgroundDelivery(report, screenshot, owner, hidden, settings, threadHandle))
    return kDeliverySent;

  // The settings of an exception object lead to its flags.
  NVRef<IMEExceptionEx> exception;
  IMEExceptionEx* extended = nullptr;
  if (SUCCEEDED(settings->QueryInterface(IID_IMEExceptionEx, reinterpret_cast<void**>(&extended))))
    exception = NVRef<IMEExceptionEx>::Adopt(extended);

  const std::string recipients = settings->MailAddr();
  const std::string sender = SenderOf(settings);
  const std::string exceptClass = ReportHeaderField(report, "exception class");
  const std::string exceptMessage = ReportHeaderField(report, "exception message");
  std::string subject = settings->MailSubj();
  std::string body = settings->MailBody();
  ExpandTextVariables(settings->ModuleHandle(), subject, exceptClass, report, exceptMessage);
  ExpandTextVariables(settings->ModuleHandle(), body, exceptClass, report, exceptMessage);

  const TNetworkChannel channel = ChosenChannel(settings);
  const bool viaMapi = settings->MailViaMapi();
  TReportCopy reportCopy;
  std::string screenshotFile;
  TAttachmentArrays arrays;
  crashkit::ProgressAlertRef progress;
  // The "mailto:" link carries no files.
  if (channel != TNetworkChannel::none || viaMapi) {
    NVRef<IMEAttachments> list = CreateAttachmentList();
    if (settings->AttachBugRep()) AttachReportCopy(report, settings, exception.get(), list.get(), reportCopy);
    if (screenshot) screenshotFile = AttachScreenshot(screenshot, settings, list.get());
    AddExtraAttachments(settings, list.get());
    GatherAttachments(settings, list.get(), owner, hidden, inThread, channel, progress, arrays);
  }

  bool sent = false;
  if (channel != TNetworkChannel::none) {
    NVRef<IMEFields> fields = DeliveryFields(settings, sender, subject, body, recipients);
    TNetworkSend send;
    send.channel = channel;
    send.settings = settings;
    send.sender = sender;
    send.recipients = recipients;
    send.subject = subject;
    send.body = body;
    send.fields = fields.get();
    send.attachments = &arrays;
    send.progress = progress.get();
    switch (channel) {
      case TNetworkChannel::http:
        send.server = settings->HttpServer();
        send.port = settings->HttpPort();
        send.account = settings->HttpAccount();
        send.password = settings->HttpPassword();
        break;
      case TNetworkChannel::smtpServer:
        send.port = 25;
        break;
      default:
        send.server = settings->SmtpServer();
        send.port = settings->SmtpPort();
        send.account = settings->SmtpAccount();
        send.password = settings->SmtpPassword();
        break;
    }
    sent = SendNetwork(send);
  }
  if (progress) progress->Dismiss();
  // MAPI still needs the screenshot when it comes next.
  if (!screenshotFile.empty() && (sent || !viaMapi)) DeleteFileA(screenshotFile.c_str());

  std::vector<std::string> reasons;
  if (channel != TNetworkChannel::none && !sent) reasons.push_back(LastNetworkError());
  int result = sent ? kDeliverySent : kDeliveryFailed;
  if (result == kDeliveryFailed && viaMapi) {
    result = SendViaMapi(recipients, subject, body, hidden, owner, arrays.sendAsNames, arrays.files);
    if (result == kDeliveryFailed) reasons.push_back(LastMailClientError());
  }
  if (result == kDeliveryFailed && settings->MailViaMailto() && !hidden) {
    // The user's mail program gets no file: the user's report file stays.
    reportCopy.deleteSource = false;
    NotTopmost(owner);
    if (SendViaMailto(recipients, subject, report))
      result = kDeliverySent;
    else
      reasons.push_back(LastMailClientError());
  }
  if (!hidden) {
    // Handing the report to a mail program is not delivery: the user learns
    // where the report is kept, and on a failure why it failed.
    if (result == kDeliveryFailed) {
      MessageBoxA(owner, FailureMessage(settings, exception.get(), reasons).c_str(), nullptr, MB_ICONERROR);
    } else if (result == kDeliverySent && !sent && KeptWhenSent(settings)) {
      // The user is told the file keeps the report in case the mail program
      // did not send it: so the file stays.
      reportCopy.deleteSource = false;
      MessageBoxA(owner, HandedOnMessage(settings).c_str(), settings->SendBoxTitle().c_str(), MB_ICONINFORMATION);
    }
  }

  if (result == kDeliverySent) {
    if (exception) exception->ChangeBugReportSent(true);
    if (reportCopy.deleteSource && settings->DelBugRepFile() && !reportCopy.source.empty()) {
      SetFileAttributesA(reportCopy.source.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!DeleteFileA(reportCopy.source.c_str()))
        OutputDebugStringA(("report delivery: DeleteFileA(" + reportCopy.source + ") failed: " +
                            crashkit::ErrorCodeToText(GetLastError()) + "\n").c_str());
    }
  }
  return result;
}

bool DeliverReport(const std::string& report, crashkit::INVBitmap* screenshot, HWND owner, bool hidden,
                   bool background, IMESettings* settings, bool inThread, HANDLE* threadHandle) {
  return DeliverReportResult(report, screenshot, owner, hidden, background, settings, inThread, threadHandle) ==
         kDeliverySent;
}

DWORD WINAPI DeliveryThreadProc(void* parameter) {
  std::unique_ptr<TSendBugReportExRec> record(static_cast<TSendBugReportExRec*>(parameter));
  DeliverReportResult(record->report, record->screenshot.get(), nullptr, record->hidden, true, record->settings.get(),
                      true, nullptr);
  return 0;
}

}  // namespace crashreport
