// The items of an assistant page: buttons, labels, edits, check boxes and
// images. Each is configured by text properties from the page's form
// resource, measures itself, makes its own child window while the page is
// shown, paints its part of the page and answers through its interfaces.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "imaging/bitmap.h"

namespace crashkit {

class TNVItem;
class TNVForm;

// {94D23487-7861-4FD8-93FA-E62680ECAC99}
constexpr GUID IID_INVItem = {0x94D23487, 0x7861, 0x4FD8, {0x93, 0xFA, 0xE6, 0x26, 0x80, 0xEC, 0xAC, 0x99}};
// {36EE4E77-B6B3-41D0-ABA7-3D9B90847EC0}
constexpr GUID IID_INVItemEx = {0x36EE4E77, 0xB6B3, 0x41D0, {0xAB, 0xA7, 0x3D, 0x9B, 0x90, 0x84, 0x7E, 0xC0}};
// {20E07644-4788-4FDF-8F90-B62C0E61E20B}
constexpr GUID IID_INVButton = {0x20E07644, 0x4788, 0x4FDF, {0x8F, 0x90, 0xB6, 0x2C, 0x0E, 0x61, 0xE2, 0x0B}};
// {EA968486-7DA2-486F-9D40-DE0B7BDECBEC}
constexpr GUID IID_INVLabel = {0xEA968486, 0x7DA2, 0x486F, {0x9D, 0x40, 0xDE, 0x0B, 0x7B, 0xDE, 0xCB, 0xEC}};
// {22AC205D-0FED-425B-BEBB-9FBAB850C1DC}
constexpr GUID IID_INVEdit = {0x22AC205D, 0x0FED, 0x425B, {0xBE, 0xBB, 0x9F, 0xBA, 0xB8, 0x50, 0xC1, 0xDC}};
// {34E76977-C2B5-4819-B8F6-B6170089A03C}
constexpr GUID IID_INVCheckBox = {0x34E76977, 0xC2B5, 0x4819, {0xB8, 0xF6, 0xB6, 0x17, 0x00, 0x89, 0xA0, 0x3C}};
// {A0DE7AC1-F790-4BDB-B6B2-453AF25A6B7B}
constexpr GUID IID_INVImage = {0xA0DE7AC1, 0xF790, 0x4BDB, {0xB6, 0xB2, 0x45, 0x3A, 0xF2, 0x5A, 0x6B, 0x7B}};

class INVItem : public IUnknown {
 public:
  virtual std::string ItemName() = 0;
  virtual HWND WindowHandle() = 0;
  virtual bool IsTabStop() = 0;
  virtual int SpacingValue() = 0;
  virtual bool IsEnabled() = 0;
  // The window is enabled when the item is and is not force-disabled.
  virtual void ChangeEnabled(bool enabled) = 0;
  // Focuses the window; an edit also selects all its text.
  virtual void FocusItem() = 0;
};

class INVItemEx : public IUnknown {
 public:
  virtual TNVItem* ItemObject() = 0;
};

class INVButton : public INVItem {
 public:
  virtual std::string ButtonCaption() = 0;  // the name when the caption is empty
  virtual void ChangeButtonCaption(const std::string& caption) = 0;
  virtual int MinimumWidth() = 0;
};

class INVLabel : public INVItem {
 public:
  virtual std::string LabelCaption() = 0;  // the name when the caption is empty
  virtual void ChangeLabelCaption(const std::string& caption) = 0;
};

class INVEdit : public INVItem {
 public:
  virtual int EditLineCount() = 0;
  virtual bool IsOptional() = 0;
  // The window's text while the window exists.
  virtual std::string EditText() = 0;
  // Stores the text, shows it and reports one item event; unchanged text
  // does nothing, and a change made while that event runs is only stored.
  virtual void ChangeEditText(const std::string& text) = 0;
  virtual bool IsColored() = 0;
  virtual void ChangeColored(bool colored) = 0;
  virtual bool IsInputValid() = 0;
  virtual void ChangeInputValid(bool valid) = 0;
  virtual int OutputKind() = 0;
  // 1 (own section) only for edits of more than one line; 0 always.
  virtual void ChangeOutputKind(int kind) = 0;
  virtual std::string OutputLabel() = 0;
  virtual void ChangeOutputLabel(const std::string& label) = 0;
};

class INVCheckBox : public INVItem {
 public:
  virtual std::string CheckCaption() = 0;
  virtual void ChangeCheckCaption(const std::string& caption) = 0;
  virtual bool IsChecked() = 0;
  virtual void ChangeChecked(bool checked) = 0;
  virtual std::string OutputLabel() = 0;
  virtual void ChangeOutputLabel(const std::string& label) = 0;
};

class INVImage : public INVItem {
 public:
  virtual std::string ImageFile() = 0;
  virtual NVRef<INVBitmap> ImageBitmap() = 0;
  virtual void ChangeImageBitmap(const NVRef<INVBitmap>& bitmap) = 0;
  virtual bool IsClickable() = 0;
  virtual bool HasBorder() = 0;
  virtual int DisplayWidth() = 0;
  virtual int DisplayHeight() = 0;
};

enum class TNVItemKind { button, label, edit, checkBox, image };

// A kind's interface extends INVItem: the item's own answers serve it too.
#define NV_ITEM_METHODS                                                           \
  std::string ItemName() override { return TNVItem::ItemName(); }                 \
  HWND WindowHandle() override { return TNVItem::WindowHandle(); }                \
  bool IsTabStop() override { return TNVItem::IsTabStop(); }                      \
  int SpacingValue() override { return TNVItem::SpacingValue(); }                 \
  bool IsEnabled() override { return TNVItem::IsEnabled(); }                      \
  void ChangeEnabled(bool enabled) override { TNVItem::ChangeEnabled(enabled); }  \
  void FocusItem() override { TNVItem::FocusItem(); }

// Colour helpers shared by the page and its items (0x00BBGGRR).
// Adds (or subtracts) difference per channel, clipping at 255 (or 0); when
// two or more channels would clip, the other direction is taken instead.
COLORREF ShadeColour(COLORREF colour, COLORREF difference, bool lighten);
// Text drawn in colour over a one-pixel halo of white.
void DrawHaloText(HDC dc, int x, int y, const std::string& text, COLORREF colour);
// "yes", "true" (any case) or "1".
bool PropertyFlag(const std::string& value);
int PropertyInt(const std::string& value);

class TNVItem : public INVItem, public INVItemEx, public NVRefCounted {
 public:
  // A new item of the kind named by its class ("TNVButton", ...), or null.
  static NVRef<TNVItem> Create(const std::string& className, TNVForm* page, const std::string& name);

  NV_IUNKNOWN_METHODS
  std::string ItemName() override { return name_; }
  HWND WindowHandle() override { return window_; }
  bool IsTabStop() override { return tabStop_; }
  int SpacingValue() override { return spacing_; }
  bool IsEnabled() override { return enabled_; }
  void ChangeEnabled(bool enabled) override;
  void FocusItem() override;
  TNVItem* ItemObject() override { return this; }

  virtual TNVItemKind Kind() const = 0;
  // Takes one property; false when the name is not the item's.
  virtual bool ApplyProperty(const std::string& name, const std::string& value);
  // Works out the size for a page of the given width (no window yet).
  virtual void Measure(HDC dc, int pageWidth) = 0;
  // Places the item at (x, y), makes its window and moves y past it and the
  // gap after it.
  virtual void PlaceItem(int x, int& y, HDC dc);
  virtual void PaintBackground(HDC dc) {}
  virtual void DrawOwnerItem(HDC dc, UINT state, const RECT& rect) {}
  virtual bool AllowsContinue() { return true; }
  // The window is gone (destroyed with the page).
  virtual void ForgetWindow() { window_ = nullptr; }
  // A label ending in ":" or "?" that fits on one line.
  virtual bool IsHeadLabel() const { return false; }

  // Force-disabling wins over the enabled flag.
  void ChangeForceDisabled(bool disabled);
  bool IsForceDisabled() const { return forceDisabled_; }
  const RECT& Rect() const { return rect_; }
  void SetRect(const RECT& rect) { rect_ = rect; }
  int Width() const { return rect_.right - rect_.left; }
  int Height() const { return rect_.bottom - rect_.top; }
  TNVItem* Previous() const { return prev_; }
  TNVItem* Next() const { return next_; }
  void Link(TNVItem* prev, TNVItem* next) { prev_ = prev, next_ = next; }
  int Index() const { return index_; }
  void SetIndex(int index) { index_ = index; }
  TNVForm* Page() const { return page_; }
  void DetachPage() { page_ = nullptr; }
  int OutputType() const { return outputType_; }
  const std::string& OutputName() const { return outputName_; }
  // Whether the focus may move to the item.
  bool Focusable() const;

  // Pixels between this item and the next one on the page.
  static int GapAfter(const TNVItem* item);

 protected:
  TNVItem(TNVForm* page, const std::string& name) : page_(page), name_(name) {}
  void* FindInterface(REFIID iid);
  // Creates the child window at the rectangle (already moved to its place).
  void MakeWindow(const char* className, const std::string& text, DWORD style, const RECT& at);
  void Invalidate();

  TNVForm* page_;
  std::string name_;
  HWND window_ = nullptr;
  bool tabStop_ = false;
  bool enabled_ = true;
  bool forceDisabled_ = false;
  int spacing_ = 0;
  TNVItem* prev_ = nullptr;
  TNVItem* next_ = nullptr;
  int index_ = 0;
  RECT rect_{};
  int outputType_ = 0;
  std::string outputName_;
};

class TNVButton : public TNVItem, public INVButton {
 public:
  TNVButton(TNVForm* page, const std::string& name) : TNVItem(page, name) { tabStop_ = true; }
  NV_IUNKNOWN_METHODS
  NV_ITEM_METHODS
  std::string ButtonCaption() override { return caption_.empty() ? name_ : caption_; }
  void ChangeButtonCaption(const std::string& caption) override;
  int MinimumWidth() override { return minWidth_; }
  TNVItemKind Kind() const override { return TNVItemKind::button; }
  bool ApplyProperty(const std::string& name, const std::string& value) override;
  void Measure(HDC dc, int pageWidth) override;
  void PlaceItem(int x, int& y, HDC dc) override;
  void DrawOwnerItem(HDC dc, UINT state, const RECT& rect) override;

  bool IsInvisible() const { return invisible_; }
  bool IsOwnerDrawn() const { return !noOwnerDraw_; }
  // The page's Continue, Skip and Cancel buttons: sized with their own fonts
  // and placed by the page.
  void MeasurePageButton(HDC ownerDrawnDc, HDC plainDc);
  void PlacePageButton(int x, int y);

 protected:
  void* FindInterface(REFIID iid);

 private:
  int minWidth_ = 0;
  std::string caption_;
  bool noOwnerDraw_ = false;
  bool invisible_ = false;
};

class TNVLabel : public TNVItem, public INVLabel {
 public:
  TNVLabel(TNVForm* page, const std::string& name) : TNVItem(page, name) {}
  NV_IUNKNOWN_METHODS
  NV_ITEM_METHODS
  std::string LabelCaption() override { return caption_.empty() ? name_ : caption_; }
  void ChangeLabelCaption(const std::string& caption) override;
  TNVItemKind Kind() const override { return TNVItemKind::label; }
  bool ApplyProperty(const std::string& name, const std::string& value) override;
  void Measure(HDC dc, int pageWidth) override;
  void PlaceItem(int x, int& y, HDC dc) override;
  bool IsHeadLabel() const override;

 protected:
  void* FindInterface(REFIID iid);

 private:
  std::string caption_;
  bool oneLine_ = false;
};

class TNVEdit : public TNVItem, public INVEdit {
 public:
  TNVEdit(TNVForm* page, const std::string& name) : TNVItem(page, name) { tabStop_ = true; }
  NV_IUNKNOWN_METHODS
  NV_ITEM_METHODS
  int EditLineCount() override { return lines_; }
  bool IsOptional() override { return optional_; }
  std::string EditText() override;
  void ChangeEditText(const std::string& text) override;
  bool IsColored() override { return !notColored_; }
  void ChangeColored(bool colored) override;
  bool IsInputValid() override { return !notValid_; }
  void ChangeInputValid(bool valid) override;
  int OutputKind() override { return outputType_; }
  void ChangeOutputKind(int kind) override;
  std::string OutputLabel() override { return outputName_; }
  void ChangeOutputLabel(const std::string& label) override { outputName_ = label; }
  TNVItemKind Kind() const override { return TNVItemKind::edit; }
  bool ApplyProperty(const std::string& name, const std::string& value) override;
  void Measure(HDC dc, int pageWidth) override;
  void PlaceItem(int x, int& y, HDC dc) override;
  void PaintBackground(HDC dc) override;
  bool AllowsContinue() override;
  // Keeps the window's text before the window goes.
  void StoreWindowText();
  // True while the item itself changes its window's text: the change
  // notification that follows is not a user's edit.
  bool IsSettingText() const { return settingText_; }

 protected:
  void* FindInterface(REFIID iid);

 private:
  int lines_ = 0;
  bool optional_ = false;
  std::string text_;
  bool notColored_ = false;
  bool notValid_ = false;
  bool settingText_ = false;
  bool reporting_ = false;
};

class TNVCheckBox : public TNVItem, public INVCheckBox {
 public:
  TNVCheckBox(TNVForm* page, const std::string& name) : TNVItem(page, name) { tabStop_ = true; }
  NV_IUNKNOWN_METHODS
  NV_ITEM_METHODS
  std::string CheckCaption() override { return caption_; }
  void ChangeCheckCaption(const std::string& caption) override;
  bool IsChecked() override { return checked_; }
  void ChangeChecked(bool checked) override;
  std::string OutputLabel() override { return outputName_; }
  void ChangeOutputLabel(const std::string& label) override { outputName_ = label; }
  TNVItemKind Kind() const override { return TNVItemKind::checkBox; }
  bool ApplyProperty(const std::string& name, const std::string& value) override;
  void Measure(HDC dc, int pageWidth) override;
  void PlaceItem(int x, int& y, HDC dc) override;
  void DrawOwnerItem(HDC dc, UINT state, const RECT& rect) override;

 protected:
  void* FindInterface(REFIID iid);

 private:
  std::string caption_;
  bool checked_ = false;
};

class TNVImage : public TNVItem, public INVImage {
 public:
  TNVImage(TNVForm* page, const std::string& name) : TNVItem(page, name) {}
  NV_IUNKNOWN_METHODS
  NV_ITEM_METHODS
  std::string ImageFile() override { return file_; }
  NVRef<INVBitmap> ImageBitmap() override { return bitmap_; }
  void ChangeImageBitmap(const NVRef<INVBitmap>& bitmap) override;
  bool IsClickable() override { return clickable_; }
  bool HasBorder() override { return border_; }
  int DisplayWidth() override { return width_; }
  int DisplayHeight() override { return height_; }
  TNVItemKind Kind() const override { return TNVItemKind::image; }
  bool ApplyProperty(const std::string& name, const std::string& value) override;
  void Measure(HDC dc, int pageWidth) override;
  void PlaceItem(int x, int& y, HDC dc) override;
  void PaintBackground(HDC dc) override;
  // Frame width on each side: 3 when clickable, plus 1 with a border.
  int FrameSide() const { return (clickable_ ? 3 : 0) + (border_ ? 1 : 0); }

 protected:
  void* FindInterface(REFIID iid);

 private:
  std::string file_;
  NVRef<INVBitmap> bitmap_;
  bool clickable_ = false;
  bool border_ = false;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace crashkit
