// The assistants' outputs in the report, the contact form's remembered name
// and e-mail, and the e-mail syntax check.
#include <windows.h>

#include <shellapi.h>

#include <cctype>
#include <map>
#include <mutex>

#include "assistant/assistant_items.h"
#include "base/vedBase.h"
#include "catching/vedCatch.h"

namespace crashreport {
namespace {

// The per-user key holding RememberName and RememberEmail; it is written only when the contact
// form closes with result 1 and the remember box decides.
const char kContactKey[] = "Software\\Belvoy\\ContactForm";

template <class I>
NVRef<I> ItemAs(const NVRef<crashkit::INVItem>& item, REFIID iid) {
  return QueryInterfaceRef<I>(item.get(), iid);
}

// A free-text name fit for a mail header: no CR, LF or other control
// characters, and quoted when it holds anything beyond plain words.
std::string HeaderSafeName(const std::string& name) {
  std::string clean;
  // Control characters below 0x20 and DEL are dropped; bytes 0x80 and above are kept.
  for (unsigned char c : name)
    if (c >= 0x20 && c != 0x7F) clean += static_cast<char>(c);
  while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  while (!clean.empty() && clean.front() == ' ') clean.erase(0, 1);
  // Plain means only letters, digits, space, '-', apostrophe, '_' and non-ASCII bytes: "Dev Team"
  // stays as it is, while "Dev Team (QA)" gets quoted.
  bool plain = true;
  for (unsigned char c : clean)
    if (!(std::isalnum(c) || c == ' ' || c == '-' || c == '\'' || c == '_' || c >= 0x80)) plain = false;
  if (plain) return clean;
  std::string quoted = "\"";
  for (char c : clean) {
    // Quotes and backslashes are escaped, so Dev "QA" becomes "Dev \"QA\"".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The screenshot being edited in an external editor, per form.
struct EditingState {
  // FileStamp of the temp file when it was saved or last loaded; any other stamp means it was
  // written since.
  uint64_t stamp = 0;
  // The editor process from ShellExecuteEx; it is closed once that process has ended or the form
  // closes.
  HANDLE editor = nullptr;
};
// Guards g_editing; HandleScreenshotForm holds it for its whole run, editor start included.
std::mutex g_editingLock;
std::map<crashkit::INVForm*, EditingState> g_editing;

// Every form uses this same file; the result is empty when there is no temp folder.
std::string ScreenshotTempFile() {
  const std::string folder = TempFolder();
  return folder.empty() ? std::string() : folder + "screenShot.bmp";
}

// The file's last-write time in 100 ns units (0 if missing): quick edits
// within the same two seconds still change it.
uint64_t FileStamp(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  // Joins the two halves of the FILETIME into one 64-bit count.
  return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

}  // namespace

// Each assistant form closed with result 1 adds its labelled outputs: check boxes go to the header
// as yes or no, and edits go to the header or to a section of their own.
void CopyAssistantOutputs(INVWizard* assistant, IMEException* exception) {
  if (!assistant || !exception) return;
  NVRef<IMEFields> header = exception->ReportHeader();
  NVRef<IMEFields> sections = exception->ReportSections();
  for (int f = 0; f < assistant->FormCount(); ++f) {
    NVRef<crashkit::INVForm> form = assistant->FormAt(f);
    // A form closed with any other result adds nothing.
    if (!form || form->FormResult() != 1) continue;
    for (int i = 0; i < form->ItemCount(); ++i) {
      NVRef<crashkit::INVItem> item = form->ItemAt(i);
      if (auto check = ItemAs<crashkit::INVCheckBox>(item, crashkit::IID_INVCheckBox)) {
        if (!check->OutputLabel().empty() && header)
          header->AddPair(check->OutputLabel(), check->IsChecked() ? "yes" : "no");
      } else if (auto edit = ItemAs<crashkit::INVEdit>(item, crashkit::IID_INVEdit)) {
        const std::string name = edit->OutputLabel(), text = edit->EditText();
        // An edit with no label or no text adds nothing.
        if (name.empty() || text.empty()) continue;
        // Only kind 1 text spanning more than one line becomes a section; one line of kind 1 text
        // still goes to the header.
        if (edit->OutputKind() == 1 && edit->EditLineCount() > 1) {
          if (sections) sections->AddPair(name, text);
        } else if (header) {
          header->AddPair(name, text);
        }
      }
    }
  }
}

// On creation the handler fills in the remembered values; on a close with result 1 it stores or
// deletes them and sets the sender; each event of EmailEdit updates its validity mark.
void NV_ACTION_CALL HandleContactForm(crashkit::INVForm* form, uint8_t action, crashkit::INVItem* item,
                                      IUnknown* exceptionRef) {
  if (!form) return;
  NVRef<crashkit::INVEdit> nameEdit = form->EditByName("NameEdit");
  NVRef<crashkit::INVEdit> emailEdit = form->EditByName("EmailEdit");
  NVRef<crashkit::INVCheckBox> memCheck = form->CheckBoxByName("MemCheck");
  if (action == crashkit::nvaCreated) {
    const std::string name = ReadRegText(HKEY_CURRENT_USER, kContactKey, "RememberName");
    const std::string email = ReadRegText(HKEY_CURRENT_USER, kContactKey, "RememberEmail");
    // With nothing remembered, the fields, the box and the focus are left as they were.
    if (name.empty() && email.empty()) return;
    if (nameEdit) nameEdit->ChangeEditText(name);
    if (emailEdit) emailEdit->ChangeEditText(email);
    if (memCheck) memCheck->ChangeChecked(true);
    NVRef<crashkit::INVButton> next = form->ContinueButton();
    NVRef<crashkit::INVItem> nextItem = QueryInterfaceRef<crashkit::INVItem>(next.get(), crashkit::IID_INVItem);
    // Focus goes to the continue button only when that button is enabled, so a user who was
    // remembered can go on at once.
    if (nextItem && nextItem->IsEnabled()) form->ChangeActiveControlName(nextItem->ItemName());
  } else if (action == crashkit::nvaClosed) {
    // A cancelled form changes neither the registry nor the sender.
    if (form->FormResult() != 1) return;
    const std::string name = nameEdit ? nameEdit->EditText() : "";
    const std::string email = emailEdit ? emailEdit->EditText() : "";
    // Without a MemCheck box, the registry is left untouched.
    if (memCheck) {
      if (memCheck->IsChecked()) {
        WriteRegText(HKEY_CURRENT_USER, kContactKey, "RememberName", name);
        WriteRegText(HKEY_CURRENT_USER, kContactKey, "RememberEmail", email);
      } else {
        DeleteRegValue(HKEY_CURRENT_USER, kContactKey, "RememberName");
        DeleteRegValue(HKEY_CURRENT_USER, kContactKey, "RememberEmail");
      }
    }
    NVRef<IMEException> exception = QueryInterfaceRef<IMEException>(exceptionRef, IID_IMEException);
    const std::string safe = HeaderSafeName(name);
    // No sender is set when the cleaned name is empty; a name of "Dev Team" with address x gives
    // "Dev Team <x>".
    if (exception && !safe.empty()) exception->SetMailFrom(safe + " <" + email + ">");
  } else if (action == crashkit::nvaItemEvent && item && item->ItemName() == "EmailEdit") {
    NVRef<crashkit::INVEdit> edit = QueryInterfaceRef<crashkit::INVEdit>(item, crashkit::IID_INVEdit);
    if (edit) edit->ChangeInputValid(IsValidMailAddress(edit->EditText()));
  }
}

// On creation the form shows the current screenshot and attach flag. Clicking the image opens the
// temp file with the shell's edit verb. An item event with no item reloads the file when it has
// changed. Closing the form drops the state and stores the attach choice.
void NV_ACTION_CALL HandleScreenshotForm(crashkit::INVForm* form, uint8_t action, crashkit::INVItem* item,
                                         IUnknown* exceptionRef) {
  NVRef<IMEException> exception = QueryInterfaceRef<IMEException>(exceptionRef, IID_IMEException);
  if (!form || !exception) return;
  NVRef<crashkit::INVImage> image = form->ImageByName("ScrShotImg");
  NVRef<crashkit::INVCheckBox> attach = form->CheckBoxByName("AttachCheck");
  std::lock_guard<std::mutex> lock(g_editingLock);
  if (action == crashkit::nvaCreated) {
    if (image) image->ChangeImageBitmap(exception->CurrentScreenshot());
    if (attach) attach->ChangeChecked(exception->AppendScreenshot());
  } else if (action == crashkit::nvaItemEvent && item) {
    NVRef<crashkit::INVImage> clicked = QueryInterfaceRef<crashkit::INVImage>(item, crashkit::IID_INVImage);
    const std::string file = ScreenshotTempFile();
    if (!clicked || !clicked->ImageBitmap() || file.empty()) return;
    auto found = g_editing.find(form);
    // The screenshot is saved only on the first click for this form, so later clicks reopen the
    // edited file rather than overwriting it.
    if (found == g_editing.end()) {
      NVRef<INVBitmap> shot = exception->CurrentScreenshot();
      if (!shot || !shot->SaveAsBmp(file)) {
        Beep(60, 60);
        return;
      }
      // The stamp of our own save is recorded, so that save is not taken for an edit.
      found = g_editing.emplace(form, EditingState{FileStamp(file), nullptr}).first;
    }
    EditingState& state = found->second;
    // An editor that has ended is closed, so the next click starts a new one; a running editor is
    // not started twice.
    if (state.editor && WaitForSingleObject(state.editor, 0) == WAIT_OBJECT_0) {
      CloseHandle(state.editor);
      state.editor = nullptr;
    }
    if (!state.editor) {
      SHELLEXECUTEINFOA run{sizeof run};
      run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
      run.lpVerb = "edit";
      run.lpFile = file.c_str();
      run.nShow = SW_SHOWMAXIMIZED;
      if (ShellExecuteExA(&run))
        state.editor = run.hProcess;
      else
        Beep(60, 60);
    }
  } else if (action == crashkit::nvaItemEvent) {
    auto found = g_editing.find(form);
    if (found == g_editing.end()) return;
    const uint64_t stamp = FileStamp(ScreenshotTempFile());
    if (stamp == found->second.stamp) return;
    NVRef<INVBitmap> edited = crashkit::BitmapFromFile(ScreenshotTempFile());
    if (!edited) return;  // still being written: the next tick tries again
    // The stamp moves on only after a successful load.
    found->second.stamp = stamp;
    exception->ChangeScreenshot(edited);
    if (image) image->ChangeImageBitmap(edited);
  } else if (action == crashkit::nvaClosed) {
    auto found = g_editing.find(form);
    if (found != g_editing.end()) {
      if (found->second.editor) CloseHandle(found->second.editor);
      g_editing.erase(found);
      // The file is deleted only when this form had saved it.
      DeleteFileA(ScreenshotTempFile().c_str());
    }
    // The attach choice is stored whatever result the form closed with.
    if (attach) exception->ChangeAppendScreenshot(attach->IsChecked());
  }
}

// Accepts letters, digits, apostrophe, '+', '-', '_', '.' and exactly one '@'; '@' must not be
// first, must not be followed directly by '.', and must have a '.' somewhere after it.
bool IsValidMailAddress(const std::string& text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  const size_t at = text.find('@');
  if (at == std::string::npos || at == 0) return false;
  if (text.find('.', at + 1) == std::string::npos) return false;
  if (text.front() == '.' || text.back() == '.') return false;
  const size_t lastAt = text.rfind('@');
  if (lastAt + 1 < text.size() && text[lastAt + 1] == '.') return false;
  std::string rest;
  for (unsigned char c : text)
    if (!(std::isalnum(c) || c == '\'' || c == '+' || c == '-' || c == '_')) rest += static_cast<char>(c);
  if (rest.size() == text.size()) return false;
  std::string noDots;
  for (char c : rest)
    if (c != '.') noDots += c;
  return noDots.size() < rest.size() && noDots == "@";
}

}  // namespace crashreport
