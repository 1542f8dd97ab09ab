// Loaded into a running Tonwick.exe by the language tests (a remote
// LoadLibraryW), this module reads what the main window shows a user: the
// menu bar and its menus, the tool bar's button captions (and whether each
// fits its button), the list's column headings and rows, the message drawn
// on the empty list and the status bar's texts. It writes them as UTF-8
// lines into %TEMP%\tonwick_texts_<process id>.txt ("menu File/Exit",
// "button Convert fits", "column 0 Filename", "row 0 1 Converted!",
// "empty There are ...", "status 0 ...") and unloads itself. It reads from a thread of its own,
// outside the loader lock; the list's paint runs on the program's thread.
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <string>

namespace {

HMODULE self = nullptr;
HWND watchedList = nullptr;
std::atomic<int> callsInHook{0};
CRITICAL_SECTION drawnLock;
std::wstring drawnOnList;

using TextOutFn = BOOL(WINAPI*)(HDC, int, int, LPCWSTR, int);
TextOutFn realTextOut = nullptr;

// The program's TextOutW while the list is repainted: keeps what is drawn
// on the list.
BOOL WINAPI TextOutOnList(HDC dc, int x, int y, LPCWSTR text, int count) {
  ++callsInHook;
  if (text && count > 0 && WindowFromDC(dc) == watchedList) {
    EnterCriticalSection(&drawnLock);
    drawnOnList.assign(text, size_t(count));
    LeaveCriticalSection(&drawnLock);
  }
  const BOOL ok = realTextOut(dc, x, y, text, count);
  --callsInHook;
  return ok;
}

// The program's import slot that holds fn, nullptr when it imports none.
FARPROC* ImportSlot(HMODULE module, FARPROC fn) {
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!imports.VirtualAddress) return nullptr;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d)
    for (auto* t = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); t->u1.Function; ++t)
      if (reinterpret_cast<FARPROC>(t->u1.Function) == fn) return reinterpret_cast<FARPROC*>(&t->u1.Function);
  return nullptr;
}

bool PutSlot(FARPROC* slot, FARPROC value) {
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
  *slot = value;
  VirtualProtect(slot, sizeof *slot, old, &old);
  return true;
}

std::wstring ClassOf(HWND w) {
  wchar_t name[128] = {};
  GetClassNameW(w, name, 128);
  return name;
}

HWND MainWindow() {
  HWND found = nullptr;
  struct Visit {
    static BOOL CALLBACK Window(HWND w, LPARAM p) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      if (pid != GetCurrentProcessId() || ClassOf(w) != L"TMain_form") return TRUE;
      *reinterpret_cast<HWND*>(p) = w;
      return FALSE;
    }
  };
  EnumWindows(Visit::Window, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND ChildOfClass(HWND parent, const std::wstring& cls) {
  struct Search {
    std::wstring cls;
    HWND found = nullptr;
  } s{cls};
  struct Visit {
    static BOOL CALLBACK Window(HWND w, LPARAM p) {
      auto* s = reinterpret_cast<Search*>(p);
      if (ClassOf(w) != s->cls) return TRUE;
      s->found = w;
      return FALSE;
    }
  };
  EnumChildWindows(parent, Visit::Window, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

void MenuLines(HMENU menu, const std::wstring& path, std::wstring& out) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING;
    if (!GetMenuItemInfoW(menu, UINT(i), TRUE, &info) || (info.fType & MFT_SEPARATOR)) continue;
    std::wstring text(info.cch + 1, L'\0');
    info.dwTypeData = text.data();
    info.cch = UINT(text.size());
    if (!GetMenuItemInfoW(menu, UINT(i), TRUE, &info)) continue;
    text.resize(info.cch);
    out += L"menu " + path + text + L"\n";
    if (info.hSubMenu) MenuLines(info.hSubMenu, path + text + L"/", out);
  }
}

void ListLines(HWND list, std::wstring& out) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  const int columns = header ? int(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  for (int c = 0; c < columns; ++c) {
    wchar_t text[256] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = 256;
    SendMessageW(list, LVM_GETCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
    out += L"column " + std::to_wstring(c) + L" " + text + L"\n";
  }
  const int rows = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      wchar_t text[512] = {};
      LVITEMW item{};
      item.iSubItem = c;
      item.pszText = text;
      item.cchTextMax = 512;
      SendMessageW(list, LVM_GETITEMTEXTW, r, reinterpret_cast<LPARAM>(&item));
      out += L"row " + std::to_wstring(r) + L" " + std::to_wstring(c) + L" " + text + L"\n";
    }
  if (rows > 0) return;
  // The empty list's message is drawn, not kept in a window: the list is
  // repainted with the program's TextOutW passing through this module.
  FARPROC* slot = ImportSlot(GetModuleHandleW(nullptr), GetProcAddress(GetModuleHandleW(L"gdi32.dll"), "TextOutW"));
  if (!slot) {
    out += L"empty (the program imports no TextOutW)\n";
    return;
  }
  watchedList = list;
  realTextOut = reinterpret_cast<TextOutFn>(*slot);
  if (!PutSlot(slot, reinterpret_cast<FARPROC>(&TextOutOnList))) return;
  std::wstring drawn;
  for (int tries = 0; tries < 40 && drawn.empty(); ++tries) {
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(list, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result);
    EnterCriticalSection(&drawnLock);
    drawn = drawnOnList;
    LeaveCriticalSection(&drawnLock);
    if (drawn.empty()) Sleep(50);
  }
  PutSlot(slot, reinterpret_cast<FARPROC>(realTextOut));
  while (callsInHook > 0) Sleep(10);
  out += L"empty " + drawn + L"\n";
}

// The shown buttons' captions; a caption "fits" when its width in the tool
// bar's font leaves the button's edges free, else it is drawn cut.
void ToolBarLines(HWND bar, std::wstring& out) {
  HDC dc = GetDC(bar);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(bar, WM_GETFONT, 0, 0)));
  const int count = int(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    if (!SendMessageW(bar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button))) continue;
    if ((button.fsStyle & BTNS_SEP) || (button.fsState & TBSTATE_HIDDEN)) continue;
    const LRESULT length = SendMessageW(bar, TB_GETBUTTONTEXTW, button.idCommand, 0);
    if (length <= 0) continue;
    std::wstring text(size_t(length) + 1, L'\0');
    SendMessageW(bar, TB_GETBUTTONTEXTW, button.idCommand, reinterpret_cast<LPARAM>(text.data()));
    text.resize(size_t(length));
    RECT rect{};
    SendMessageW(bar, TB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&rect));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    const int room = rect.right - rect.left - 2 * GetSystemMetrics(SM_CXEDGE);
    out += L"button " + text + (size.cx <= room ? L" fits" : L" cut") + L"\n";
  }
  SelectObject(dc, old);
  ReleaseDC(bar, dc);
}

void StatusLines(HWND status, std::wstring& out) {
  const int parts = int(SendMessageW(status, SB_GETPARTS, 0, 0));
  for (int p = 0; p < parts; ++p) {
    const LRESULT length = SendMessageW(status, SB_GETTEXTLENGTHW, p, 0);
    if (HIWORD(length) & SBT_OWNERDRAW) continue;  // drawn by the program, no text
    std::wstring text(size_t(LOWORD(length)) + 1, L'\0');
    SendMessageW(status, SB_GETTEXTW, p, reinterpret_cast<LPARAM>(text.data()));
    text.resize(LOWORD(length));
    out += L"status " + std::to_wstring(p) + L" " + text + L"\n";
  }
}

std::string Utf8(const std::wstring& text) {
  std::string out(text.size() * 4 + 1, '\0');
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), int(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? size_t(n) : 0);
  return out;
}

DWORD WINAPI ReadTexts(void*) {
  std::wstring out;
  if (HWND main = MainWindow()) {
    if (HMENU bar = GetMenu(main)) MenuLines(bar, L"", out);
    if (HWND bar = ChildOfClass(main, L"TWcToolBar.UnicodeClass")) ToolBarLines(bar, out);
    if (HWND list = ChildOfClass(main, L"TkmListView")) ListLines(list, out);
    if (HWND status = ChildOfClass(main, L"TWcStatusBar.UnicodeClass")) StatusLines(status, out);
  } else {
    out = L"no main window\n";
  }
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring name = std::wstring(temp) + L"tonwick_texts_" + std::to_wstring(GetCurrentProcessId());
  HANDLE file = CreateFileW((name + L".part").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    const std::string bytes = Utf8(out);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExW((name + L".part").c_str(), (name + L".txt").c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  FreeLibraryAndExitThread(self, 0);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void*) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  self = module;
  DisableThreadLibraryCalls(module);
  InitializeCriticalSection(&drawnLock);
  HANDLE thread = CreateThread(nullptr, 0, ReadTexts, nullptr, 0, nullptr);
  if (!thread) return FALSE;
  CloseHandle(thread);
  return TRUE;
}
