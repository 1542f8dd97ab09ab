// The exception box: the window the user sees after an exception or a
// freeze, its owner-drawn buttons and countdown, and in its detailed form the
// bug report in tabs (a list view per table-like section, else a read-only
// edit control). Also the HTML page that web-server programs write instead.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report/vedException.h"

namespace crashreport {

// --- the box's window class and private messages -------------------------------------

constexpr char kBoxWindowClass[] = "vedUdivezWndClass";
enum : UINT {
  kReportChangedMessage = 1801,  // wParam 1357, lParam 2468: the tabs follow the report
  kShowDetailsMessage = 1802,
  kCloseBoxMessage = 1803,
};
constexpr WPARAM kReportChangedW = 1357;
constexpr LPARAM kReportChangedL = 2468;

// Button indexes (also the buttons' GWLP_USERDATA and the "FocusedBtn" values).
enum : int {
  kSendButton = 0, kSaveButton = 1, kPrintButton = 2, kShowButton = 3,
  kContinueButton = 4, kRestartButton = 5, kCloseButton = 6,
  kCantContinueIcon = 7, kBigIcon = 8, kButtonCount = 7
};

// The process's exception box window, or nullptr.
HWND FindExceptionBoxWindow();

// The message with a line break after every sentence end (". ") whose
// period stands at a 1-based position from 20 to length - 10.
std::string BreakMessageLines(std::string text);

// Frame (1..8) of a button's fade from start to end; the hover shift goes on
// the end colour only.
COLORREF FadeFrameColor(COLORREF start, COLORREF end, uint32_t endShift, int frame);

// The hover shift of the unfocused flat look: none below 15 bits per pixel.
uint32_t HoverShift(int bitsPerPixel);
struct TButtonColors {
  COLORREF text;
  COLORREF background;
  uint32_t shift;  // still to be applied to the background
};
// The flat look: focused white on COLOR_3DDKSHADOW, unfocused black on
// COLOR_BTNFACE with the hover shift of the colour depth.
TButtonColors FlatButtonLook(bool focused, int bitsPerPixel);
// Frame (1..8) of the fade to the focused or the unfocused look, with the
// end look's shift already in the background.
TButtonColors FadeFrameLook(bool toFocused, int bitsPerPixel, int frame);

// Box modes: 0 full, 2 simple with a details button, 3 simple.
void RunExceptionBox(IMEException* exception, int mode, bool beep);

// --- the HTML page ---------------------------------------------------------------------

// &, <, > and " as entities; everything else as it is.
std::string HtmlEscape(const std::string& text);
std::string BuildReportHtmlPage(const std::string& report, IMESettings* settings);
using TReportPageBuilder = std::string (*)(const std::string& report, IMESettings* settings);
// The page builder used for web-server programs; starts as BuildReportHtmlPage.
void SetReportPageBuilder(TReportPageBuilder builder);
TReportPageBuilder ReportPageBuilder();

// --- report sections as tables -----------------------------------------------------------

struct TReportColumn {
  std::string heading;
  bool upperCase = false;
  bool rightAligned = false;
};
struct TReportItem {
  std::string text;     // the cells, TAB-separated
  COLORREF color = 0;   // 0: the column tint
  bool title = false;
};
// What a formatter makes of a section's text: columns and rows for a list
// view, or nothing (then the text is shown as it is).
struct TReportTable {
  std::vector<TReportColumn> columns;
  std::vector<TReportItem> items;
  bool fixedFont = false;
  bool headings = true;
  char separator = '\t';
  bool IsTable() const { return !columns.empty() && !items.empty(); }
};

constexpr COLORREF kBlueTint = 0xFFF8F0;
constexpr COLORREF kRedTint = 0xF4F4FF;
constexpr COLORREF kRedHighlight = 0xD0D0FF;
constexpr COLORREF kWhite = 0xFFFFFF;

// One line of a text: its 1-based start and its length (-1 for a line that
// begins with ">>", which never counts as a table row).
struct TTextLine {
  int start;
  int length;
};
std::vector<TTextLine> SplitLines(const std::string& text);
// Ascending 1-based positions of the column separators; the separators are
// turned into blanks in the text.
std::vector<int> FindColumnBreaks(std::string& text, const std::vector<TTextLine>* lines, bool strict);
void SetColumnHeadings(TReportTable& table, const std::string& headings);
// One item per line with TABs at the column breaks.
void FillItems(TReportTable& table, const std::string& text, const std::vector<int>& breaks);
// Without characters 0..32 (TAB excepted) at both ends.
std::string TrimLineBlanks(const std::string& line);

void FormatHeader(TReportTable& table, const std::string& text);
void FormatCpuRegisters(TReportTable& table, const std::string& text);
void FormatStackDump(TReportTable& table, const std::string& text);
void FormatModules(TReportTable& table, const std::string& text);
void FormatProcesses(TReportTable& table, const std::string& text);
void FormatDisassembly(TReportTable& table, const std::string& text);
void FormatCallStack(TReportTable& table, const std::string& text);
void FormatAuto(TReportTable& table, const std::string& text);
// The formatter a tab's text gets (tab 0 the header, 1 the call stacks, else
// the section of that name).
void FormatTabText(TReportTable& table, int tab, const std::string& sectionName, const std::string& text);
// The cells of an item as the list view shows them.
std::vector<std::string> ItemCells(const TReportTable& table, const TReportItem& item);

// The tab captions of a report's sections ("general", "call stack(s)", ...).
std::vector<std::string> ReportTabNames(IMEFields* sections);
// The text of a tab and (for tabs from 2 on) the name of its section.
std::string ReportTabText(IMEException* exception, int tab, std::string* sectionName);

// --- the box -------------------------------------------------------------------------------

class TExceptionBox {
 public:
  TExceptionBox(IMEException* exception, bool beep, bool detailsButton, bool simple);
  ~TExceptionBox();
  TExceptionBox(const TExceptionBox&) = delete;
  TExceptionBox& operator=(const TExceptionBox&) = delete;

  HWND Window() const { return window_; }
  bool DetailsRequested() const { return detailsRequested_; }
  // The button the countdown presses, while the countdown runs.
  HWND CountdownButton() const { return timer_ ? timerButton_ : nullptr; }
  HWND CurrentView() const { return view_; }

  void ShowDetails();
  void CloseBox();
  // Report tabs.
  void SyncTabs();
  void ShowCurrentTab();
  RECT TabClientArea();
  void CreateReportListView(bool fixedPitch, bool headings, char separator);

 private:
  static LRESULT CALLBACK BoxWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK TabWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static void ReportChangedCallback(void* data, bool complete, const std::string& report, IMEException* exception);
  LRESULT HandleBoxMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleTabMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateBoxButton(int index, const std::string& caption, int x, int y, int width, bool& defaultSet);
  int ButtonIndex(HWND button) const;
  void PressButton(int index);
  void StopCountdown();
  void OnTimer();
  void OnDrawItem(const DRAWITEMSTRUCT* draw);
  void DrawBoxButton(HWND button, HDC target, COLORREF text, COLORREF background, uint32_t shift, bool pressed,
                     bool focused);
  void FadeBoxButton(HWND button, bool toFocused);
  void DrawIcon(HDC dc, int index, int x, int y, int size, COLORREF background);
  void Paint();
  void OnWindowPosChanging(WINDOWPOS* position);
  void DrawListRow(const DRAWITEMSTRUCT* draw);
  void DestroyView();
  void LayoutView();

  HDC memoryDc_ = nullptr;
  HBITMAP dib_ = nullptr;
  uint32_t* pixels_ = nullptr;
  int dibWidth_ = 0;
  HGDIOBJ oldBitmap_ = nullptr, oldFont_ = nullptr;
  HFONT textFont_ = nullptr, fixedFont_ = nullptr, boldFont_ = nullptr;
  HWND window_ = nullptr, tabs_ = nullptr, view_ = nullptr;
  HWND buttons_[kButtonCount] = {};
  std::string captions_[kButtonCount];
  HWND timerButton_ = nullptr;
  bool hadForeground_ = false;  // the box has been the active window
  bool simple_ = false, detailsRequested_ = false, shuttingDown_ = false, detailed_ = false;
  int buttonHeight_ = 22;
  DWORD countdownStart_ = 0;
  UINT_PTR timer_ = 0;
  int timerPosition_ = -1;
  HWND bigIcon_ = nullptr;
  NVRef<IMEException> exception_;
  SIZE minimum_{};
  bool laidOut_ = false;
  HIMAGELIST images_ = nullptr;
  TReportTable table_;
  WNDPROC oldTabProc_ = nullptr;
  int currentTab_ = -1;
  std::string shownText_;
  DWORD lastAnimation_ = 0;
  int separatorY_ = -1;
  HWND focused_ = nullptr;   // the button that has (or last had) the focus
  bool drawnFocus_[kButtonCount] = {};
  HWND messageText_ = nullptr;
  HWND callbackWindow_ = nullptr;  // the data the report-changed callback was registered with
};

}  // namespace crashreport
