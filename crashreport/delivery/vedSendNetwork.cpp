// The network channel of a delivery: the HTTP upload or the SMTP client, with
// Winsock started around the send and the progress areas captioned by the
// settings' texts.

#include "vedDelivery.h"
#include "vedNetBase.h"
#include "settings/vedSettings.h"

namespace crashreport {

namespace {

// Passes everything on to the delivery's progress window; the mail and upload
// steps name their areas by the settings key of the caption ("ConnMsg"),
// which becomes the settings' text here.
class TCaptionedProgress : public crashkit::IProgressAlert {
 public:
  // Every method forwards to window_, so it must not be null; SendNetwork builds this wrapper but
  // uses it only when send.progress is set. settings may be null.
  TCaptionedProgress(crashkit::IProgressAlert* window, IMESettings* settings) : window_(window), settings_(settings) {}

  // Only IUnknown and IProgressAlert are answered, both with this object; a null out pointer gets
  // E_POINTER before anything is written.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = (iid == IID_IUnknown || iid == crashkit::IID_IProgressAlert) ? this : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  // Lives on the sender's stack for one send.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  std::string STDMETHODCALLTYPE TitleText() override { return window_->TitleText(); }
  void STDMETHODCALLTYPE ChangeTitle(const std::string& text) override { window_->ChangeTitle(text); }
  int32_t STDMETHODCALLTYPE CurrentPosition() override { return window_->CurrentPosition(); }
  void STDMETHODCALLTYPE MoveTo(int32_t position) override { window_->MoveTo(position); }
  // The only method that changes what passes through: the caption is translated by Caption, and
  // the weight is passed on as it is.
  void STDMETHODCALLTYPE AppendArea(const std::string& caption, int64_t weight) override {
    window_->AppendArea(Caption(caption), weight);
  }
  void STDMETHODCALLTYPE ResetAreas() override { window_->ResetAreas(); }
  void STDMETHODCALLTYPE FinishArea() override { window_->FinishArea(); }
  int32_t STDMETHODCALLTYPE CurrentAreaIndex() override { return window_->CurrentAreaIndex(); }
  void STDMETHODCALLTYPE SelectArea(int32_t index) override { window_->SelectArea(index); }
  void STDMETHODCALLTYPE PumpMessages() override { window_->PumpMessages(); }
  bool STDMETHODCALLTYPE Open(HWND parent, bool activate) override { return window_->Open(parent, activate); }
  void STDMETHODCALLTYPE Dismiss() override { window_->Dismiss(); }

 private:
  // Empty keys (SmtpProgressAreas adds several), unknown keys such as kPrepareCaption, and every
  // key when there are no settings come back unchanged; "ConnMsg", for example, becomes whatever
  // settings_->ConnMsg() returns.
  std::string Caption(const std::string& key) {
    if (!settings_ || key.empty()) return key;
    using Getter = std::string (IMESettings::*)();
    // Pointer-to-member getters, so a single loop can map each key to its settings text.
    static const std::pair<const char*, Getter> kTexts[] = {
        {"MxLookMsg", &IMESettings::MxLookMsg},     {"ConnMsg", &IMESettings::ConnMsg},
        {"AuthMsg", &IMESettings::AuthMsg},         {"SendMailMsg", &IMESettings::SendMailMsg},
        {"FieldMsg", &IMESettings::FieldMsg},       {"SendAttMsg", &IMESettings::SendAttMsg},
        {"SendFinalMsg", &IMESettings::SendFinalMsg}};
    for (const auto& [name, getter] : kTexts)
      if (key == name) return (settings_->*getter)();
    return key;
  }

  crashkit::IProgressAlert* window_;
  IMESettings* settings_;
};

const char kPrepareCaption[] = "Prepare attachments...";

}  // namespace

bool SendNetwork(TNetworkSend& send) {
  WSADATA data;
  // A nonzero result is itself the error code and is recorded as the reason. No WSACleanup
  // follows, because startup did not succeed.
  const int started = WSAStartup(MAKEWORD(1, 1), &data);
  if (started != 0) {
    SetNetworkError("WSAStartup failed: " + std::to_string(started));
    return false;
  }
  // Constructed after startup, this outer deadline bounds the whole upload or mail to
  // kDeliverySeconds; the inner deadlines of the jobs leave it in place.
  const TDeliveryDeadline deadline;
  TCaptionedProgress captioned(send.progress, send.settings);
  // With no window, the jobs get a null progress and skip all their area steps.
  crashkit::IProgressAlert* progress = send.progress ? &captioned : nullptr;
  if (progress) {
    progress->ResetAreas();
    // The preparation area comes first, with weight 1000, ahead of the areas that the upload or
    // the SMTP job appends.
    progress->AppendArea(kPrepareCaption, 1000);
  }
  // A static empty set stands in when there are no attachments, so the copies below need no null
  // checks.
  static const TAttachmentArrays kNone;
  const TAttachmentArrays& files = send.attachments ? *send.attachments : kNone;

  bool sent = false;
  if (send.channel == TNetworkChannel::http) {
    if (send.server.empty()) {
      SetNetworkError("no upload address (HttpServer) is set");
    } else {
      TUploadJob job;
      job.address = send.server;
      job.port = send.port;
      job.account = send.account;
      job.password = send.password;
      job.sender = send.sender;
      job.fields = send.fields;
      job.files = files.files;
      job.sendAsNames = files.sendAsNames;
      job.fieldNames = files.fieldNames;
      job.progress = progress;
      sent = UploadReport(job);
    }
  } else if (send.channel == TNetworkChannel::smtpServer || send.channel == TNetworkChannel::smtpClient) {
    // smtpClient relays through the configured server; smtpServer leaves job.server empty, so
    // SendSmtpMail looks up each recipient's mail exchanger.
    const bool viaServer = send.channel == TNetworkChannel::smtpClient;
    std::string recipients = send.recipients;
    // The count is taken from a normalized copy only to reject an empty list; the job receives the
    // list as configured, and SendSmtpMail normalizes it itself.
    if (CountAddresses(recipients) == 0) {
      SetNetworkError("no recipient (MailAddr) is set");
    } else if (viaServer && send.server.empty()) {
      SetNetworkError("no mail server (SmtpServer) is set");
    } else {
      TMailJob job;
      job.sender = send.sender;
      job.recipients = send.recipients;
      job.progress = progress;
      job.port = send.port;
      job.password = send.password;
      job.account = send.account;
      job.server = viaServer ? send.server : std::string();
      job.files = files.files;
      job.sendAsNames = files.sendAsNames;
      job.fieldNames = files.fieldNames;
      job.body = send.body;
      job.subject = send.subject;
      job.dnsServers = send.dnsServers;
      sent = SendSmtpMail(job);
    }
  } else {
    SetNetworkError("no network channel is switched on");
  }
  // Keep the reason across the cleanup.
  const std::string why = LastNetworkError();
  // Called only on this path, after a successful WSAStartup.
  WSACleanup();
  // A success clears any reason left over from an earlier failed step, such as a mail exchanger
  // that did not answer.
  SetNetworkError(sent ? "" : why);
  // The window is closed after every outcome, including the configuration errors above.
  if (progress) progress->Dismiss();
  return sent;
}

}  // namespace crashreport
