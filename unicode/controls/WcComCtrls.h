// Unicode forms of the class library's common controls: tool bar and tool
// buttons, page control and tab sheets, status bar with its panels, progress
// bar. Their windows are Unicode windows switched to Unicode notifications;
// the texts the class library sends as 8-bit messages reach the system
// controls as W messages with the wide texts.
#pragma once
#include <map>
#include <string>

#include "WcStdCtrls.h"
#include "classlib/gui/comctrls.h"

// A common control's Unicode window (systemClass must not be empty), with
// Unicode notifications (CCM_SETUNICODEFORMAT).
void CreateUnicodeHandle_ComCtl(classlib::TWinControl* control, const classlib::TCreateParams& params,
                                const std::wstring& systemClass);

// `wide` with as many leading TABs as `ansi` has (they carry a status
// panel's alignment): TABs are inserted, or leading characters removed.
std::wstring AlignLeadingTabs(const std::wstring& wide, const std::string& ansi);

class TWcToolButton : public TWcControlOf<classlib::TToolButton> {
  DECLARE_CLASS(TWcToolButton, classlib::TToolButton)
 public:
  explicit TWcToolButton(classlib::TComponent* owner) : TWcControlOf(owner) {}
  void SetWideCaption(const std::wstring& v);
  void SetMenuItem(classlib::TMenuItem* item) override;
  void Dispatch(classlib::TMessage& message) override;
  static void Publish(classlib::TPublisher<TWcToolButton>& p);
};

class TWcToolBar : public TWcControlOf<classlib::TToolBar> {
  DECLARE_CLASS(TWcToolBar, classlib::TToolBar)
 public:
  explicit TWcToolBar(classlib::TComponent* owner) : TWcControlOf(owner) {}
  void CreateWindowHandle(const classlib::TCreateParams& params) override;
  void CreateWnd() override;
  void Dispatch(classlib::TMessage& message) override;
  // The items of a main menu set on the tool bar get wide buttons.
  classlib::TToolButton* NewMenuButton() override;
  // Strings the tool bar's window holds (one per distinct caption).
  int PooledStringCount() const { return static_cast<int>(stringPool_.size()); }
  static void Publish(classlib::TPublisher<TWcToolBar>& p);

 private:
  // Index of `caption` in the window's string pool, added when new.
  int PooledString(const std::wstring& caption);
  bool nextButtonText_ = false;
  std::map<std::wstring, int> stringPool_;
};

class TWcTabSheet : public TWcControlOf<classlib::TTabSheet> {
  DECLARE_CLASS(TWcTabSheet, classlib::TTabSheet)
 public:
  explicit TWcTabSheet(classlib::TComponent* owner) : TWcControlOf(owner) {}
  void CreateWindowHandle(const classlib::TCreateParams& params) override;
  void Dispatch(classlib::TMessage& message) override;
  static void Publish(classlib::TPublisher<TWcTabSheet>& p);

 private:
  bool settingText_ = false;
};

class TWcPageControl : public TWcControlOf<classlib::TPageControl> {
  DECLARE_CLASS(TWcPageControl, classlib::TPageControl)
 public:
  explicit TWcPageControl(classlib::TComponent* owner) : TWcControlOf(owner) {}
  void CreateWindowHandle(const classlib::TCreateParams& params) override;
  void Dispatch(classlib::TMessage& message) override;
  static void Publish(classlib::TPublisher<TWcPageControl>& p);

 private:
  classlib::TTabSheet* SheetOfItem(WPARAM index, const TCITEMA& item) const;
};

class TWcProgressBar : public TWcControlOf<classlib::TProgressBar> {
  DECLARE_CLASS(TWcProgressBar, classlib::TProgressBar)
 public:
  explicit TWcProgressBar(classlib::TComponent* owner) : TWcControlOf(owner) {}
  void CreateWindowHandle(const classlib::TCreateParams& params) override;
  static void Publish(classlib::TPublisher<TWcProgressBar>& p);
};

class TWcStatusPanel : public classlib::TStatusPanel {
  DECLARE_CLASS(TWcStatusPanel, classlib::TStatusPanel)
 public:
  explicit TWcStatusPanel(classlib::TCollection* collection) : TStatusPanel(collection) {}
  std::wstring WideText() const;
  void SetWideText(const std::wstring& v);
  void Assign(classlib::TPersistent* source) override;
  void DefineProperties(classlib::TFiler* filer) override;
  static void Publish(classlib::TPublisher<TWcStatusPanel>& p);

 private:
  mutable std::wstring wideText_;
};

class TWcStatusPanels : public classlib::TStatusPanels {
  DECLARE_CLASS(TWcStatusPanels, classlib::TStatusPanels)
 public:
  explicit TWcStatusPanels(classlib::TCustomStatusBar* statusBar)
      : TStatusPanels(statusBar, &TWcStatusPanel::ClassInfo()) {}
  TWcStatusPanel* Add() { return static_cast<TWcStatusPanel*>(TStatusPanels::Add()); }
};

class TWcCustomStatusBar : public TWcControlOf<classlib::TCustomStatusBar> {
  DECLARE_CLASS(TWcCustomStatusBar, classlib::TCustomStatusBar)
 public:
  explicit TWcCustomStatusBar(classlib::TComponent* owner);
  TWcStatusPanels* FetchStatusPanels() const;
  TWcStatusPanel* FetchPanelItem(int index) const;
  void SetStatusPanels(TWcStatusPanels* panels) { SetPanels(panels); }
  std::wstring WideSimpleText() const;
  void SetWideSimpleText(const std::wstring& v);

  void CreateWindowHandle(const classlib::TCreateParams& params) override;
  void Dispatch(classlib::TMessage& message) override;
  bool ExecuteAction(classlib::TBasicAction* action) override;

 protected:
  classlib::TStatusPanels* CreatePanels() override { return new TWcStatusPanels(this); }

 private:
  mutable std::wstring wideSimpleText_;
};

class TWcStatusBar : public TWcCustomStatusBar {
  DECLARE_CLASS(TWcStatusBar, TWcCustomStatusBar)
 public:
  explicit TWcStatusBar(classlib::TComponent* owner) : TWcCustomStatusBar(owner) {}
  static void Publish(classlib::TPublisher<TWcStatusBar>& p);
};

// Registers the Unicode common controls with the class library's streaming.
void RegisterWcComControls();
