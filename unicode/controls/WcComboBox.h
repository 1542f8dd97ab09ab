// The Unicode combo box: wide items kept in the system combo box through the
// W messages, wide text, wide item drawing and wide keyboard auto-completion,
// with the wide items and text kept when the window is made again.
#pragma once
#include <string>

#include "WcStdCtrls.h"

class TWcCustomComboBox;

// The extended-find interface {63BEBEF4-B1A2-495A-B558-7487B66F6827}: a combo
// box that answers for it finds the first item starting with a text itself
// (from the item after `startPos`; -1 searches all), -1 when none does.
extern const classlib::TGUID IID_WideComboFind;
class IWideComboFind {
 public:
  virtual int FindString(const std::wstring& value, int startPos) = 0;

 protected:
  ~IWideComboFind() = default;
};

// The class library's 8-bit item list for the Unicode combo box.
class TD7PatchedComboBoxStrings : public classlib::TCustomComboBoxStrings {
 public:
  std::string Get(int index) const override;
  int Add(const std::string& text) override;
  void Insert(int index, const std::string& text) override;
  void PutObject(int index, classlib::TObject* object) override;
  void Delete(int index) override;
  void Clear() override;

 private:
  TWcCustomComboBox* Combo() const;
};

// The wide items of a combo box.
class TWcComboBoxStrings : public TWcStrings {
  DECLARE_CLASS(TWcComboBoxStrings, TWcStrings)
 public:
  explicit TWcComboBoxStrings(TWcCustomComboBox* combo) : combo_(combo) {}
  int LineCount() const override;
  std::wstring LineAt(int index) const override;
  classlib::TObject* ObjectAt(int index) const override;
  void AttachObject(int index, classlib::TObject* object) override;
  int AppendLine(const std::wstring& text) override { return AppendLineWithObject(text, nullptr); }
  int AppendLineWithObject(const std::wstring& text, classlib::TObject* object) override;
  void InsertLineAt(int index, const std::wstring& text) override;
  int FindLine(const std::wstring& text) const override;
  void RemoveLine(int index) override;
  void RemoveAllLines() override;
  void UpdatingChanged(bool updating) override;

 private:
  bool WideWindow() const;
  TWcCustomComboBox* combo_;
};

class TWcCustomComboBox : public TWcControlOf<classlib::TCustomComboBox>, public IWideListControl {
  DECLARE_CLASS(TWcCustomComboBox, classlib::TCustomComboBox)
 public:
  explicit TWcCustomComboBox(classlib::TComponent* owner);
  ~TWcCustomComboBox() override;
  bool GetInterface(const classlib::TGUID& iid, void** obj) override;
  // The wide list-item interface: appends a wide item with its object.
  void AddItem(const std::wstring& text, classlib::TObject* object) override;
  using classlib::TCustomComboBox::AddItem;
  // Adds the selected item (with its object) to another list control.
  void CopySelection(classlib::TCustomListControl* destination);

  TWcStrings* WideItems() const { return wideItems_; }
  virtual void DoAutoCompleteKeyPress(wchar_t& key, bool completeFromTyped, bool unique);
  virtual void PutWideItems(TWcStrings* items);
  virtual void AddWideItem(const std::wstring& text, classlib::TObject* object);

  int WideSelStart();
  void PutWideSelStart(int value);
  int WideSelLength();
  void PutWideSelLength(int value);
  std::wstring WideSelText();
  // Selects the first item starting with `candidate` (see the .cpp).
  bool AutoCompleteSelect(const std::wstring& candidate, bool completeFromTyped, bool unique);

  // The wide text; set without a window it is the program's own, which the
  // next window shows as it stands.
  void SetWideText(const std::wstring& v);
  void CreateWindowHandle(const classlib::TCreateParams& params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void Dispatch(classlib::TMessage& message) override;

  // Wide items kept while there is no window (the 8-bit items sit beside
  // them in the class library).
  TWcStringList* SavedWideItems();
  classlib::TStringList* SavedAnsiItems() const { return savedItems_; }

 protected:
  classlib::TCustomComboBoxStrings* CreateItems() override { return new TD7PatchedComboBoxStrings; }
  void DrawItem(int index, RECT rect, unsigned state) override;
  void ComboWndProc(classlib::TMessage& message, HWND child, WNDPROC defProc) override;

 private:
  bool EditStyle() const { return style_ == classlib::csDropDown || style_ == classlib::csSimple; }
  // The first item after `from` starting with `prefix`, or -1.
  int FindPrefix(const std::wstring& prefix, int from);
  void WideAutoCompleteChar(wchar_t& key);
  void ResubclassChild(HWND child, WNDPROC instance, void (TCustomComboBox::*setDefault)(WNDPROC), WNDPROC ansiDefault);

  // Notes the item index and 8-bit text as they stand without a window.
  void NoteSettledText();
  // Whether an item index was set without a window since the text was last
  // set or the last window went: only such a set changes them both silently.
  bool IndexSetSinceText();
  TWcComboBoxStrings* wideItems_;
  TWcStringList* savedWide_ = nullptr;
  int savedWideIndex_ = -1;
  bool textSettled_ = false;
  int settledIndex_ = -1;
  std::string settledText_;
  std::wstring autoCompletePrefix_;
  DWORD lastAutoCompleteKey_ = 0;
};

class TWcComboBox : public TWcCustomComboBox {
  DECLARE_CLASS(TWcComboBox, TWcCustomComboBox)
 public:
  explicit TWcComboBox(classlib::TComponent* owner) : TWcCustomComboBox(owner) {}
  static void Publish(classlib::TPublisher<TWcComboBox>& p);
};
