// Assistants: their pages in order, building them from resources, and the
// procedures that a page's OnAction value may name.
#include "assistant.h"
#include "debuginfo/debug_map.h"
#include "x86/x86_disassembly.h"
#include "system/system_tools.h"
#include "text/string_routines.h"

namespace crashkit {

// Builds an assistant as an ordered list of pages, each loaded from a form resource, and runs the
// pages one after another as modal windows until one is cancelled. Page OnAction values become
// callable handlers here: two fixed names map to the contact and screenshot handler globals, and
// any other name is looked up as a public in the program's debug map. Such a public is accepted
// only if its code ends the way an action handler returns. The assistant holds its pages; a title
// change is passed to each page, and each page is detached from the assistant before it goes. A
// hook, when set, sees each newly built assistant together with its exception object.
TNVAssistantCreatedHook NVAssistantCreatedHook = nullptr;
TNVActionHandler NVContactFormHandler = nullptr;
TNVActionHandler NVScreenshotFormHandler = nullptr;

namespace {

// A procedure that takes its fourth argument from the stack and removes it:
// "ret 4", the way every action handler returns.
bool EndsLikeAnActionHandler(uint32_t address) {
  TFunctionInfo info;
  // AnalyseFunction must succeed and report a valid body at least three bytes long, because the
  // last three bytes are read next.
  if (!AnalyseFunction(reinterpret_cast<const void*>(address), info) || !info.Valid || info.CodeLength < 3)
    return false;
  uint8_t tail[3] = {};
  // The last three bytes of the analysed body start at CodeBegin + CodeLength - 3; a failed read
  // rejects the address.
  if (!SafeRead(reinterpret_cast<const void*>(info.CodeBegin + info.CodeLength - 3), tail, 3)) return false;
  return tail[0] == 0xC2 && tail[1] == 0x04 && tail[2] == 0x00;
}

}  // namespace

// Turns a page's OnAction text into a handler, or null when nothing matches. The two fixed names
// are compared without regard to case and return whatever the globals hold at that moment, which
// may be null. Example: "Main.SendReport" gives unit "Main" and name "SendReport"; "SendReport"
// without a dot gives an empty unit; "Main." gives an empty name and so null.
TNVActionHandler ResolveAssistantAction(const std::string& onAction) {
  if (TextEqualsIgnoreCase(onAction, "vedUdivez.HandleContactForm")) return NVContactFormHandler;
  if (TextEqualsIgnoreCase(onAction, "vedUdivez.HandleScreenshotForm")) return NVScreenshotFormHandler;
  // Any other name is a public of the program's own debug map: the unit up
  // to the first ".", then the procedure.
  const size_t dot = onAction.find('.');
  const std::string unit = dot == std::string::npos ? std::string() : onAction.substr(0, dot);
  const std::string name = dot == std::string::npos ? onAction : onAction.substr(dot + 1);
  if (name.empty()) return nullptr;
  // A missing or invalid map means no lookup can be made, so the action stays unresolved.
  const std::shared_ptr<const TMapFile> map = MapFileForAddress(nullptr);
  if (!map || !map->Valid) return nullptr;
  const uint32_t address = map->PublicAddressByName(true, unit, false, name);
  // Zero means the public was not found; a found public is still refused unless its code ends in
  // the handler's return.
  if (address == 0 || !EndsLikeAnActionHandler(address)) return nullptr;
  return reinterpret_cast<TNVActionHandler>(address);
}

TNVAssistant::TNVAssistant(const std::string& title, const NVRef<IUnknown>& exception)
    : title_(title), exception_(exception) {}

// Each page keeps a raw pointer back to the assistant, which FireAction uses, so every page is
// detached here first.
TNVAssistant::~TNVAssistant() {
  for (auto& form : forms_) form->DetachAssistant();
}

void* TNVAssistant::FindInterface(REFIID iid) {
  // Only IUnknown and INVWizard are answered, both with the INVWizard view; any other id gives
  // null.
  if (iid == IID_IUnknown || iid == IID_INVWizard) return static_cast<INVWizard*>(this);
  return nullptr;
}

void TNVAssistant::ChangeWizardTitle(const std::string& title) {
  title_ = title;
  for (auto& form : forms_) form->ChangeFormTitle(title);
}

NVRef<INVForm> TNVAssistant::FormAt(int index) {
  // Negative indexes and indexes at or past FormCount() give an empty reference instead of reading
  // outside forms_.
  if (index < 0 || index >= FormCount()) return {};
  return NVRef<INVForm>(static_cast<INVForm*>(forms_[index].get()));
}

NVRef<INVForm> TNVAssistant::FormByName(const std::string& name) {
  NVRef<INVForm> found;
  // The scan does not stop at a match, so when names repeat the last matching page is returned; no
  // match gives an empty reference.
  for (auto& form : forms_)
    if (TextEqualsIgnoreCase(form->FormName(), name)) found = NVRef<INVForm>(static_cast<INVForm*>(form.get()));
  return found;
}

uint8_t TNVAssistant::RunWizard(HWND owner) {
  // hold keeps the assistant alive while the page handlers run.
  NVRef<TNVAssistant> hold(this);
  // The owner is disabled only if it was enabled on entry, and it is re-enabled only in that case.
  const bool ownerDisabledHere = owner && IsWindowEnabled(owner);
  if (ownerDisabledHere) EnableWindow(owner, FALSE);
  result_ = nvrContinued;
  // A skipped or continued page moves on to the next page, while the first cancelled page ends the
  // run. With no pages at all the result is nvrContinued.
  for (size_t i = 0; i < forms_.size(); ++i) {
    NVRef<TNVForm> form = forms_[i];
    if (form->RunModal(owner) == nvrCancelled) {
      result_ = nvrCancelled;
      break;
    }
  }
  if (ownerDisabledHere) EnableWindow(owner, TRUE);
  return result_;
}

// Each page comes from an RCDATA resource (type 10) named "TME" plus the upper-cased page name.
// Each page is given the page count and its 1-based position, so three names give pages 1, 2 and 3
// of 3.
void AssistantFromResources(HMODULE module, const std::string& title, const std::vector<std::string>& formNames,
                            NVRef<INVWizard>& assistant, const NVRef<IUnknown>& exception) {
  NVRef<TNVAssistant> built(new TNVAssistant(title, exception));
  const int count = static_cast<int>(formNames.size());
  for (int i = 0; i < count; ++i) {
    // The resource's own size bounds every read of the page's data.
    const std::string data = ResourceToText(module, MAKEINTRESOURCEA(10), ("TME" + UpperCopy(formNames[i])).c_str());
    NVRef<TNVForm> form = TNVForm::Create(built.get(), count, i + 1, exception, data, title);
    // A resource that supplies no page name leaves the name from the list in place.
    form->NameIfUnnamed(formNames[i]);
    built->AddForm(form);
  }
  assistant = NVRef<INVWizard>(static_cast<INVWizard*>(built.get()));
  // The hook runs only after assistant has been set, so it sees the finished assistant.
  if (NVAssistantCreatedHook) NVAssistantCreatedHook(assistant.get(), exception.get());
}

}  // namespace crashkit
