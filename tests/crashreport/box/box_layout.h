// The exception box's layout as the test works it out from its settings,
// its captions' widths and its message's text block, compared with the real
// windows.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "box/vedExceptionBox.h"
#include "settings/vedSettings.h"
#include "box_window.h"

namespace crashreport {

// A caption's width in the box's text font.
inline int CaptionWidth(const std::string& caption) {
  // A memory DC compatible with the screen is enough for measuring; nothing is drawn, and the DC
  // and font are freed before returning.
  HDC dc = CreateCompatibleDC(nullptr);
  // A height of -11 asks for characters 11 pixels high; CheckLayout builds the same font for the
  // message, so captions and text are measured alike.
  HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, caption.data(), static_cast<int>(caption.size()), &size);
  // The old font goes back into the DC before the new one is deleted, so the font is not deleted
  // while still selected.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return size.cx;
}

// A child's rectangle in its parent's client coordinates.
inline RECT Place(HWND parent, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  // The RECT is read as two POINTs, so both corners go from screen to the parent's client
  // coordinates in one call.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The whole window on screen, frame and caption included.
inline SIZE OuterSize(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

// One case of the box: simple picks the plain OK form, detailsButton adds its details button
// there, detailed opens the report tabs at once through SetAutoShowBugRep.
struct Form {
  const char* name;
  bool simple, detailsButton, detailed;
  std::vector<int> hidden;  // buttons switched off in the settings
  bool ugly = false;        // "UglyBtns": framed buttons, taller rows
};

inline NVRef<IMEException> MakeException(const Form& form, const std::exception& error) {
  TExceptionParams params;
  params.settings = MakeModuleSettings(GetModuleHandleA(nullptr));
  params.object = &error;
  NVRef<IMEException> exception = CreateExceptionObject(params);
  // Turned off before any box is made; then the form's detailed, framed-button and hidden-button
  // choices are applied.
  exception->SetPlWaitBox(false);
  exception->SetAutoShowBugRep(form.detailed);
  exception->SetUglyBtns(form.ugly);
  // An index outside the seven button kinds matches no case and is ignored.
  for (int i : form.hidden) {
    switch (i) {
      case kSend: exception->SetSendBtnVis(false); break;
      case kSave: exception->SetSaveBtnVis(false); break;
      case kPrint: exception->SetPrintBtnVis(false); break;
      case kShow: exception->SetShowBtnVis(false); break;
      case kContinue: exception->SetContinueBtnVis(false); break;
      case kRestart: exception->SetRestartBtnVis(false); break;
      case kClose: exception->SetCloseBtnVis(false); break;
    }
  }
  return exception;
}

// The box's layout worked out from its settings, its captions' widths and
// the message's text block; every button and the outer size are compared.
inline void CheckLayout(const Form& form, IMEException* ex, HWND box, bool bigIcon) {
  SCOPED_TRACE(form.name);
  const bool detailed = form.detailed;
  // Indexed by the button kinds; the order of the reads below shows kSend to kClose are 0 to 6.
  bool visible[7] = {};
  std::string captions[7];
  // The plain form fills only the continue slot (OK) and, if asked, the show slot (details), with
  // captions from OkBtnTxt and DetailsBtnTxt.
  if (form.simple) {
    visible[kContinue] = true;
    visible[kShow] = form.detailsButton;
    captions[kContinue] = ex->OkBtnTxt();
    captions[kShow] = ex->DetailsBtnTxt();
  } else {
    const bool vis[7] = {ex->SendBtnVis(),     ex->SaveBtnVis(),    ex->PrintBtnVis(), ex->ShowBtnVis(),
                         ex->ContinueBtnVis(), ex->RestartBtnVis(), ex->CloseBtnVis()};
    std::copy(std::begin(vis), std::end(vis), visible);
    const std::string texts[7] = {ex->SendBtnTxt(),     ex->SaveBtnTxt(),    ex->PrintBtnTxt(), ex->ShowBtnTxt(),
                                  ex->ContinueBtnTxt(), ex->RestartBtnTxt(), ex->CloseBtnTxt()};
    std::copy(std::begin(texts), std::end(texts), captions);
  }
  int width[7] = {};
  for (int i = 0; i < 7; ++i) {
    // A button is its caption plus 39 pixels; a plain-form button under 75 becomes 79, e.g. a
    // caption 20 wide gives 59, so 79.
    if (visible[i]) width[i] = CaptionWidth(captions[i]) + 39;
    if (form.simple && visible[i] && width[i] < 75) width[i] = 79;
  }
  // The right-hand column is as wide as its widest button; hidden buttons count as 0.
  const int right = std::max({width[kContinue], width[kRestart], width[kClose]});
  const int rightCount = visible[kContinue] + visible[kRestart] + visible[kClose];
  const bool anyLeft = visible[kSend] || visible[kSave] || visible[kPrint] || visible[kShow];
  const bool twoGroups = !form.simple && rightCount > 1 && anyLeft;
  // Rows are 2 or 3: all seven give rightCount 3 with two groups, so 3; hiding restart gives 2;
  // hiding the left four leaves three in one row, so 2.
  const int rows = rightCount < 2 || (rightCount == 3 && !twoGroups) ? 2 : rightCount;
  // reserve is the width kept beside the message text: 26, or the right column plus 40 when two
  // groups share the box.
  int content = 0, reserve = 26;
  if (form.simple) {
    content = width[kContinue] + 26 + (form.detailsButton ? width[kShow] + 2 : 0);
  } else if (twoGroups) {
    content = width[kSend] + width[kSave] + width[kPrint] + width[kShow] + right + 14;
    reserve = right + 40;
  } else {
    for (int w : width) content += w;
    content += 14;
  }
  // The big icon (the settings module's "MEIBIG" bitmap) takes 40 pixels
  // more on the left.
  HWND icon = BoxButton(box, 8);
  ASSERT_EQ(icon != nullptr, bigIcon);
  if (bigIcon) {
    // The icon widens the reserve, which narrows the text block and moves the text from x 11 to
    // 51.
    reserve += 40;
    const RECT place = Place(box, icon);
    EXPECT_EQ(place.left, 9);
    EXPECT_EQ(place.top, 10);
    EXPECT_EQ(place.right - place.left, 32);
    EXPECT_EQ(place.bottom - place.top, 32);
    EXPECT_FALSE(IsWindowEnabled(icon));
  }
  HWND message = ChildOfClass(box, "Static");
  ASSERT_NE(message, nullptr);
  const RECT text = Place(box, message);
  // The Static is 2 pixels wider than the text block measured below.
  const int textWidth = text.right - text.left - 2, textHeight = text.bottom - text.top;
  // The text block, measured here: the shown text word-wrapped in the box's
  // text font within the widest the box allows besides its reserve.
  char shown[2048] = {};
  GetWindowTextA(message, shown, sizeof shown);
  // DT_CALCRECT only measures: the block keeps its left and top and gets the wrapped text's right
  // and bottom.
  RECT block{0, 0, std::max(content, 664) - reserve, 0};
  {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    HGDIOBJ old = SelectObject(dc, font);
    DrawTextA(dc, shown, -1, &block, DT_CALCRECT | DT_WORDBREAK);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
  }
  EXPECT_GT(block.bottom, 0) << shown;
  EXPECT_EQ(textWidth, block.right - block.left) << shown;
  EXPECT_EQ(textHeight, block.bottom - block.top) << shown;
  // Text lower than 26 beside the icon is centred on it: height 13 puts its top at (26 - 13) / 2 +
  // 12 = 18, and buttons start at 31.
  const bool lowText = bigIcon && textHeight < 26;
  EXPECT_EQ(text.left, bigIcon ? 51 : 11);
  EXPECT_EQ(text.top, lowText ? (26 - textHeight) / 2 + 12 : 12);
  const int caption = GetSystemMetrics(SM_CYCAPTION);
  // The detailed form is at least 664 wide, or the screen width less five caption heights when
  // that is smaller.
  int boxWidth = std::max(content, textWidth + reserve);
  if (detailed) boxWidth = std::max(boxWidth, std::min(664, GetSystemMetrics(SM_CXSCREEN) - 5 * caption));
  const int buttonHeight = form.simple ? 23 : form.ugly ? 26 : 22, step = buttonHeight + 4;
  int top = lowText ? 31 : textHeight + 5;
  // Three stacked right buttons start one step higher, never above 7, so the lowest of them shares
  // the left row.
  if (twoGroups && rightCount == 3) top = std::max(top - step, 7);

  const auto expectButton = [&](int index, int x, int y, int w) {
    SCOPED_TRACE("button " + std::to_string(index));
    HWND button = BoxButton(box, index);
    ASSERT_NE(button, nullptr);
    const RECT r = Place(box, button);
    EXPECT_EQ(r.left, x);
    EXPECT_EQ(r.top, y);
    // Each slot is w wide and its button 4 narrower, leaving a gap between neighbours.
    EXPECT_EQ(r.right - r.left, w - 4);
    EXPECT_EQ(r.bottom - r.top, buttonHeight);
  };
  int height;
  if (form.simple) {
    const int y = top + step;
    if (form.detailsButton) {
      // The two plain buttons overlap their slots by 2 and are centred together in the box.
      const int x = (boxWidth + 2 - width[kContinue] - width[kShow]) / 2 - 3;
      expectButton(kContinue, x, y, width[kContinue]);
      expectButton(kShow, x + width[kContinue] - 2, y, width[kShow]);
    } else {
      expectButton(kContinue, (boxWidth + 4 - width[kContinue]) / 2 - 3, y, width[kContinue]);
    }
    height = 2 * step + top + 13 + (form.detailsButton ? 11 : 0);
  } else {
    int x = 6;
    for (int i : {kSend, kSave, kPrint, kShow})
      if (visible[i]) {
        expectButton(i, x, top + (rows - 1) * step, width[i]);
        x += width[i];
      }
    if (twoGroups) {
      const int column = boxWidth - right - 8;
      if (visible[kContinue]) expectButton(kContinue, column, top, right);
      if (visible[kRestart]) expectButton(kRestart, column, top + (visible[kContinue] ? step : 0), right);
      if (visible[kClose]) expectButton(kClose, column, top + (rows - 1) * step, right);
    } else {
      // The single row is right-aligned, ending 8 pixels in from the box's right edge.
      x = boxWidth - (width[kContinue] + width[kRestart] + width[kClose]) - 8;
      for (int i : {kContinue, kRestart, kClose})
        if (visible[i]) {
          expectButton(i, x, top + (rows - 1) * step, width[i]);
          x += width[i];
        }
    }
    // The detailed form takes 9 below the buttons instead of 11; the plain form's height is worked
    // out above.
    height = rows * step + top + 8 + (detailed ? 9 : 11);
  }
  for (int i = 0; i < 7; ++i) {
    if (!visible[i]) {
      // Every hidden kind must have no button window at all.
      EXPECT_EQ(BoxButton(box, i), nullptr) << i;
    }
  }

  // The outer size: layout height and caption, with the thick frame's extra
  // for the sizable form.
  const int beforeTabs = height;
  // The tabs add 474 below the buttons, capped at the screen height less five captions; beforeTabs
  // keeps where they begin.
  if (detailed) height = std::min(height + 474, GetSystemMetrics(SM_CYSCREEN) - 5 * caption);
  int outerWidth = boxWidth, outerHeight = height + caption;
  if (detailed) {
    // The sizable frame is thicker than the dialog frame on each side, so each dimension grows by
    // twice the difference.
    outerWidth += 2 * (GetSystemMetrics(SM_CXFRAME) - GetSystemMetrics(SM_CXDLGFRAME));
    outerHeight += 2 * (GetSystemMetrics(SM_CYFRAME) - GetSystemMetrics(SM_CYDLGFRAME));
  }
  const SIZE outer = OuterSize(box);
  EXPECT_EQ(outer.cx, outerWidth);
  EXPECT_EQ(outer.cy, outerHeight);
  RECT onScreen{};
  GetWindowRect(box, &onScreen);
  // The box is centred on the screen, halves rounded down.
  EXPECT_EQ(onScreen.left, (GetSystemMetrics(SM_CXSCREEN) - outerWidth) / 2);
  EXPECT_EQ(onScreen.top, (GetSystemMetrics(SM_CYSCREEN) - outerHeight) / 2);

  HWND tabs = ChildOfClass(box, "SysTabControl32");
  ASSERT_EQ(tabs != nullptr, detailed);
  if (!detailed) return;
  RECT client{};
  GetClientRect(box, &client);
  const RECT place = Place(box, tabs);
  EXPECT_EQ(place.left, 5);
  // The tabs start 4 pixels above the layout height and end 6 above the client bottom.
  EXPECT_EQ(place.top, beforeTabs - 4);
  EXPECT_EQ(place.right - place.left, boxWidth - 15);
  EXPECT_EQ(place.bottom, client.bottom - 6);
}

}  // namespace crashreport
