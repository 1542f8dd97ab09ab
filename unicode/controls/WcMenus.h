// Menu items with wide captions and hints, and the menus that hold them. The
// class library builds its system menus with 8-bit texts; after every build
// or change the text of each plain entry is rewritten with the wide caption
// and, after a TAB, the shortcut's name in the keyboard's language.
#pragma once
#include <windows.h>

#include <string>

#include "WcActnList.h"
#include "classlib/gui/menus.h"

// The wide name of a shortcut (modifiers from GetKeyNameTextW, joined by "+").
std::wstring WideShortCutText(classlib::TShortCut shortCut);

// Hot keys ("&" marks the accelerator; "&&" is a literal ampersand).
int AccelCharPos(const std::wstring& text);  // 1-based; 0 when none
std::wstring AccelChar(const std::wstring& text);
std::wstring StripHotKeys(const std::wstring& text);
bool SameIgnoringHotKeys(const std::wstring& a, const std::wstring& b);       // case-insensitive
bool SameIgnoringHotKeysExact(const std::wstring& a, const std::wstring& b);  // case-sensitive
// Moves the accelerators of `wide` to where `reference` has them; raises
// EWcInternalError when the two cannot be lined up (`wide` is left as it was).
void SyncHotKeyPosition(const std::wstring& reference, std::wstring& wide);

class TWcMenuItem : public classlib::TMenuItem {
  DECLARE_CLASS(TWcMenuItem, classlib::TMenuItem)
 public:
  explicit TWcMenuItem(classlib::TComponent* owner) : TMenuItem(owner) {}
  std::wstring WideCaption() const;
  void SetWideCaption(const std::wstring& caption);
  std::wstring WideHint() const;
  void SetWideHint(const std::wstring& hint);
  bool IsCaptionStored() const;
  bool IsHintStored() const;

  const classlib::TActionLinkClass& GetActionLinkClass() const override;
  void ActionChange(classlib::TObject* sender, bool checkDefaults) override;
  void MenuChanged(bool rebuild) override;
  void InitiateAction() override;
  void Loaded() override;
  void DefineProperties(classlib::TFiler* filer) override;
  // Owner-drawn entries: the class library paints the background, check
  // mark and image; the texts are drawn wide.
  void AdvancedDrawItem(classlib::TCanvas* canvas, RECT rect, classlib::TOwnerDrawState state, bool topLevel) override;
  void MeasureItem(classlib::TCanvas* canvas, int& width, int& height) override;
  static void Publish(classlib::TPublisher<TWcMenuItem>& p);

 private:
  void DrawMenuItemText(classlib::TCanvas* canvas, RECT rect, classlib::TOwnerDrawState state, bool topLevel);
  // Draws (or with DT_CALCRECT measures) one wide text of the entry.
  void DrawMenuText(classlib::TCanvas* canvas, const std::wstring& text, UINT flags, bool selected, RECT& rect);

  mutable std::wstring wideCaption_;
  mutable std::wstring wideHint_;
  bool ignoreMenuChanges_ = false;

 protected:
  // The keyboard layout when the entry was last written.
  HKL keyboardLayout_ = nullptr;

 private:
  friend void UpdateMenuItemText(TWcMenuItem* item, classlib::TMenu* menu);
};

// The link of a menu item: the action's wide caption and hint.
class TWcMenuActionLink : public classlib::TMenuActionLink {
 public:
  explicit TWcMenuActionLink(classlib::TObject* client) : TMenuActionLink(client) {}
  CLASSLIB_ACTION_LINK_CLASS(TWcMenuActionLink, classlib::TMenuActionLink)
  bool IsCaptionLinked() override;
  bool IsHintLinked() override;
  void SetCaption(const std::string& value) override;
  void SetHint(const std::string& value) override;

 private:
  TWcMenuItem* WideClient() const;
};

std::wstring MenuItemWideHint(classlib::TMenuItem* item);
// Writes one item's system text; and for a whole tree (last to first).
void UpdateMenuItemText(TWcMenuItem* item, classlib::TMenu* menu);
void UpdateMenuTree(classlib::TMenuItem* item, classlib::TMenu* menu);
void FixFirstMenuItem(classlib::TMenu* menu);

class TWcMainMenu : public classlib::TMainMenu {
  DECLARE_CLASS(TWcMainMenu, classlib::TMainMenu)
 public:
  explicit TWcMainMenu(classlib::TComponent* owner) : TMainMenu(owner) {}
  void MenuChanged(classlib::TObject* sender, classlib::TMenuItem* source, bool rebuild) override;
  void ItemHandleRebuilt(classlib::TMenuItem* item) override;
};

class TWcPopupMenu : public classlib::TPopupMenu {
  DECLARE_CLASS(TWcPopupMenu, classlib::TPopupMenu)
 public:
  explicit TWcPopupMenu(classlib::TComponent* owner);
  ~TWcPopupMenu() override;
  void Popup(int x, int y) override;
  void MenuChanged(classlib::TObject* sender, classlib::TMenuItem* source, bool rebuild) override;
  void ItemHandleRebuilt(classlib::TMenuItem* item) override;
};

// The window the wide pop-up menus report to: item selection sets the wide
// application hint.
class TWcPopupList : public classlib::TPopupList {
 public:
  TWcPopupList() : saved_(classlib::PopupList) {}
  classlib::TPopupList* Saved() const { return saved_; }

 protected:
  void WndProc(classlib::TMessage& message) override;

 private:
  classlib::TPopupList* saved_;
};

// The process's wide pop-up list (made at start-up, or on first use);
// ExistingWcPopupList does not make one.
TWcPopupList* WcPopupList();
TWcPopupList* ExistingWcPopupList();
void DoneWcPopupList();

// Registers the Unicode menu and action classes for form streams.
void RegisterWcClasses();
