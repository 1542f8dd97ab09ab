// Sending through the user's mail client: MAPISendMail of "mapi32.dll".

#include <windows.h>

#include <mapi.h>

#include "text/string_routines.h"
#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "vedDelivery.h"

namespace crashreport {

namespace {

// Hands the report to the user's mail client through MAPISendMail, loaded from mapi32.dll at run
// time. SendViaMapi gives up at once when LoaderLockHeld reports a hold within 250 ms. It then
// builds MAPI recipient and file records whose strings point into local vectors and the caller's
// arguments. Around the call it releases the held main thread and lowers a topmost owner window.
// The result maps to sent, cancelled or failed.
constexpr int kBlockedWaitMs = 250;

void Trace(const std::string& text) { SetMailClientError("the mail program (MAPI): " + text); }

}  // namespace

// The records hold raw pointers into names, addresses, files, sendAsNames, subject and body, so
// none of these may change until sendMail returns.
int SendViaMapi(const std::string& recipients, const std::string& subject, const std::string& body, bool hidden,
                HWND owner, const std::vector<std::string>& sendAsNames, const std::vector<std::string>& files) {
  if (LoaderLockHeld(kBlockedWaitMs)) {
    Trace("the process is blocked");
    return kDeliveryFailed;
  }
  HMODULE mapi = LoadLibraryA("mapi32.dll");
  if (!mapi) {
    Trace("LoadLibrary(mapi32.dll) failed: " + crashkit::ErrorCodeToText(GetLastError()));
    return kDeliveryFailed;
  }
  auto sendMail = reinterpret_cast<LPMAPISENDMAIL>(GetProcAddress(mapi, "MAPISendMail"));
  if (!sendMail) {
    Trace("mapi32.dll has no MAPISendMail");
    FreeLibrary(mapi);
    return kDeliveryFailed;
  }

  // Every entry is "name <address>" or a bare address.
  std::string list = recipients;
  const int count = CountAddresses(list);
  std::vector<std::string> names, addresses;
  for (int i = 0; i < count; ++i) {
    const std::string entry = crashkit::GetField(list, i + 1, ',');
    const size_t lt = entry.find('<');
    if (lt == std::string::npos) {
      names.push_back(entry);
      // A bare entry serves as both display name and address. "Ann <a@x>" gives the name "Ann" and
      // the address "SMTP:a@x".
      addresses.push_back("SMTP:" + entry);
    } else {
      std::string name = entry.substr(0, lt);
      crashkit::TrimInPlace(name);
      const size_t gt = entry.find('>', lt);
      names.push_back(name);
      addresses.push_back("SMTP:" + entry.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1));
    }
  }
  std::vector<MapiRecipDesc> recips(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    recips[i].ulRecipClass = MAPI_TO;
    recips[i].lpszName = const_cast<char*>(names[i].c_str());
    recips[i].lpszAddress = const_cast<char*>(addresses[i].c_str());
  }
  std::vector<MapiFileDesc> fileDescs(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    // An nPosition of -1 leaves the attachment's place to the client. The file name is empty when
    // no send-as name is given for that file.
    fileDescs[i].nPosition = static_cast<ULONG>(-1);
    fileDescs[i].lpszPathName = const_cast<char*>(files[i].c_str());
    fileDescs[i].lpszFileName = const_cast<char*>(i < sendAsNames.size() ? sendAsNames[i].c_str() : "");
  }
  MapiMessage message{};
  message.lpszSubject = const_cast<char*>(subject.c_str());
  message.lpszNoteText = const_cast<char*>(body.c_str());
  message.nRecipCount = static_cast<ULONG>(recips.size());
  message.lpRecips = recips.empty() ? nullptr : recips.data();
  message.nFileCount = static_cast<ULONG>(fileDescs.size());
  message.lpFiles = fileDescs.empty() ? nullptr : fileDescs.data();

  // The mail is sent unattended only when hidden is asked for and there is at least one recipient;
  // otherwise the client shows its logon and compose dialogs.
  const FLAGS flags = hidden && count > 0 ? 0 : MAPI_LOGON_UI | MAPI_DIALOG;
  const bool topmost = owner && (GetWindowLongA(owner, GWL_EXSTYLE) & WS_EX_TOPMOST);
  if (topmost) SetWindowPos(owner, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The mail client may need the program's main thread (its windows).
  const bool mainHeld = MainThreadHeld();
  // The main thread is released only when it was held, and taken back right after the call, so the
  // caller finds the hold as it left it.
  if (mainHeld) ReleaseMainThread();
  const ULONG answer = sendMail(0, reinterpret_cast<ULONG_PTR>(owner), &message, flags, 0);
  if (mainHeld) HoldMainThread();
  if (topmost) SetWindowPos(owner, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The library stays loaded: a mail client may leave threads of its own in it.

  SetMailClientError("");
  // The error text was cleared before the answer is mapped, so only a failure leaves a reason
  // behind.
  if (answer == SUCCESS_SUCCESS) return kDeliverySent;
  if (answer == MAPI_USER_ABORT) return kDeliveryCancelled;
  Trace("MAPISendMail answered " + std::to_string(answer));
  return kDeliveryFailed;
}

}  // namespace crashreport
