// File > Language, driven from outside: Tonwick.exe is copied into a folder
// of the test's own with a "languages" folder beside it and started; the
// menu is walked with the keyboard as a user would (another process's menu
// items cannot be read here), each item known by the texts it brings; the
// language setting lives in the program's key of the test prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "drop_files.h"
#include "outside_program.h"
#include "scratch_key.h"
#include "test_support.h"

namespace {

using namespace outside;
using testsupport::ScratchKey;

const std::wstring kKey = L"Software\\Quarvel\\Tonwick";
const std::wstring kJapanese = L"\u65E5\u672C\u8A9E";

std::string Utf8(const std::wstring& text) {
  std::string out(text.size() * 4 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), int(out.size()), nullptr,
                                    nullptr);
  out.resize(n > 0 ? size_t(n) : 0);
  return out;
}

// The window's wide text, as UTF-8.
std::string TextOf(HWND w) {
  wchar_t text[1024] = {};
  SendMessageW(w, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  return Utf8(text);
}

// Tonwick.exe started from its folder.
class Program : public StartedProgram {
 public:
  explicit Program(const std::wstring& folder) : StartedProgram(L"\"" + folder + L"\\Tonwick.exe\"", folder) {}
  // Opens File > Language with the keyboard: the menu bar, File, up past
  // Exit to Language, into its submenu (its first item selected).
  void OpenLanguageMenu() const {
    PostMessageW(Main(), WM_SYSCOMMAND, SC_KEYMENU, 0);
    Keys({VK_DOWN, VK_UP, VK_UP, VK_RIGHT});
  }
  void CloseMenu() const { Keys({VK_ESCAPE, VK_ESCAPE, VK_ESCAPE}); }
  // Chooses item n (from 0) of File > Language.
  void ChooseLanguage(int n) const {
    OpenLanguageMenu();
    for (int i = 0; i < n; ++i) Keys({VK_DOWN});
    Keys({VK_RETURN});
    Settle();
  }
  // Waits until no menu of the program is open and its queue is worked off.
  void Settle() const {
    WaitFor([&] { return !MenuOpen(); }, 5000);
    Sleep(400);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(Main(), WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
  }
  bool MenuOpen() const { return TopWindow(L"#32768") != nullptr; }
  // The captions of the tab sheets, joined with "|".
  std::string TabTexts() const {
    std::string out;
    for (HWND w : ChildWindows(Main(), L"TWcTabSheet.UnicodeClass")) out += (out.empty() ? "" : "|") + TextOf(w);
    return out;
  }
  // The "Same as source" check box, the one check box of the window.
  std::string SameAsSourceText() const {
    auto boxes = ChildWindows(Main(), L"TWcCheckBox.UnicodeClass");
    return boxes.size() == 1 ? TextOf(boxes[0]) : "(none)";
  }

 private:
  void Keys(std::initializer_list<UINT> keys) const {
    for (UINT key : keys) {
      PostMessageW(Main(), WM_KEYDOWN, key, 1);
      PostMessageW(Main(), WM_KEYUP, key, 0xC0000001);
      Sleep(100);
    }
  }
};

// The message box a process shows (a top-level dialog), its text read and
// answered with OK; waits up to the time given.
class MessageBoxWatch {
 public:
  explicit MessageBoxWatch(int milliseconds) {
    worker_ = std::thread([this, milliseconds] {
      HWND box = nullptr;
      WaitFor([&] { return stop_ || (box = OtherProcessBox()) != nullptr; }, milliseconds);
      if (!box) return;
      for (HWND w : ChildWindows(box, L"Static")) text_ += TextOf(w);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
  }
  ~MessageBoxWatch() {
    stop_ = true;
    Text();
  }
  // The box's text once it was answered (empty when none came in time).
  const std::string& Text() {
    if (worker_.joinable()) worker_.join();
    return text_;
  }
  static HWND OtherProcessBox() {
    struct Visit {
      static BOOL CALLBACK Window(HWND w, LPARAM p) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId() || !IsWindowVisible(w) || ClassOf(w) != L"#32770") return TRUE;
        *reinterpret_cast<HWND*>(p) = w;
        return FALSE;
      }
    };
    HWND found = nullptr;
    EnumWindows(Visit::Window, reinterpret_cast<LPARAM>(&found));
    return found;
  }

 private:
  std::atomic<bool> stop_{false};
  std::string text_;
  std::thread worker_;
};

// A copy of a shipped language file with one text replaced.
std::string ShippedWith(const std::wstring& name, const std::string& from, const std::string& to) {
  std::string text = testsupport::ReadFileBytes(L"languages\\" + name);
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The text each item of File > Language brings, in menu order; the item
// after the last is the first again, which shows how many there are.
std::vector<std::string> TextsOfItems(const Program& program, int items) {
  std::vector<std::string> texts;
  for (int n = 0; n <= items; ++n) {
    program.ChooseLanguage(n);
    texts.push_back(program.SameAsSourceText());
  }
  EXPECT_EQ(texts.back(), texts.front()) << "more than " << items << " items";
  texts.pop_back();
  return texts;
}

int IndexOf(const std::vector<std::string>& texts, const std::string& text) {
  auto it = std::find(texts.begin(), texts.end(), text);
  return it == texts.end() ? -1 : int(it - texts.begin());
}

std::vector<std::string> SortedCopy(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// An ini file's keys by section ("[Section]" + key), with their values.
std::map<std::string, std::string> IniKeys(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::string section;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.empty()) continue;
    if (line.front() == '[') section = line;
    else if (size_t eq = line.find('='); eq != std::string::npos) keys[section + line.substr(0, eq)] = line.substr(eq + 1);
    else keys[section + line] = "(no value)";
  }
  return keys;
}

// The texts of a value: the pieces before each delimiter "~!@#".
std::vector<std::string> TextsOf(const std::string& value) {
  std::vector<std::string> texts;
  for (size_t start = 0, at; (at = value.find("~!@#", start)) != std::string::npos; start = at + 4)
    texts.push_back(value.substr(start, at - start));
  return texts;
}

// English.trl is the build's, made from the main form; the translations
// beside it must have its keys, and a text wherever it has one.
TEST(ShippedLanguages, EveryTranslationHasEveryTextOfTheFormsEnglishFile) {
  const std::map<std::string, std::string> english = IniKeys(testsupport::ReadFileBytes(L"languages\\English.trl"));
  for (const char* key : {"[Captions]TMain_form.Convert", "[Other]TMain_form.lvAudiofiles.EmptyMsg",
                          "[Collections]TMain_form.lvAudiofiles.Columns-0+.Caption"})
    ASSERT_EQ(english.count(key), 1u) << key;
  for (const wchar_t* name : {L"German.trl", L"Russian.trl"}) {
    const std::string file = Utf8(name);
    const std::map<std::string, std::string> translated =
        IniKeys(testsupport::ReadFileBytes(std::wstring(L"languages\\") + name));
    for (const auto& [key, value] : english) {
      auto it = translated.find(key);
      if (it == translated.end()) {
        ADD_FAILURE() << file << " lacks " << key;
        continue;
      }
      if (key.rfind("[Language names", 0) == 0) continue;
      const std::vector<std::string> theirs = TextsOf(it->second), ours = TextsOf(value);
      EXPECT_EQ(theirs.size(), ours.size()) << file << ": " << key;
      for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        EXPECT_TRUE(ours[i].empty() || !theirs[i].empty()) << file << ": " << key << " has no text";
    }
    for (const auto& [key, value] : translated)
      EXPECT_EQ(english.count(key), 1u) << file << " has " << key << ", which the form does not";
  }
}

// Copies bytes into another process's memory: their address there, nullptr
// when that failed (the memory is the process's from then on).
void* CopyIntoProcess(HANDLE process, const void* data, size_t size) {
  void* remote = VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (remote && !WriteProcessMemory(process, remote, data, size, nullptr)) {
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    remote = nullptr;
  }
  return remote;
}

// Files dropped on the program's window as the shell drops them: the drop
// block in the program's memory (DragFinish there lets go of it).
bool DropOn(HWND main, const std::vector<std::wstring>& paths) {
  DWORD pid = 0;
  GetWindowThreadProcessId(main, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return false;
  const std::string block = apptest::DropFilesBlock(paths);
  void* remote = CopyIntoProcess(process, block.data(), block.size());
  CloseHandle(process);
  return remote && PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0);
}

// What the program's main window shows, one line a text ("menu File/Exit",
// "column 0 Filename", "empty There are ...", "status 0 ..."), read inside
// the program by window_texts.dll: loaded there through a remote
// LoadLibraryW, it writes the lines into a file and unloads itself.
std::vector<std::string> ShownTexts(HWND main) {
  DWORD pid = 0;
  GetWindowThreadProcessId(main, &pid);
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring result = std::wstring(temp) + L"tonwick_texts_" + std::to_wstring(pid) + L".txt";
  DeleteFileW(result.c_str());
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring module = self;
  module = module.substr(0, module.rfind(L'\\') + 1) + L"window_texts.dll";

  HANDLE process = OpenProcess(
      PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) {
    ADD_FAILURE() << "OpenProcess failed: " << GetLastError();
    return {};
  }
  void* remote = CopyIntoProcess(process, module.c_str(), (module.size() + 1) * sizeof(wchar_t));
  DWORD loaded = 0;
  if (remote) {
    auto* load = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
    if (HANDLE thread = CreateRemoteThread(process, nullptr, 0, load, remote, 0, nullptr)) {
      if (WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0) GetExitCodeThread(thread, &loaded);
      CloseHandle(thread);
    }
  }
  const DWORD error = GetLastError();
  if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  if (!loaded) {
    ADD_FAILURE() << "window_texts.dll was not loaded into the program: " << error;
    return {};
  }
  if (!WaitFor([&] { return GetFileAttributesW(result.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20000)) {
    ADD_FAILURE() << "window_texts.dll wrote nothing";
    return {};
  }
  const std::string text = testsupport::ReadFileBytes(result);
  DeleteFileW(result.c_str());
  std::vector<std::string> lines;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

class LanguageMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { Install(dir_.path()); }
  // Copies the program into the folder (made when missing); the language
  // files go into "languages" beside it from then on.
  void Install(const std::wstring& folder) {
    folder_ = folder;
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(L"Tonwick.exe", (folder + L"\\Tonwick.exe").c_str(), FALSE)) << GetLastError();
    ASSERT_TRUE(CreateDirectoryW(Languages().c_str(), nullptr)) << GetLastError();
  }
  const std::wstring& Folder() const { return folder_; }
  std::wstring Languages() const { return folder_ + L"\\languages"; }
  void Ship(const std::wstring& name, const std::string& bytes) const {
    ASSERT_TRUE(testsupport::WriteFileBytes(Languages() + L"\\" + name, bytes));
  }
  void ShipAsIs(const std::wstring& name) const { Ship(name, testsupport::ReadFileBytes(L"languages\\" + name)); }

  ScratchKey key_{kKey};
  testsupport::TempDir dir_;
  std::wstring folder_;
};

// The Russian file's code page 1251 text, shown in Cyrillic whatever the
// system's code page is.
const std::string kRussianSameAsSource =
    Utf8(L"\u041A\u0430\u043A \u0443 \u0438\u0441\u0442\u043E\u0447\u043D\u0438\u043A\u0430");

TEST_F(LanguageMenuTest, ChoosingGermanTranslatesTheWindowAndComesBackAtTheNextStart) {
  for (const wchar_t* name : {L"English.trl", L"German.trl", L"Russian.trl"}) ShipAsIs(name);
  int german = -1, english = -1;
  {
    Program program(Folder());
    ASSERT_NE(program.Main(), nullptr);
    EXPECT_EQ(program.SameAsSourceText(), "Same as source");
    EXPECT_EQ(program.TabTexts(), "Log|Media Player|Output Settings");

    // Three items: English, German and Russian.
    const std::vector<std::string> texts = TextsOfItems(program, 3);
    EXPECT_EQ(SortedCopy(texts), SortedCopy({"Same as source", "Wie Quelle", kRussianSameAsSource}));
    german = IndexOf(texts, "Wie Quelle");
    english = IndexOf(texts, "Same as source");
    ASSERT_GE(german, 0);
    ASSERT_GE(english, 0);

    program.ChooseLanguage(german);
    EXPECT_EQ(program.SameAsSourceText(), "Wie Quelle");
    EXPECT_EQ(program.TabTexts(), "Protokoll|Wiedergabe|Ausgabe");
    program.OpenLanguageMenu();
    Sleep(1500);
    ScreenshotIfAsked("-german");
    program.CloseMenu();
    program.Settle();
    ASSERT_TRUE(program.Close());
  }
  EXPECT_EQ(key_.Read(L"setLanguage").bytes, WideBytes(L"German"));

  Program again(Folder());
  ASSERT_NE(again.Main(), nullptr);
  EXPECT_EQ(again.SameAsSourceText(), "Wie Quelle");
  EXPECT_EQ(again.TabTexts(), "Protokoll|Wiedergabe|Ausgabe");

  // German is the checked item: choosing it again does not read its file.
  Ship(L"German.trl", ShippedWith(L"German.trl", "Wie Quelle", "Neu gelesen"));
  again.ChooseLanguage(german);
  EXPECT_EQ(again.SameAsSourceText(), "Wie Quelle");
  again.ChooseLanguage(english);
  EXPECT_EQ(again.SameAsSourceText(), "Same as source");
  EXPECT_EQ(again.TabTexts(), "Log|Media Player|Output Settings");
  again.ChooseLanguage(german);
  EXPECT_EQ(again.SameAsSourceText(), "Neu gelesen");
}

TEST_F(LanguageMenuTest, EveryListedFileLoadsAndOnlyTrlFilesAreListed) {
  // The program in a folder whose name the ANSI code page cannot hold: its
  // language files are opened by their wide paths.
  Install(dir_.file(kJapanese));
  ShipAsIs(L"English.trl");
  Ship(L"Dutch.TRL", ShippedWith(L"German.trl", "Wie Quelle", "Zelfde als bron"));
  Ship(L"a.trl.trl", ShippedWith(L"German.trl", "Wie Quelle", "Double"));
  Ship(kJapanese + L".trl", ShippedWith(L"German.trl", "Wie Quelle", "Nihongo"));
  Ship(L"notes.trlx", ShippedWith(L"German.trl", "Wie Quelle", "Not a language"));
  ASSERT_TRUE(CreateDirectoryW((Languages() + L"\\Folder.trl").c_str(), nullptr));
  key_.WriteText(L"setLanguage", kJapanese);

  Program program(Folder());
  ASSERT_NE(program.Main(), nullptr);
  // The setting names the wide file: it is found and loaded at the start.
  EXPECT_EQ(program.SameAsSourceText(), "Nihongo");
  const std::vector<std::string> texts = TextsOfItems(program, 4);
  EXPECT_EQ(SortedCopy(texts), SortedCopy({"Same as source", "Zelfde als bron", "Double", "Nihongo"}));
  program.OpenLanguageMenu();
  Sleep(1500);
  ScreenshotIfAsked("-files");
  program.CloseMenu();
  program.Settle();

  const int doubled = IndexOf(texts, "Double");
  ASSERT_GE(doubled, 0);
  program.ChooseLanguage(doubled);
  EXPECT_EQ(program.SameAsSourceText(), "Double");
  ASSERT_TRUE(program.Close());
  EXPECT_EQ(key_.Read(L"setLanguage").bytes, WideBytes(L"a"));
}

TEST_F(LanguageMenuTest, AFileWithAnOverlongTextIsRefusedAndTheMenusStayUsable) {
  ShipAsIs(L"English.trl");
  Ship(L"German.trl", ShippedWith(L"German.trl", "=Umwandeln~", "=" + std::string(5 << 20, 'x') + "~"));
  {
    Program program(Folder());
    ASSERT_NE(program.Main(), nullptr);
    std::string refusal;
    for (int n = 0; n < 2; ++n) {
      MessageBoxWatch watch(3000);
      program.ChooseLanguage(n);
      if (!watch.Text().empty()) refusal = watch.Text();
      program.Settle();
    }
    EXPECT_NE(refusal.find("German.trl"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("longer than 4096 characters"), std::string::npos) << refusal;
    EXPECT_EQ(program.SameAsSourceText(), "Same as source");
    program.OpenLanguageMenu();
    EXPECT_TRUE(WaitFor([&] { return program.MenuOpen(); }, 3000));
    program.CloseMenu();
    program.Settle();
    ASSERT_TRUE(program.Close());
  }
  EXPECT_EQ(key_.Read(L"setLanguage").bytes, WideBytes(L"English"));

  // Saved by hand (or by an older run): refused at the start, and the menus
  // that lead back work.
  key_.WriteText(L"setLanguage", L"German");
  MessageBoxWatch atStart(20000);
  Program again(Folder());
  EXPECT_NE(atStart.Text().find("German.trl"), std::string::npos);
  ASSERT_NE(again.Main(), nullptr);
  EXPECT_EQ(again.SameAsSourceText(), "Same as source");
  again.OpenLanguageMenu();
  EXPECT_TRUE(WaitFor([&] { return again.MenuOpen(); }, 3000));
  again.CloseMenu();
  again.Settle();
}

TEST_F(LanguageMenuTest, ALanguageWhoseFileWentAwayIsRefusedAndTheSettingStays) {
  ShipAsIs(L"English.trl");
  ShipAsIs(L"German.trl");
  {
    Program program(Folder());
    ASSERT_NE(program.Main(), nullptr);
    const std::vector<std::string> texts = TextsOfItems(program, 2);
    const int german = IndexOf(texts, "Wie Quelle"), english = IndexOf(texts, "Same as source");
    ASSERT_GE(german, 0);
    ASSERT_GE(english, 0);
    program.ChooseLanguage(english);
    ASSERT_TRUE(DeleteFileW((Languages() + L"\\German.trl").c_str())) << GetLastError();
    MessageBoxWatch watch(5000);
    program.ChooseLanguage(german);
    const std::string text = watch.Text();
    EXPECT_NE(text.find("The language could not be loaded."), std::string::npos) << text;
    EXPECT_NE(text.find("German.trl\": there is no such file"), std::string::npos) << text;
    program.Settle();
    EXPECT_EQ(program.SameAsSourceText(), "Same as source");
    ASSERT_TRUE(program.Close());
  }
  EXPECT_EQ(key_.Read(L"setLanguage").bytes, WideBytes(L"English"));
}

// When TONWICK_SCREENSHOT names a Unix file: the screen as Wine's own
// drawing surfaces hold it (open menus included, which a picture of the X
// display shows black), saved beside it as a BMP file.
void ScreenFromWindowsIfAsked(const std::string& suffix) {
  const char* path = std::getenv("TONWICK_SCREENSHOT");
  if (!path || !*path) return;
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  const size_t size = size_t((width * 3 + 3) & ~3) * size_t(height);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = DWORD(file.bfOffBits + size);
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(static_cast<const char*>(bits), size);
  std::string unix = std::string(path) + suffix + ".bmp";
  std::replace(unix.begin(), unix.end(), '/', '\\');
  testsupport::WriteFileBytes(L"Z:" + testsupport::Wide(unix), bytes);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// What a user reads in each shipped language: the menus (the language items
// are named after the files), the tool bar's captions, each whole on its
// button, the list's column headings and the message on the empty list.
const wchar_t* const kGermanWindow =
    L"menu Datei\n"
    L"menu Datei/Hinzuf\u00FCgen...\tControl+O\n"
    L"menu Datei/Entfernen\tDelete\n"
    L"menu Datei/Alle Dateien entfernen\tControl+L\n"
    L"menu Datei/Umwandeln\tF5\n"
    L"menu Datei/Abspielen\tF9\n"
    L"menu Datei/Stopp\tF10\n"
    L"menu Datei/Language\n"
    L"menu Datei/Language/English\n"
    L"menu Datei/Language/German\n"
    L"menu Datei/Language/Russian\n"
    L"menu Datei/Beenden\n"
    L"menu Hilfe\n"
    L"menu Hilfe/Hilfe\tF1\n"
    L"menu Hilfe/\u00DCber...\n"
    L"button Hinzuf\u00FCgen... fits\n"
    L"button Entfernen fits\n"
    L"button Umwandeln fits\n"
    L"column 0 Dateiname\n"
    L"column 1 Status\n"
    L"column 2 Typ\n"
    L"column 3 Dateipfad\n"
    L"empty Es sind keine Elemente zum Anzeigen vorhanden.\n";
const wchar_t* const kRussianWindow =
    L"menu \u0424\u0430\u0439\u043B\n"
    L"menu \u0424\u0430\u0439\u043B/\u0414\u043E\u0431\u0430\u0432\u0438\u0442\u044C...\tControl+O\n"
    L"menu \u0424\u0430\u0439\u043B/\u0423\u0434\u0430\u043B\u0438\u0442\u044C \u0444\u0430\u0439\u043B\u044B\tDelete\n"
    L"menu \u0424\u0430\u0439\u043B/\u0423\u0434\u0430\u043B\u0438\u0442\u044C \u0432\u0441\u0435 \u0444\u0430\u0439\u043B\u044B\tControl+L\n"
    L"menu \u0424\u0430\u0439\u043B/\u041F\u0440\u0435\u043E\u0431\u0440\u0430\u0437\u043E\u0432\u0430\u0442\u044C\tF5\n"
    L"menu \u0424\u0430\u0439\u043B/\u0412\u043E\u0441\u043F\u0440\u043E\u0438\u0437\u0432\u0435\u0441\u0442\u0438\tF9\n"
    L"menu \u0424\u0430\u0439\u043B/\u0421\u0442\u043E\u043F\tF10\n"
    L"menu \u0424\u0430\u0439\u043B/Language\n"
    L"menu \u0424\u0430\u0439\u043B/Language/English\n"
    L"menu \u0424\u0430\u0439\u043B/Language/German\n"
    L"menu \u0424\u0430\u0439\u043B/Language/Russian\n"
    L"menu \u0424\u0430\u0439\u043B/\u0412\u044B\u0445\u043E\u0434\n"
    L"menu \u0421\u043F\u0440\u0430\u0432\u043A\u0430\n"
    L"menu \u0421\u043F\u0440\u0430\u0432\u043A\u0430/\u0421\u043F\u0440\u0430\u0432\u043A\u0430\tF1\n"
    L"menu \u0421\u043F\u0440\u0430\u0432\u043A\u0430/\u041E \u043F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u0435...\n"
    L"button \u0414\u043E\u0431\u0430\u0432\u0438\u0442\u044C... fits\n"
    L"button \u0423\u0434\u0430\u043B\u0438\u0442\u044C \u0444\u0430\u0439\u043B\u044B fits\n"
    L"button \u041F\u0440\u0435\u043E\u0431\u0440\u0430\u0437\u043E\u0432\u0430\u0442\u044C fits\n"
    L"column 0 \u0418\u043C\u044F \u0444\u0430\u0439\u043B\u0430\n"
    L"column 1 \u0421\u043E\u0441\u0442\u043E\u044F\u043D\u0438\u0435\n"
    L"column 2 \u0422\u0438\u043F\n"
    L"column 3 \u041F\u0443\u0442\u044C \u043A \u0444\u0430\u0439\u043B\u0443\n"
    L"empty \u041D\u0435\u0442 \u044D\u043B\u0435\u043C\u0435\u043D\u0442\u043E\u0432 \u0434\u043B\u044F \u043E\u0442\u043E\u0431\u0440\u0430\u0436\u0435\u043D\u0438\u044F.\n";
const wchar_t* const kEnglishWindow =
    L"menu File\n"
    L"menu File/Add files...\tControl+O\n"
    L"menu File/Remove files\tDelete\n"
    L"menu File/Remove all files\tControl+L\n"
    L"menu File/Convert\tF5\n"
    L"menu File/Play\tF9\n"
    L"menu File/Stop\tF10\n"
    L"menu File/Language\n"
    L"menu File/Language/English\n"
    L"menu File/Language/German\n"
    L"menu File/Language/Russian\n"
    L"menu File/Exit\n"
    L"menu Help\n"
    L"menu Help/Help\tF1\n"
    L"menu Help/About...\n"
    L"button Add files... fits\n"
    L"button Remove files fits\n"
    L"button Convert fits\n"
    L"column 0 Filename\n"
    L"column 1 Status\n"
    L"column 2 Type\n"
    L"column 3 Filepath\n"
    L"empty There are no items to display.\n";

// The lines of a text, sorted (the order of the language items is the order
// the folder search delivers the files in).
std::vector<std::string> SortedLines(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines)
    if (!line.empty() && line.rfind("status ", 0) != 0) kept.push_back(line);
  std::sort(kept.begin(), kept.end());
  return kept;
}

std::vector<std::string> SortedLines(const wchar_t* text) {
  std::vector<std::string> lines;
  const std::string utf8 = Utf8(text);
  for (size_t start = 0, end; start < utf8.size(); start = end + 1) {
    end = utf8.find('\n', start);
    lines.push_back(utf8.substr(start, end - start));
  }
  return SortedLines(lines);
}

// A shipped file as an editor saves it again: UTF-16 (little or big
// endian) or UTF-8, each with its byte-order mark.
std::string ShippedAs(const std::wstring& name, const std::string& encoding) {
  const std::string bytes = testsupport::ReadFileBytes(L"languages\\" + name);
  std::wstring text(bytes.size(), L'\0');
  text.resize(size_t(MultiByteToWideChar(1252, 0, bytes.data(), int(bytes.size()), text.data(), int(text.size()))));
  return testsupport::WithByteOrderMark(text, encoding);
}

TEST_F(LanguageMenuTest, AGermanFileSavedAsUnicodeShowsTheGermanWindowAtTheStart) {
  ShipAsIs(L"English.trl");
  ShipAsIs(L"Russian.trl");
  key_.WriteText(L"setLanguage", L"German");
  for (const char* encoding : {"UTF-16LE", "UTF-16BE", "UTF-8"}) {
    Ship(L"German.trl", ShippedAs(L"German.trl", encoding));
    Program program(Folder());
    ASSERT_NE(program.Main(), nullptr) << encoding;
    EXPECT_EQ(program.SameAsSourceText(), "Wie Quelle") << encoding;
    EXPECT_EQ(program.TabTexts(), "Protokoll|Wiedergabe|Ausgabe") << encoding;
    const std::vector<std::string> shown = ShownTexts(program.Main());
    EXPECT_EQ(SortedLines(shown), SortedLines(kGermanWindow)) << encoding << "\n" << Lines(shown);
    ScreenshotIfAsked((std::string("-") + encoding).c_str());
    ASSERT_TRUE(program.Close()) << encoding;
  }
}

TEST_F(LanguageMenuTest, ASavedLanguageWithoutAReadableFileIsNamedAtTheStartAndTheProgramRuns) {
  ShipAsIs(L"English.trl");
  const std::wstring german = Languages() + L"\\German.trl";
  const struct {
    const char* what;
    std::function<bool()> make;
    std::string reason;
  } cases[] = {
      {"a folder", [&] { return CreateDirectoryW(german.c_str(), nullptr) != FALSE; }, "it is a folder, not a file"},
      {"an empty file", [&] { return testsupport::WriteFileBytes(german, ""); }, "the file is empty"},
      {"a file of 1 GiB", [&] { return testsupport::WriteFileOfSize(german, int64_t(1) << 30); },
       "the file is 1073741824 bytes long, more than the 64 MiB a language file may have"},
      {"a pipe", [&] { return testsupport::RunHost({"/usr/bin/mkfifo", testsupport::UnixPath(german)}).exitCode == 0; },
       "it is a pipe or a device, not a file"},
      {"a link to nothing",
       [&] {
         return testsupport::RunHost({"/bin/ln", "-s", "/nonexistent/German.trl", testsupport::UnixPath(german)})
                    .exitCode == 0;
       },
       "there is no such file (or only a link to nothing)"},
      {"no file", [] { return true; }, "there is no such file"},
  };
  key_.WriteText(L"setLanguage", L"German");
  // What each case leaves under the name goes before the next one.
  auto clear = [&] {
    RemoveDirectoryW(german.c_str());
    DeleteFileW(german.c_str());
    testsupport::RunHost({"/bin/rm", "-f", testsupport::UnixPath(Languages()) + "/German.trl"});
  };
  for (const auto& c : cases) {
    clear();
    ASSERT_TRUE(c.make()) << c.what;
    MessageBoxWatch atStart(20000);
    Program program(Folder());
    const std::string text = atStart.Text();
    EXPECT_NE(text.find("The language could not be loaded."), std::string::npos) << c.what << ": " << text;
    EXPECT_NE(text.find("German.trl\": " + c.reason), std::string::npos) << c.what << ": " << text;
    ASSERT_NE(program.Main(), nullptr) << c.what;
    EXPECT_EQ(program.SameAsSourceText(), "Same as source") << c.what;
    program.OpenLanguageMenu();
    EXPECT_TRUE(WaitFor([&] { return program.MenuOpen(); }, 3000)) << c.what;
    program.CloseMenu();
    program.Settle();
    ASSERT_TRUE(program.Close()) << c.what;
  }
  clear();

  // The window's own language needs no file: nothing to say.
  key_.WriteText(L"setLanguage", L"English");
  DeleteFileW((Languages() + L"\\English.trl").c_str());
  MessageBoxWatch none(8000);
  Program english(Folder());
  ASSERT_NE(english.Main(), nullptr);
  EXPECT_EQ(none.Text(), "");
  EXPECT_EQ(english.SameAsSourceText(), "Same as source");
}

TEST_F(LanguageMenuTest, TheWindowShowsEveryFormTextInTheChosenLanguage) {
  for (const wchar_t* name : {L"English.trl", L"German.trl", L"Russian.trl"}) ShipAsIs(name);
  Program program(Folder());
  ASSERT_NE(program.Main(), nullptr);
  const std::vector<std::string> items = TextsOfItems(program, 3);
  const struct {
    std::string sameAsSource;
    const wchar_t* window;
    std::string tabs;
    const char* screenshot;
  } languages[] = {
      {"Wie Quelle", kGermanWindow, "Protokoll|Wiedergabe|Ausgabe", "-de"},
      {kRussianSameAsSource, kRussianWindow,
       Utf8(L"\u0416\u0443\u0440\u043D\u0430\u043B|\u041F\u0440\u043E\u0438\u0433\u0440\u044B\u0432\u0430\u0442\u0435"
            L"\u043B\u044C|\u041F\u0430\u0440\u0430\u043C\u0435\u0442\u0440\u044B \u0432\u044B\u0432\u043E\u0434\u0430"),
       "-ru"},
      {"Same as source", kEnglishWindow, "Log|Media Player|Output Settings", "-en"},
  };
  for (const auto& language : languages) {
    const int n = IndexOf(items, language.sameAsSource);
    ASSERT_GE(n, 0) << language.sameAsSource;
    program.ChooseLanguage(n);
    const std::vector<std::string> shown = ShownTexts(program.Main());
    EXPECT_EQ(SortedLines(shown), SortedLines(language.window)) << Lines(shown);
    EXPECT_EQ(program.TabTexts(), language.tabs);
    ScreenshotIfAsked(language.screenshot);
    // The File menu and its Language menu, opened with the keyboard.
    program.OpenLanguageMenu();
    EXPECT_TRUE(WaitFor([&] { return program.MenuOpen(); }, 3000));
    Sleep(1000);
    ScreenFromWindowsIfAsked(std::string(language.screenshot) + "-menu");
    program.CloseMenu();
    program.Settle();
  }

  // A row's status is the program's own message, not a form text: it stays
  // as it is under the German headings.
  program.ChooseLanguage(IndexOf(items, "Wie Quelle"));
  const std::wstring song = Folder() + L"\\Lied.m4a";
  ASSERT_TRUE(testsupport::WriteFileBytes(song, "not audio"));
  ASSERT_TRUE(DropOn(program.Main(), {song}));
  std::vector<std::string> shown;
  WaitFor([&] {
    shown = ShownTexts(program.Main());
    return std::count(shown.begin(), shown.end(), "row 0 0 Lied.m4a") == 1;
  }, 10000);
  for (const char* line : {"column 1 Status", "row 0 0 Lied.m4a", "row 0 1 Not Processed", "row 0 2 M4A"})
    EXPECT_EQ(std::count(shown.begin(), shown.end(), line), 1) << line << " among:\n" << Lines(shown);
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const std::string& l) { return l.rfind("empty", 0) == 0; }), 0);
}

}  // namespace
