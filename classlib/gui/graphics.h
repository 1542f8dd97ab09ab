// Colours, fonts, brushes and the canvas the controls draw with.
#pragma once
#include <windows.h>

#include <string>

#include "gui_base.h"

namespace classlib {

using TColor = int32_t;
// System colours are the colour index with the high bit set.
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000);
// Each system colour ORs a COLOR_ index into the high bit, which ColorToRGB strips off to call
// GetSysColor.
constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
constexpr TColor clBtnShadow = clSystemColor | COLOR_BTNSHADOW;
constexpr TColor clBtnHighlight = clSystemColor | COLOR_BTNHIGHLIGHT;
constexpr TColor clBtnText = clSystemColor | COLOR_BTNTEXT;
constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
constexpr TColor clInfoBk = clSystemColor | COLOR_INFOBK;
constexpr TColor clInfoText = clSystemColor | COLOR_INFOTEXT;
constexpr TColor clHighlight = clSystemColor | COLOR_HIGHLIGHT;
constexpr TColor clHighlightText = clSystemColor | COLOR_HIGHLIGHTTEXT;
constexpr TColor clGrayText = clSystemColor | COLOR_GRAYTEXT;
// Plain colours are laid out as 0x00BBGGRR, so red is the low byte and blue the high one.
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
// clNone lacks the clSystemColor bit, so ColorToRGB returns it unchanged.
constexpr TColor clNone = 0x1FFFFFFF;

COLORREF ColorToRGB(TColor color);

// Font style bits.
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = unsigned;  // bit (1 << style) per style
// Styles combine by OR: bold plus italic is 1 | 2 = 3.
constexpr TFontStyles FontStyleBit(TFontStyle s) { return TFontStyles(1) << s; }

class TFont : public TPersistent {
 public:
  TFont();
  ~TFont() override;

  void Assign(TPersistent* source) override;

  // Created on first use and cached until a shaping property changes; the canvas selects this
  // handle.
  HFONT Handle();
  std::string Name() const { return name_; }
  void SetName(const std::string& name);
  int Height() const { return height_; }
  void SetHeight(int height);
  // Points at the screen's logical resolution.
  int Size() const;
  void SetSize(int points);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  TColor Color() const { return color_; }
  // Changing the colour fires OnChange but keeps the handle.
  void SetColor(TColor color);
  int Charset() const { return charset_; }
  void SetCharset(int charset);

  TNotifyEvent OnChange;

 private:
  void Changed();
  void FreeHandle();

  std::string name_ = "MS Sans Serif";
  // A negative value is the character height in pixels; -11 is 8 points at 96 ppi.
  int height_ = -11;
  TFontStyles style_ = 0;
  TColor color_ = clWindowText;
  int charset_ = DEFAULT_CHARSET;
  // Owned by the font and deleted on every change that reshapes it and on destruction.
  HFONT handle_ = nullptr;

  DECLARE_CLASS(TFont, TPersistent)
 public:
  static void Publish(TPublisher<TFont>& p);
};

enum TBrushStyle { bsSolid, bsClear };

class TBrush : public TPersistent {
 public:
  TBrush() = default;
  ~TBrush() override;
  void Assign(TPersistent* source) override;

  HBRUSH Handle();
  TColor Color() const { return color_; }
  // Setting a colour also makes the brush solid, so set the style after the colour.
  void SetColor(TColor color);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle style);

  TNotifyEvent OnChange;

 private:
  void FreeHandle();
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
  HBRUSH handle_ = nullptr;

  DECLARE_CLASS(TBrush, TPersistent)
 public:
  static void Publish(TPublisher<TBrush>& p);
};

// Only the colour can be set, and it has no change event; the canvas picks up a new pen on its
// next RequiredState.
class TPen : public TPersistent {
 public:
  ~TPen() override;
  HPEN Handle();
  TColor Color() const { return color_; }
  void SetColor(TColor color);

 private:
  TColor color_ = clBlack;
  HPEN handle_ = nullptr;

  DECLARE_CLASS(TPen, TPersistent)
};

// Drawing on a device context with the canvas's font, brush and pen.
class TCanvas : public TPersistent {
 public:
  TCanvas();
  ~TCanvas() override;

  HDC Handle();
  // Restores the old context's objects but never releases or deletes a context, so the caller
  // keeps ownership.
  void SetHandle(HDC dc);
  bool HandleAllocated() const { return dc_ != nullptr; }

  TFont* Font() { return &font_; }
  TBrush* Brush() { return &brush_; }
  TPen* Pen() { return &pen_; }

  void FillRect(const RECT& rect);
  void FrameRect(const RECT& rect);
  void Rectangle(int left, int top, int right, int bottom);
  void TextOut(int x, int y, const std::string& text);
  void TextRect(const RECT& rect, int x, int y, const std::string& text);
  SIZE TextExtent(const std::string& text);
  int TextWidth(const std::string& text) { return TextExtent(text).cx; }
  int TextHeight(const std::string& text) { return TextExtent(text).cy; }
  int DrawText(const std::string& text, RECT& rect, UINT format);

  // Selects the canvas's objects into the context before drawing.
  void RequiredState();

  // Told before and after something is drawn on the canvas.
  TNotifyEvent OnChanging;
  TNotifyEvent OnChange;
  void Changing() {
    if (OnChanging) OnChanging(this);
  }
  void Changed() {
    if (OnChange) OnChange(this);
  }
  // The ExtTextOut options (ETO_...) text output uses; 0 at first.
  UINT TextFlags() const { return textFlags_; }
  void SetTextFlags(UINT flags) { textFlags_ = flags; }

 protected:
  // Canvases over a control get their context on demand.
  virtual void CreateHandle() {}
  void DeselectObjects();

  HDC dc_ = nullptr;
  TFont font_;
  TBrush brush_;
  TPen pen_;
  // The objects first displaced from the current context, restored by DeselectObjects; null when
  // nothing is selected.
  HGDIOBJ oldFont_ = nullptr, oldBrush_ = nullptr, oldPen_ = nullptr;
  UINT textFlags_ = 0;

  DECLARE_CLASS(TCanvas, TPersistent)
};

}  // namespace classlib
