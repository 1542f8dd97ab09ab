// Report delivery: the attachments (report copy, screenshot, extra files,
// optionally packed into ZIP archives), one network channel chosen by the
// settings (HTTP upload, SMTP to the recipients' mail exchangers, SMTP through
// a server), then the local mail client through MAPI and a "mailto:" link as
// fallbacks. A send can run on a background thread of its own.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "progress/progress_alert.h"
#include "vedNetwork.h"

namespace crashreport {

class IMESettings;
class IMEFields;
class IMEAttachments;

// Results of a delivery and of the MAPI route.
enum : int { kDeliveryFailed = 0, kDeliverySent = 1, kDeliveryCancelled = 2 };

// Sends the finished report. With background (and not inThread) the work goes
// to a thread of its own, whose handle is stored in threadHandle (or closed
// when that is nil); a started thread counts as sent. Returns kDeliverySent,
// kDeliveryCancelled (the user cancelled in the mail client: no fallback, no
// message) or kDeliveryFailed.
int DeliverReportResult(const std::string& report, crashkit::INVBitmap* screenshot, HWND owner, bool hidden,
                        bool background, IMESettings* settings, bool inThread, HANDLE* threadHandle);
// The same; true only when the report was sent (or handed to the thread).
bool DeliverReport(const std::string& report, crashkit::INVBitmap* screenshot, HWND owner, bool hidden,
                   bool background, IMESettings* settings, bool inThread, HANDLE* threadHandle);

// Why the mail client's route (MAPI or the "mailto:" link) last failed on
// this thread.
const std::string& LastMailClientError();
void SetMailClientError(const std::string& why);

// Empties a send-thread slot for a new send: a thread that has ended is
// closed; one that still runs is kept (with its handle) until it ends.
void ReleaseSendThreadSlot(HANDLE* slot);
// Waits for the slot's send and for every kept one, all together at most
// kSendThreadsWaitMs (a network send ends within kDeliverySeconds; a mail
// client's dialogue may not), closes their handles and clears the slot.
// false when a send still ran when the wait ended.
constexpr DWORD kSendThreadsWaitMs = (kDeliverySeconds + 15) * 1000;
bool WaitForSendThreads(HANDLE* slot);
// How many earlier sends are kept and still running.
size_t KeptSendThreads();

// What a background delivery gets; the thread owns and frees it.
struct TSendBugReportExRec {
  std::string report;
  crashkit::NVRef<crashkit::INVBitmap> screenshot;
  bool hidden = false;
  crashkit::NVRef<IMESettings> settings;
};
// Runs the delivery of a TSendBugReportExRec (passed as the thread parameter)
// without owner window, frees the record, returns 0.
DWORD WINAPI DeliveryThreadProc(void* record);

// The network channel the settings choose (exactly one).
enum class TNetworkChannel { none, http, smtpServer, smtpClient };
TNetworkChannel ChosenChannel(IMESettings* settings);

// Files ready to send, one entry per file in each list.
struct TAttachmentArrays {
  std::vector<std::string> files;
  std::vector<std::string> sendAsNames;
  std::vector<std::string> fieldNames;
};

// The PNG size class for a "ScrShotDepth" value.
int ScreenshotSizeClass(int32_t depth);

// Opens the progress window (unless hidden and "AutoSendBox" is off) with the
// areas of the channel, and turns the list into the arrays: files without a
// zip name go as they are; all entries sharing a zip name (letter case
// ignored) go as one archive in the temporary folder named by the first.
// Missing files are skipped.
void GatherAttachments(IMESettings* settings, IMEAttachments* list, HWND owner, bool hidden, bool inThread,
                       TNetworkChannel channel, crashkit::ProgressAlertRef& progress, TAttachmentArrays& arrays);

// MAPISendMail through "mapi32.dll": kDeliverySent, kDeliveryCancelled
// (MAPI_USER_ABORT) or kDeliveryFailed.
int SendViaMapi(const std::string& recipients, const std::string& subject, const std::string& body, bool hidden,
                HWND owner, const std::vector<std::string>& sendAsNames, const std::vector<std::string>& files);

// The text as UTF-8 (from the ANSI code page) with every byte but the
// unreserved characters A-Z a-z 0-9 "-" "." "_" "~" percent-encoded.
std::string MailtoEscape(const std::string& text);
// The longest command line CreateProcess takes.
constexpr size_t kMaxCommandLine = 32766;
// The mail program's command with the "mailto:" link put in for "%1" (or
// appended). When the line would be longer than kMaxCommandLine, the body is
// shortened at a whole escape and ends with a note that the report was cut.
std::string MailtoCommandLine(const std::string& command, const std::string& recipients, const std::string& subject,
                              const std::string& body);
// Starts the program registered for "mailto" with the link; true when it started.
bool SendViaMailto(const std::string& recipients, const std::string& subject, const std::string& body);

// One network send, as the delivery prepared it.
struct TNetworkSend {
  TNetworkChannel channel = TNetworkChannel::none;
  IMESettings* settings = nullptr;  // the progress captions; may be nil
  std::string server;  // HTTP: the upload address; SMTP client: the mail server
  int port = 0;
  std::string account;
  std::string password;
  std::string sender;
  std::string recipients;
  std::string subject;
  std::string body;
  IMEFields* fields = nullptr;  // HTTP only; may be nil
  const TAttachmentArrays* attachments = nullptr;  // may be nil
  crashkit::IProgressAlert* progress = nullptr;    // may be nil
  // Mail-exchanger mode: the resolvers to ask (empty: the system's).
  std::vector<TDnsServer> dnsServers;
};
// Starts Winsock and sends by the channel; true when sent. A channel without
// its server or recipients fails with the reason in LastNetworkError.
bool SendNetwork(TNetworkSend& send);

}  // namespace crashreport
