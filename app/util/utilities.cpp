/*
 * Wraps Win32 and shell calls for the temporary, documents and program folders, the program's
 * version text, new GUIDs, the folder browser and the quoting of command-line arguments. The
 * functions share no state, and failures of the calls mostly turn into an empty string, a fixed
 * text or false.
 */
#include "util/utilities.h"

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "MyWideStrings.h"

std::wstring GetTempDir() {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH, buffer);
  // When the path is longer than the buffer, GetTempPathW returns the size it would need, so any
  // count over MAX_PATH means nothing usable was written.
  if (n == 0 || n > MAX_PATH) return {};
  return std::wstring(buffer, n);
}

namespace {

// The class library's application window: the hidden window of class
// "TApplication" on this thread; null while there is none.
BOOL CALLBACK FindApplicationWindow(HWND window, LPARAM result) {
  wchar_t name[16] = {};
  if (GetClassNameW(window, name, 16) && wcscmp(name, L"TApplication") == 0) {
    *reinterpret_cast<HWND*>(result) = window;
    // Returning FALSE stops EnumThreadWindows at the first window of that class.
    return FALSE;
  }
  return TRUE;
}

HWND ApplicationWindow() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindApplicationWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace

std::wstring GetPersonalFolder() {
  const std::wstring none = L"No Personal Folder found.";
  LPITEMIDLIST list = nullptr;
  HWND owner = ApplicationWindow();
  if (SHGetSpecialFolderLocation(owner, CSIDL_PERSONAL, &list) != S_OK || !list) return none;
  wchar_t path[MAX_PATH + 1] = {};
  bool ok = SHGetPathFromIDListW(list, path) != FALSE;
  // The item list is freed whether or not it gave a path.
  CoTaskMemFree(list);
  return ok ? std::wstring(path) : none;
}

std::wstring GetExePath() {
  wchar_t buffer[MAX_PATH + 2] = {};
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH + 1);
  return std::wstring(buffer, std::min<DWORD>(n, MAX_PATH + 1));
}

std::wstring GetExeShortDir() {
  std::wstring dir = WideFolderPart(GetExePath());
  // The backslash is added before shortening, so the short form keeps it too.
  if (dir.empty() || dir.back() != L'\\') dir += L'\\';
  wchar_t buffer[MAX_PATH] = {};
  DWORD n = GetShortPathNameW(dir.c_str(), buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return dir;  // no short form: the long one still names the folder
  return std::wstring(buffer, n);
}

std::string GetFileVersionStringOf(const std::wstring& fileName) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(fileName.c_str(), &handle);
  if (size == 0) return {};
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(fileName.c_str(), 0, size, data.data())) return {};
  char* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\StringFileInfo\\040904E4\\FileVersion", reinterpret_cast<void**>(&value),
                      &length) ||
      !value || length == 0)
    return {};
  // strnlen stops at a terminator inside the reported length, so a length that counts the
  // terminator adds no null character.
  return std::string(value, strnlen(value, length));
}

std::string GetFileVersionString() { return GetFileVersionStringOf(GetExePath()); }

std::wstring NewGuidString() {
  GUID guid;
  if (CoCreateGuid(&guid) != S_OK) return {};
  wchar_t text[40] = {};
  // The braced form is 38 characters, which leaves room in 40 for the terminator.
  swprintf(text, 40, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned long>(guid.Data1),
           guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
           guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

namespace {

// Centres the dialog on the work area (sizes only) and preselects the
// starting folder.
int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM, LPARAM data) {
  if (message != BFFM_INITIALIZED) return 0;
  RECT work{}, box{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(dialog, &box);
  const int w = box.right - box.left, h = box.bottom - box.top;
  // The dialog is centred by the work area's size alone: for a 1920×1040 work area and a 600×400
  // dialog, left = 960 − 300 = 660 and top = 520 − 200 = 320.
  const int left = (work.right - work.left) / 2 - w / 2;
  const int top = (work.bottom - work.top) / 2 - h / 2;
  MoveWindow(dialog, left, top, w, h, TRUE);
  // `data` is the lParam that BrowseForFolder set, the caller's folder text, which is selected as
  // the starting path.
  SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

bool BrowseForFolder(HWND owner, const std::string& title, std::wstring& folder) {
  char displayName[MAX_PATH] = {};
  BROWSEINFOA info{};
  // The dialog belongs to the active window, which is the caller's window
  // when the user clicked there; `owner` stands in when none is active.
  info.hwndOwner = GetActiveWindow() ? GetActiveWindow() : owner;
  info.pidlRoot = nullptr;  // the desktop
  info.pszDisplayName = displayName;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(folder.c_str());
  // The new dialog style needs COM (OLE) on this thread.
  const HRESULT com = OleInitialize(nullptr);
  LPITEMIDLIST list = SHBrowseForFolderA(&info);
  // SUCCEEDED also covers S_FALSE, returned when OLE was already initialised on this thread, so
  // each successful OleInitialize gets its matching OleUninitialize.
  if (SUCCEEDED(com)) OleUninitialize();
  if (!list) return false;
  wchar_t path[MAX_PATH + 1] = {};
  bool ok = SHGetPathFromIDListW(list, path) != FALSE;
  CoTaskMemFree(list);
  // The folder is replaced only after the dialog has closed, since its text served as the dialog's
  // starting selection.
  if (ok) folder = path;
  return ok;
}

namespace {

template <class Text>
Text WithoutQuotes(const Text& text) {
  Text out;
  out.reserve(text.size());
  for (auto c : text)
    if (c != '"') out += c;
  return out;
}

}  // namespace

std::string StripQuotes(const std::string& text) { return WithoutQuotes(text); }
std::wstring StripQuotes(const std::wstring& text) { return WithoutQuotes(text); }

std::wstring QuoteArgument(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are doubled only before a quote, which then gets one more backslash: a\"b
    // becomes "a\\\"b", while a\b stays "a\b".
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}
