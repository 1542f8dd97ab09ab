// The File > Language menu: one radio item per language file (".trl") in the
// "languages" folder beside the program. Choosing an item loads its file
// into the form's translation component through the dispatcher, and the
// item's name becomes the language setting.
#include <windows.h>

#include "WcMenus.h"
#include "WcSystem.h"
#include "forms/Main_form.h"
#include "forms/message_box.h"

using namespace classlib;

namespace {

constexpr int kLanguageMenuPosition = 9;  // after the separator below Stop
// The language of the window's own texts: it needs no file.
constexpr const wchar_t* kBuiltInLanguage = L"English";

// The program's folder with its trailing backslash.
std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// True when the name's last extension is ".trl" in any letter case.
bool HasTrlExtension(const std::wstring& name) {
  const size_t dot = name.find_last_of(L'.');
  return dot != std::wstring::npos && CompareStringOrdinal(name.c_str() + dot, -1, L".trl", -1, TRUE) == CSTR_EQUAL;
}

// The language name of a file: its name with every ".trl" removed.
std::wstring LanguageName(std::wstring name) {
  for (size_t at; (at = name.find(L".trl")) != std::wstring::npos;) name.erase(at, 4);
  return name;
}

// Why the setting's language has no item: what its file name names.
std::string MissingLanguageReason(const std::wstring& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return "it is a folder, not a file";
  return "there is no such file (or only a link to nothing)";
}

// True when nothing is found under the name (the loader would load nothing
// from it without a word); a name it cannot read says why when loaded.
bool FileIsMissing(const std::wstring& file) {
  if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
         error == ERROR_BAD_NETPATH;
}

// What to tell the user when a language file is not there to load.
std::string MissingFileRefusal(const std::wstring& file) {
  return "Cannot read the language file \"" + WideToAnsi(file) + "\": " + MissingLanguageReason(file);
}

void ShowLanguageRefusal(HWND owner, const std::string& reason) {
  ShowMessageBox(owner, "The language could not be loaded.\r\n" + reason, MB_OK | MB_ICONERROR);
}

}  // namespace

void TMain_form::BuildLanguageMenu() {
  auto* menu = new TWcMenuItem(this);
  menu->SetCaption("Language");
  File1->Insert(std::min(kLanguageMenuPosition, File1->Count()), menu);

  const std::wstring folder = ProgramFolder() + L"languages\\";
  bool found = false;
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW((folder + L"*.trl").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !HasTrlExtension(entry.cFileName)) continue;
      const std::wstring name = LanguageName(entry.cFileName);
      // Wide items: a language named in any script shows as it is named.
      auto* item = new TWcMenuItem(this);
      item->SetWideCaption(name);
      item->SetWideHint(name);
      item->SetTag(int(languageFiles_.size()));
      item->SetRadioItem(true);
      item->OnClick = TNotifyEvent::Of<&TMain_form::RadioGroup1Click>(this);
      menu->Add(item);
      languageFiles_.push_back(folder + entry.cFileName);
      if (name == language_ && !found) {
        found = true;
        item->Click();
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  // The saved language has no file to load: say so, unless it is the
  // language the window is built in.
  if (!found && !language_.empty() && language_ != kBuiltInLanguage) {
    ShowLanguageRefusal(Handle(), MissingFileRefusal(folder + language_ + L".trl"));
  }
}

void TMain_form::RadioGroup1Click(TObject* sender) {
  auto* item = As<TMenuItem>(sender);
  if (!item || item->Checked() || item->Tag() < 0 || item->Tag() >= int(languageFiles_.size())) return;
  const std::wstring& file = languageFiles_[size_t(item->Tag())];
  const std::wstring previous = trLangDispatcher1->WideFileName();
  // A file removed since the menu was built would load nothing: the window
  // would keep its texts under another language's name.
  if (FileIsMissing(file)) {
    ShowLanguageRefusal(Handle(), MissingFileRefusal(file));
    return;
  }
  std::string refusal;
  try {
    trLangDispatcher1->PutWideFileName(file);
    trLangDispatcher1->ImportLanguageFile(file);
  } catch (const Exception& e) {
    refusal = e.Message;
  } catch (const std::exception& e) {
    refusal = "Cannot read the language file \"" + WideToAnsi(file) + "\": " + e.what();
  }
  if (!refusal.empty()) {
    // A refused file changes nothing: the window keeps the language it has.
    trLangDispatcher1->PutWideFileName(previous);
    ShowLanguageRefusal(Handle(), refusal);
    return;
  }
  language_ = LanguageName(file.substr(file.find_last_of(L'\\') + 1));
  item->SetChecked(true);
}
