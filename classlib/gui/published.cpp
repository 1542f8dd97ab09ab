// The published properties, events and their enumeration types: what the
// form streams read and write by name.
#include "actions.h"
#include "comctrls.h"
#include "dialogs.h"
#include "extctrls.h"
#include "forms.h"
#include "menus.h"
#include "stdctrls.h"

namespace classlib {

// Each line names an enumeration and lists its identifiers, the text the streams use for its
// values; TFontStyle, TOpenOption and TOpenOptionEx are also the element types of the set
// properties built with SetTypeInfo further down.
ENUM_TYPE_INFO(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient)
ENUM_TYPE_INFO(TFormBorderStyle, bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin)
ENUM_TYPE_INFO(TPosition, poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
               poMainFormCenter, poOwnerFormCenter)
ENUM_TYPE_INFO(TWindowState, wsNormal, wsMinimized, wsMaximized)
ENUM_TYPE_INFO(TScrollStyle, ssNone, ssHorizontal, ssVertical, ssBoth)
ENUM_TYPE_INFO(TAlignment, taLeftJustify, taRightJustify, taCenter)
ENUM_TYPE_INFO(TCheckBoxState, cbUnchecked, cbChecked, cbGrayed)
ENUM_TYPE_INFO(TComboBoxStyle, csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable)
ENUM_TYPE_INFO(TTextLayout, tlTop, tlCenter, tlBottom)
ENUM_TYPE_INFO(TToolButtonStyle, tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider)
ENUM_TYPE_INFO(TStatusPanelStyle, psText, psOwnerDraw)
ENUM_TYPE_INFO(TStatusPanelBevel, pbNone, pbLowered, pbRaised)
ENUM_TYPE_INFO(TTickStyle, tsNone, tsAuto, tsManual)
ENUM_TYPE_INFO(TTrackBarOrientation, trHorizontal, trVertical)
ENUM_TYPE_INFO(TViewStyle, vsIcon, vsSmallIcon, vsList, vsReport)
ENUM_TYPE_INFO(TSortType, stNone, stData, stText, stBoth)
ENUM_TYPE_INFO(TPopupAlignment, paLeft, paRight, paCenter)
ENUM_TYPE_INFO(TBrushStyle, bsSolid, bsClear)
ENUM_TYPE_INFO(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)
ENUM_TYPE_INFO(TOpenOption, ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate,
               ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt,
               ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames,
               ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing, ofDontAddToRecent,
               ofForceShowHidden)
ENUM_TYPE_INFO(TOpenOptionEx, ofExNoPlacesBar)

namespace {
// Colours are plain integers published under the name TColor; the colour identifiers registered at
// the end of the file are attached to this same type record, so they belong to every Ord property
// that passes it.
const TTypeInfo* ColorType() { return TypeInfoNamed(tkInteger, "TColor"); }
// ShortCut of TMenuItem and TCustomAction share this integer type; this file registers no
// constants for it.
const TTypeInfo* ShortCutType() { return TypeInfoNamed(tkInteger, "TShortCut"); }
// Caption and text properties get the named string type TCaption; Str properties that pass no
// type, such as Hint, TStatusPanel's Text or the dialog's FileName, do not carry it.
const TTypeInfo* CaptionType() { return TypeInfoNamed(tkLString, "TCaption"); }
}  // namespace

// Charset defaults to DEFAULT_CHARSET, the Windows value that lets the character set follow the
// font name and system locale.
void TFont::Publish(TPublisher<TFont>& p) {
  p.Int("Charset", &TFont::Charset, &TFont::SetCharset).Default(DEFAULT_CHARSET);
  p.Ord("Color", ColorType(), &TFont::Color, &TFont::SetColor).Default(clWindowText);
  p.Int("Height", &TFont::Height, &TFont::SetHeight);
  p.Str("Name", &TFont::Name, &TFont::SetName);
  // Style is a set of TFontStyle wrapped as TFontStyles; its default 0 is the empty set, a font
  // that is neither bold, italic, underlined nor struck out.
  p.Set("Style", SetTypeInfo("TFontStyles", TypeInfoOf<TFontStyle>()), &TFont::Style, &TFont::SetStyle).Default(0);
}

void TBrush::Publish(TPublisher<TBrush>& p) {
  // A brush defaults to clWhite and a font to clWindowText; both go through the TColor type, so
  // the registered colour names apply to them.
  p.Ord("Color", ColorType(), &TBrush::Color, &TBrush::SetColor).Default(clWhite);
  p.Enum("Style", &TBrush::Style, &TBrush::SetStyle).Default(bsSolid);
}

void TControl::Publish(TPublisher<TControl>& p) {
  p.Int("Left", &TControl::Left, &TControl::SetLeft);
  p.Int("Top", &TControl::Top, &TControl::SetTop);
  p.Int("Width", &TControl::Width, &TControl::SetWidth);
  p.Int("Height", &TControl::Height, &TControl::SetHeight);
  p.Object("Action", &TControl::Action, &TControl::SetAction);
  p.Enum("Align", &TControl::Align, &TControl::SetAlign).Default(alNone);
  // Color, Font and ShowHint are marked Stored(false), each beside a Parent flag that defaults to
  // 1: ParentColor, ParentFont and ParentShowHint.
  p.Ord("Color", ColorType(), &TControl::Color, &TControl::SetColor).Stored(false);
  // Enabled and Visible default to 1, the state every control starts in unless the stream says
  // otherwise.
  p.Bool("Enabled", &TControl::Enabled, &TControl::SetEnabled).Default(1);
  p.Object("Font", &TControl::Font, &TControl::SetFont).Stored(false);
  p.Str("Hint", &TControl::Hint, &TControl::SetHint);
  p.Bool("ParentFont", &TControl::ParentFont, &TControl::SetParentFont).Default(1);
  p.Bool("ParentColor", &TControl::ParentColor, &TControl::SetParentColor).Default(1);
  p.Bool("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint).Default(1);
  p.Object("PopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu);
  p.Bool("ShowHint", &TControl::ShowHint, &TControl::SetShowHint).Stored(false);
  p.Bool("Visible", &TControl::Visible, &TControl::SetVisible).Default(1);
  // Mouse and resize events are registered by name only, without an event type name.
  p.Event("OnClick", &TControl::OnClick);
  p.Event("OnDblClick", &TControl::OnDblClick);
  p.Event("OnResize", &TControl::OnResize);
}

void TWinControl::Publish(TPublisher<TWinControl>& p) {
  // TabOrder defaults to -1 and TabStop to 0; a class that sets its own field in its constructor,
  // as TPageControl sets tabStop_ to true, starts off that default.
  p.Int("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder).Default(-1);
  p.Bool("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop).Default(0);
  p.Event("OnEnter", &TWinControl::OnEnter);
  p.Event("OnExit", &TWinControl::OnExit);
  // Key events pass a null third argument and an event type name: OnKeyDown and OnKeyUp share
  // TKeyEvent and OnKeyPress has TKeyPressEvent, while OnEnter and OnExit pass neither.
  p.Event("OnKeyDown", &TWinControl::OnKeyDown, nullptr, "TKeyEvent");
  p.Event("OnKeyPress", &TWinControl::OnKeyPress, nullptr, "TKeyPressEvent");
  p.Event("OnKeyUp", &TWinControl::OnKeyUp, nullptr, "TKeyEvent");
}

void TSizeConstraints::Publish(TPublisher<TSizeConstraints>& p) {
  // All four size limits default to 0.
  p.Int("MaxHeight", &TSizeConstraints::MaxHeight, &TSizeConstraints::SetMaxHeight).Default(0);
  p.Int("MaxWidth", &TSizeConstraints::MaxWidth, &TSizeConstraints::SetMaxWidth).Default(0);
  p.Int("MinHeight", &TSizeConstraints::MinHeight, &TSizeConstraints::SetMinHeight).Default(0);
  p.Int("MinWidth", &TSizeConstraints::MinWidth, &TSizeConstraints::SetMinWidth).Default(0);
}

void TCustomForm::Publish(TPublisher<TCustomForm>& p) {
  p.Str("Caption", &TCustomForm::Caption, &TCustomForm::SetCaption, CaptionType());
  // The client size is published but marked Stored(false), unlike Width and Height in
  // TControl::Publish, which carry no mark.
  p.Int("ClientHeight", &TCustomForm::ClientHeight, &TCustomForm::SetClientHeight).Stored(false);
  p.Int("ClientWidth", &TCustomForm::ClientWidth, &TCustomForm::SetClientWidth).Stored(false);
  p.Enum("BorderStyle", &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle).Default(bsSizeable);
  // Constraints is published with a null setter; the fields of its TSizeConstraints object are
  // listed in TSizeConstraints::Publish above.
  p.Object("Constraints", &TCustomForm::Constraints, nullptr);
  p.Bool("KeyPreview", &TCustomForm::KeyPreview, &TCustomForm::SetKeyPreview).Default(0);
  p.Object("Menu", &TCustomForm::Menu, &TCustomForm::SetMenu);
  p.Enum("Position", &TCustomForm::Position, &TCustomForm::SetPosition).Default(poDesigned);
  p.Enum("WindowState", &TCustomForm::WindowState, &TCustomForm::SetWindowState).Default(wsNormal);
  // These three pass the data member as both getter and setter, so a value read from a stream goes
  // straight into oldCreateOrder_, pixelsPerInch_ or textHeight_ without any setter code running.
  p.Bool("OldCreateOrder", &TCustomForm::oldCreateOrder_, &TCustomForm::oldCreateOrder_).Default(0);
  // PixelsPerInch and TextHeight are also marked Stored(false), like the client size above.
  p.Int("PixelsPerInch", &TCustomForm::pixelsPerInch_, &TCustomForm::pixelsPerInch_).Stored(false);
  p.Int("TextHeight", &TCustomForm::textHeight_, &TCustomForm::textHeight_).Stored(false);
  p.Event("OnActivate", &TCustomForm::OnActivate);
  // OnClose and OnCloseQuery name their own event types; the other form events are registered by
  // name only.
  p.Event("OnClose", &TCustomForm::OnClose, nullptr, "TCloseEvent");
  p.Event("OnCloseQuery", &TCustomForm::OnCloseQuery, nullptr, "TCloseQueryEvent");
  p.Event("OnCreate", &TCustomForm::OnCreate);
  p.Event("OnDeactivate", &TCustomForm::OnDeactivate);
  p.Event("OnDestroy", &TCustomForm::OnDestroy);
  p.Event("OnHide", &TCustomForm::OnHide);
  p.Event("OnShow", &TCustomForm::OnShow);
}

void TCustomEdit::Publish(TPublisher<TCustomEdit>& p) {
  p.Int("MaxLength", &TCustomEdit::MaxLength, &TCustomEdit::SetMaxLength).Default(0);
  // PasswordChar is published through p.Char rather than as an integer, with the null character as
  // its default.
  p.Char("PasswordChar", &TCustomEdit::PasswordChar, &TCustomEdit::SetPasswordChar).Default(0);
  p.Bool("ReadOnly", &TCustomEdit::ReadOnly, &TCustomEdit::SetReadOnly).Default(0);
  // An edit's Text uses the same TCaption string type as the Caption properties.
  p.Str("Text", &TCustomEdit::Text, &TCustomEdit::SetText, CaptionType());
  p.Event("OnChange", &TCustomEdit::OnChange);
}

void TCustomMemo::Publish(TPublisher<TCustomMemo>& p) {
  p.Enum("Alignment", &TCustomMemo::Alignment, &TCustomMemo::SetAlignment).Default(taLeftJustify);
  p.Object("Lines", &TCustomMemo::Lines, &TCustomMemo::SetLines);
  p.Enum("ScrollBars", &TCustomMemo::ScrollBars, &TCustomMemo::SetScrollBars).Default(ssNone);
  // A memo defaults to WantReturns and WordWrap on, WantTabs off and no scroll bars (ssNone).
  p.Bool("WantReturns", &TCustomMemo::WantReturns, &TCustomMemo::SetWantReturns).Default(1);
  p.Bool("WantTabs", &TCustomMemo::WantTabs, &TCustomMemo::SetWantTabs).Default(0);
  p.Bool("WordWrap", &TCustomMemo::WordWrap, &TCustomMemo::SetWordWrap).Default(1);
}

void TCustomLabel::Publish(TPublisher<TCustomLabel>& p) {
  p.Enum("Alignment", &TCustomLabel::Alignment, &TCustomLabel::SetAlignment).Default(taLeftJustify);
  // AutoSize defaults to 1 for labels but to 0 for tool buttons and list columns further down.
  p.Bool("AutoSize", &TCustomLabel::AutoSize, &TCustomLabel::SetAutoSize).Default(1);
  p.Str("Caption", &TCustomLabel::Caption, &TCustomLabel::SetCaption, CaptionType());
  p.Object("FocusControl", &TCustomLabel::FocusControl, &TCustomLabel::SetFocusControl);
  p.Enum("Layout", &TCustomLabel::Layout, &TCustomLabel::SetLayout).Default(tlTop);
  p.Bool("ShowAccelChar", &TCustomLabel::ShowAccelChar, &TCustomLabel::SetShowAccelChar).Default(1);
  p.Bool("Transparent", &TCustomLabel::Transparent, &TCustomLabel::SetTransparent).Default(0);
  p.Bool("WordWrap", &TCustomLabel::WordWrap, &TCustomLabel::SetWordWrap).Default(0);
  p.Event("OnMouseEnter", &TCustomLabel::OnMouseEnter);
  p.Event("OnMouseLeave", &TCustomLabel::OnMouseLeave);
}

void TButtonControl::Publish(TPublisher<TButtonControl>& p) {
  // Only Caption here; TButton adds Cancel, Default and ModalResult, each defaulting to 0.
  p.Str("Caption", &TButtonControl::Caption, &TButtonControl::SetCaption, CaptionType());
}

void TButton::Publish(TPublisher<TButton>& p) {
  p.Bool("Cancel", &TButton::Cancel, &TButton::SetCancel).Default(0);
  p.Bool("Default", &TButton::Default, &TButton::SetDefault).Default(0);
  p.Int("ModalResult", &TButton::ModalResult, &TButton::SetModalResult).Default(0);
}

void TCustomCheckBox::Publish(TPublisher<TCustomCheckBox>& p) {
  // Check boxes default to taRightJustify, while labels, memos, status panels and list columns
  // default to taLeftJustify.
  p.Enum("Alignment", &TCustomCheckBox::Alignment, &TCustomCheckBox::SetAlignment).Default(taRightJustify);
  p.Bool("AllowGrayed", &TCustomCheckBox::AllowGrayed, &TCustomCheckBox::SetAllowGrayed).Default(0);
  p.Bool("Checked", &TCustomCheckBox::Checked, &TCustomCheckBox::SetChecked).Default(0);
  // State is marked Stored(false) while Checked defaults to 0; State can also hold cbGrayed, a
  // value the bool Checked has no form for.
  p.Enum("State", &TCustomCheckBox::State, &TCustomCheckBox::SetState).Stored(false);
}

void TCustomComboBox::Publish(TPublisher<TCustomComboBox>& p) {
  // Style defaults to csDropDown, the first identifier listed for TComboBoxStyle at the top.
  p.Enum("Style", &TCustomComboBox::Style, &TCustomComboBox::SetStyle).Default(csDropDown);
  p.Bool("AutoComplete", &TCustomComboBox::AutoComplete, &TCustomComboBox::SetAutoComplete).Default(1);
  p.Bool("AutoDropDown", &TCustomComboBox::AutoDropDown, &TCustomComboBox::SetAutoDropDown).Default(0);
  p.Bool("AutoCloseUp", &TCustomComboBox::AutoCloseUp, &TCustomComboBox::SetAutoCloseUp).Default(0);
  // DropDownCount defaults to 8 and ItemIndex to -1, while ItemHeight is given no default.
  p.Int("DropDownCount", &TCustomComboBox::DropDownCount, &TCustomComboBox::SetDropDownCount).Default(8);
  p.Int("ItemHeight", &TCustomComboBox::ItemHeight, &TCustomComboBox::SetItemHeight);
  p.Int("ItemIndex", &TCustomComboBox::ItemIndex, &TCustomComboBox::SetItemIndex).Default(-1);
  p.Bool("Sorted", &TCustomComboBox::Sorted, &TCustomComboBox::SetSorted).Default(0);
  p.Str("Text", &TCustomComboBox::Text, &TCustomComboBox::SetText, CaptionType());
  p.Object("Items", &TCustomComboBox::Items, &TCustomComboBox::SetItems);
  p.Event("OnChange", &TCustomComboBox::OnChange);
  p.Event("OnSelect", &TCustomComboBox::OnSelect);
  p.Event("OnDropDown", &TCustomComboBox::OnDropDown);
  p.Event("OnCloseUp", &TCustomComboBox::OnCloseUp);
  // OnDrawItem is the only combo box event that names its event type.
  p.Event("OnDrawItem", &TCustomComboBox::OnDrawItem, nullptr, "TDrawItemEvent");
}

void TImageList::Publish(TPublisher<TImageList>& p) {
  // Images default to 16 by 16 pixels.
  p.Int("Height", &TImageList::Height, &TImageList::SetHeight).Default(16);
  p.Int("Width", &TImageList::Width, &TImageList::SetWidth).Default(16);
}

void TToolButton::Publish(TPublisher<TToolButton>& p) {
  p.Bool("AutoSize", &TToolButton::AutoSize, &TToolButton::SetAutoSize).Default(0);
  p.Str("Caption", &TToolButton::Caption, &TToolButton::SetCaption, CaptionType());
  p.Bool("Down", &TToolButton::Down, &TToolButton::SetDown).Default(0);
  p.Object("DropdownMenu", &TToolButton::DropdownMenu, &TToolButton::SetDropdownMenu);
  p.Bool("Grouped", &TToolButton::Grouped, &TToolButton::SetGrouped).Default(0);
  // ImageIndex defaults to -1 here, as it does for tab sheets, list columns, menu items and
  // actions.
  p.Int("ImageIndex", &TToolButton::ImageIndex, &TToolButton::SetImageIndex).Default(-1);
  p.Object("MenuItem", &TToolButton::MenuItem, &TToolButton::SetMenuItem);
  p.Enum("Style", &TToolButton::Style, &TToolButton::SetStyle).Default(tbsButton);
  p.Bool("Wrap", &TToolButton::Wrap, &TToolButton::SetWrap).Default(0);
}

void TToolBar::Publish(TPublisher<TToolBar>& p) {
  // Buttons default to 22 high and 23 wide.
  p.Int("ButtonHeight", &TToolBar::ButtonHeight, &TToolBar::SetButtonHeight).Default(22);
  p.Int("ButtonWidth", &TToolBar::ButtonWidth, &TToolBar::SetButtonWidth).Default(23);
  p.Str("Caption", &TToolBar::Caption, &TToolBar::SetCaption, CaptionType());
  // DisabledImages and Images are two separate image-list references.
  p.Object("DisabledImages", &TToolBar::DisabledImages, &TToolBar::SetDisabledImages);
  p.Bool("Flat", &TToolBar::Flat, &TToolBar::SetFlat).Default(0);
  p.Object("Images", &TToolBar::Images, &TToolBar::SetImages);
  p.Bool("List", &TToolBar::List, &TToolBar::SetList).Default(0);
  p.Object("Menu", &TToolBar::Menu, &TToolBar::SetMenu);
  p.Bool("ShowCaptions", &TToolBar::ShowCaptions, &TToolBar::SetShowCaptions).Default(0);
}

void TTabSheet::Publish(TPublisher<TTabSheet>& p) {
  p.Str("Caption", &TTabSheet::Caption, &TTabSheet::SetCaption, CaptionType());
  // TPageControl passes this value unchanged as the tab item's iImage, where -1 shows no image.
  p.Int("ImageIndex", &TTabSheet::ImageIndex, &TTabSheet::SetImageIndex).Default(-1);
  // Marked Stored(false): TPageControl::GetChildren passes each of its pages to the callback, and
  // SetParentComponent attaches a sheet to a TPageControl parent through SetPageControl.
  p.Object("PageControl", &TTabSheet::PageControl, &TTabSheet::SetPageControl).Stored(false);
  // Turning TabVisible off makes SetTabVisible rebuild the tabs without this sheet, so each later
  // sheet's tab index drops by one.
  p.Bool("TabVisible", &TTabSheet::TabVisible, &TTabSheet::SetTabVisible).Default(1);
}

void TPageControl::Publish(TPublisher<TPageControl>& p) {
  // SetActivePage ignores a sheet from another control; when the stream names no page, Loaded
  // activates the first one.
  p.Object("ActivePage", &TPageControl::ActivePage, &TPageControl::SetActivePage);
  p.Object("Images", &TPageControl::Images, &TPageControl::SetImages);
  p.Event("OnChange", &TPageControl::OnChange);
  // CanChange calls OnChanging with a bool set to true; the handler may clear it to keep the
  // current page.
  p.Event("OnChanging", &TPageControl::OnChanging, nullptr, "TTabChangingEvent");
}

void TStatusPanel::Publish(TPublisher<TStatusPanel>& p) {
  // A status panel defaults to left alignment, a lowered bevel and psText.
  p.Enum("Alignment", &TStatusPanel::Alignment, &TStatusPanel::SetAlignment).Default(taLeftJustify);
  p.Enum("Bevel", &TStatusPanel::Bevel, &TStatusPanel::SetBevel).Default(pbLowered);
  p.Enum("Style", &TStatusPanel::Style, &TStatusPanel::SetStyle).Default(psText);
  p.Str("Text", &TStatusPanel::Text, &TStatusPanel::SetText);
  // Width is given no default.
  p.Int("Width", &TStatusPanel::Width, &TStatusPanel::SetWidth);
}

void TCustomStatusBar::Publish(TPublisher<TCustomStatusBar>& p) {
  p.Bool("AutoHint", &TCustomStatusBar::AutoHint, &TCustomStatusBar::SetAutoHint).Default(0);
  p.Object("Panels", &TCustomStatusBar::Panels, &TCustomStatusBar::SetPanels);
  p.Bool("SimplePanel", &TCustomStatusBar::SimplePanel, &TCustomStatusBar::SetSimplePanel).Default(0);
  p.Str("SimpleText", &TCustomStatusBar::SimpleText, &TCustomStatusBar::SetSimpleText);
  // SizeGrip defaults to 1 while AutoHint and SimplePanel default to 0.
  p.Bool("SizeGrip", &TCustomStatusBar::SizeGrip, &TCustomStatusBar::SetSizeGrip).Default(1);
  // OnDrawPanel names TDrawPanelEvent; OnHint is registered by name only.
  p.Event("OnDrawPanel", &TCustomStatusBar::OnDrawPanel, nullptr, "TDrawPanelEvent");
  p.Event("OnHint", &TCustomStatusBar::OnHint);
}

void TProgressBar::Publish(TPublisher<TProgressBar>& p) {
  p.Int("Min", &TProgressBar::Min, &TProgressBar::SetMin).Default(0);
  // Defaults are Min 0, Max 100, Position 0 and Step 10; the track bar below defaults to Min 0,
  // Max 10, PageSize 2 and Frequency 1.
  p.Int("Max", &TProgressBar::Max, &TProgressBar::SetMax).Default(100);
  p.Int("Position", &TProgressBar::Position, &TProgressBar::SetPosition).Default(0);
  p.Bool("Smooth", &TProgressBar::Smooth, &TProgressBar::SetSmooth).Default(0);
  p.Int("Step", &TProgressBar::Step, &TProgressBar::SetStep).Default(10);
}

void TTrackBar::Publish(TPublisher<TTrackBar>& p) {
  p.Int("Frequency", &TTrackBar::Frequency, &TTrackBar::SetFrequency).Default(1);
  p.Int("Max", &TTrackBar::Max, &TTrackBar::SetMax).Default(10);
  p.Int("Min", &TTrackBar::Min, &TTrackBar::SetMin).Default(0);
  p.Enum("Orientation", &TTrackBar::Orientation, &TTrackBar::SetOrientation).Default(trHorizontal);
  p.Int("PageSize", &TTrackBar::PageSize, &TTrackBar::SetPageSize).Default(2);
  p.Int("Position", &TTrackBar::Position, &TTrackBar::SetPosition).Default(0);
  p.Enum("TickStyle", &TTrackBar::TickStyle, &TTrackBar::SetTickStyle).Default(tsAuto);
  p.Event("OnChange", &TTrackBar::OnChange);
}

void TListColumn::Publish(TPublisher<TListColumn>& p) {
  p.Enum("Alignment", &TListColumn::Alignment, &TListColumn::SetAlignment).Default(taLeftJustify);
  p.Bool("AutoSize", &TListColumn::AutoSize, &TListColumn::SetAutoSize).Default(0);
  p.Str("Caption", &TListColumn::Caption, &TListColumn::SetCaption);
  p.Int("ImageIndex", &TListColumn::ImageIndex, &TListColumn::SetImageIndex).Default(-1);
  // A column defaults to 50 wide.
  p.Int("Width", &TListColumn::Width, &TListColumn::SetWidth).Default(50);
}

void TCustomListView::Publish(TPublisher<TCustomListView>& p) {
  p.Bool("Checkboxes", &TCustomListView::Checkboxes, &TCustomListView::SetCheckboxes).Default(0);
  p.Object("Columns", &TCustomListView::Columns, &TCustomListView::SetColumns);
  p.Bool("FlatScrollBars", &TCustomListView::FlatScrollBars, &TCustomListView::SetFlatScrollBars).Default(0);
  p.Bool("GridLines", &TCustomListView::GridLines, &TCustomListView::SetGridLines).Default(0);
  // HideSelection and ShowColumnHeaders default to 1; the other list view bools default to 0.
  p.Bool("HideSelection", &TCustomListView::HideSelection, &TCustomListView::SetHideSelection).Default(1);
  p.Object("LargeImages", &TCustomListView::LargeImages, &TCustomListView::SetLargeImages);
  p.Bool("MultiSelect", &TCustomListView::MultiSelect, &TCustomListView::SetMultiSelect).Default(0);
  p.Bool("ReadOnly", &TCustomListView::ReadOnly, &TCustomListView::SetReadOnly).Default(0);
  p.Bool("RowSelect", &TCustomListView::RowSelect, &TCustomListView::SetRowSelect).Default(0);
  p.Bool("ShowColumnHeaders", &TCustomListView::ShowColumnHeaders, &TCustomListView::SetShowColumnHeaders).Default(1);
  p.Object("SmallImages", &TCustomListView::SmallImages, &TCustomListView::SetSmallImages);
  p.Enum("SortType", &TCustomListView::SortType, &TCustomListView::SetSortType).Default(stNone);
  // ViewStyle defaults to vsIcon and SortType to stNone, the first identifier of each enumeration.
  p.Enum("ViewStyle", &TCustomListView::ViewStyle, &TCustomListView::SetViewStyle).Default(vsIcon);
  // Every list view event names its event type, each one beginning with TLV.
  p.Event("OnChange", &TCustomListView::OnChange, nullptr, "TLVChangeEvent");
  p.Event("OnColumnClick", &TCustomListView::OnColumnClick, nullptr, "TLVColumnClickEvent");
  p.Event("OnCompare", &TCustomListView::OnCompare, nullptr, "TLVCompareEvent");
  p.Event("OnCustomDrawItem", &TCustomListView::OnCustomDrawItem, nullptr, "TLVCustomDrawItemEvent");
  p.Event("OnCustomDrawSubItem", &TCustomListView::OnCustomDrawSubItem, nullptr, "TLVCustomDrawSubItemEvent");
  p.Event("OnDeletion", &TCustomListView::OnDeletion, nullptr, "TLVDeletedEvent");
  p.Event("OnSelectItem", &TCustomListView::OnSelectItem, nullptr, "TLVSelectItemEvent");
}

void TMenuItem::Publish(TPublisher<TMenuItem>& p) {
  p.Object("Action", &TMenuItem::Action, &TMenuItem::SetAction);
  // Menu items and actions share property names and defaults: AutoCheck, Checked and GroupIndex 0,
  // Enabled and Visible 1, ImageIndex -1, ShortCut 0.
  p.Bool("AutoCheck", &TMenuItem::AutoCheck, &TMenuItem::SetAutoCheck).Default(0);
  p.Str("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption, CaptionType());
  p.Bool("Checked", &TMenuItem::Checked, &TMenuItem::SetChecked).Default(0);
  p.Bool("Default", &TMenuItem::Default, &TMenuItem::SetDefault).Default(0);
  p.Bool("Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled).Default(1);
  p.Int("GroupIndex", &TMenuItem::GroupIndex, &TMenuItem::SetGroupIndex).Default(0);
  p.Str("Hint", &TMenuItem::Hint, &TMenuItem::SetHint);
  p.Int("ImageIndex", &TMenuItem::ImageIndex, &TMenuItem::SetImageIndex).Default(-1);
  p.Bool("RadioItem", &TMenuItem::RadioItem, &TMenuItem::SetRadioItem).Default(0);
  // ShortCut is an Ord of type TShortCut with default 0.
  p.Ord("ShortCut", ShortCutType(), &TMenuItem::ShortCut, &TMenuItem::SetShortCut).Default(0);
  p.Bool("Visible", &TMenuItem::Visible, &TMenuItem::SetVisible).Default(1);
  p.Event("OnClick", &TMenuItem::OnClick);
  // The two drawing events name their event types; OnClick is registered by name only.
  p.Event("OnAdvancedDrawItem", &TMenuItem::OnAdvancedDrawItem, nullptr, "TAdvancedMenuDrawItemEvent");
  p.Event("OnMeasureItem", &TMenuItem::OnMeasureItem, nullptr, "TMenuMeasureItemEvent");
}

void TMenu::Publish(TPublisher<TMenu>& p) {
  p.Object("Images", &TMenu::Images, &TMenu::SetImages);
  // OwnerDraw defaults to 0.
  p.Bool("OwnerDraw", &TMenu::OwnerDraw, &TMenu::SetOwnerDraw).Default(0);
}

void TMainMenu::Publish(TPublisher<TMainMenu>& p) {
  p.Bool("AutoMerge", &TMainMenu::AutoMerge, &TMainMenu::SetAutoMerge).Default(0);
}

void TPopupMenu::Publish(TPublisher<TPopupMenu>& p) {
  // A popup menu defaults to paLeft alignment and AutoPopup on.
  p.Enum("Alignment", &TPopupMenu::Alignment, &TPopupMenu::SetAlignment).Default(paLeft);
  p.Bool("AutoPopup", &TPopupMenu::AutoPopup, &TPopupMenu::SetAutoPopup).Default(1);
  p.Event("OnPopup", &TPopupMenu::OnPopup);
}

void TBasicAction::Publish(TPublisher<TBasicAction>& p) {
  // TBasicAction publishes only its two events.
  p.Event("OnExecute", &TBasicAction::OnExecute);
  p.Event("OnUpdate", &TBasicAction::OnUpdate);
}

void TContainedAction::Publish(TPublisher<TContainedAction>& p) {
  // Category is a plain string without the TCaption type.
  p.Str("Category", &TContainedAction::Category, &TContainedAction::SetCategory);
}

void TCustomAction::Publish(TPublisher<TCustomAction>& p) {
  p.Bool("AutoCheck", &TCustomAction::AutoCheck, &TCustomAction::SetAutoCheck).Default(0);
  p.Str("Caption", &TCustomAction::Caption, &TCustomAction::SetCaption, CaptionType());
  p.Bool("Checked", &TCustomAction::Checked, &TCustomAction::SetChecked).Default(0);
  p.Bool("Enabled", &TCustomAction::Enabled, &TCustomAction::SetEnabled).Default(1);
  p.Int("GroupIndex", &TCustomAction::GroupIndex, &TCustomAction::SetGroupIndex).Default(0);
  p.Int("HelpContext", &TCustomAction::HelpContext, &TCustomAction::SetHelpContext).Default(0);
  p.Str("Hint", &TCustomAction::Hint, &TCustomAction::SetHint);
  p.Int("ImageIndex", &TCustomAction::ImageIndex, &TCustomAction::SetImageIndex).Default(-1);
  p.Ord("ShortCut", ShortCutType(), &TCustomAction::ShortCut, &TCustomAction::SetShortCut).Default(0);
  p.Bool("Visible", &TCustomAction::Visible, &TCustomAction::SetVisible).Default(1);
}

void TCustomActionList::Publish(TPublisher<TCustomActionList>& p) {
  p.Object("Images", &TCustomActionList::Images, &TCustomActionList::SetImages);
  // The action list's events share the TActionEvent type.
  p.Event("OnExecute", &TCustomActionList::OnExecute, nullptr, "TActionEvent");
  p.Event("OnUpdate", &TCustomActionList::OnUpdate, nullptr, "TActionEvent");
}

void TActionManager::Publish(TPublisher<TActionManager>& p) {
  p.Str("Style", &TActionManager::Style, &TActionManager::SetStyle);
}

void TCommonDialog::Publish(TPublisher<TCommonDialog>& p) {
  // Ctl3D defaults to 1 and HelpContext to 0.
  p.Bool("Ctl3D", &TCommonDialog::Ctl3D, &TCommonDialog::SetCtl3D).Default(1);
  p.Int("HelpContext", &TCommonDialog::HelpContext, &TCommonDialog::SetHelpContext).Default(0);
  p.Event("OnClose", &TCommonDialog::OnClose);
  p.Event("OnShow", &TCommonDialog::OnShow);
}

void TOpenDialog::Publish(TPublisher<TOpenDialog>& p) {
  p.Str("DefaultExt", &TOpenDialog::DefaultExt, &TOpenDialog::SetDefaultExt);
  p.Str("FileName", &TOpenDialog::FileName, &TOpenDialog::SetFileName);
  p.Str("Filter", &TOpenDialog::Filter, &TOpenDialog::SetFilter);
  // FilterIndex defaults to 1, unlike the other index properties here, which default to -1 or 0.
  p.Int("FilterIndex", &TOpenDialog::FilterIndex, &TOpenDialog::SetFilterIndex).Default(1);
  p.Str("InitialDir", &TOpenDialog::InitialDir, &TOpenDialog::SetInitialDir);
  // Options passes no default while OptionsEx passes 0; both are sets built from enumerations
  // declared at the top.
  p.Set("Options", SetTypeInfo("TOpenOptions", TypeInfoOf<TOpenOption>()), &TOpenDialog::Options,
        &TOpenDialog::SetOptions);
  p.Set("OptionsEx", SetTypeInfo("TOpenOptionsEx", TypeInfoOf<TOpenOptionEx>()), &TOpenDialog::OptionsEx,
        &TOpenDialog::SetOptionsEx).Default(0);
  p.Str("Title", &TOpenDialog::Title, &TOpenDialog::SetTitle);
  // OnCanClose reuses TCloseQueryEvent, the event type of the form's OnCloseQuery.
  p.Event("OnCanClose", &TOpenDialog::OnCanClose, nullptr, "TCloseQueryEvent");
  p.Event("OnFolderChange", &TOpenDialog::OnFolderChange);
  p.Event("OnIncludeItem", &TOpenDialog::OnIncludeItem, nullptr, "TIncludeItemEvent");
  p.Event("OnSelectionChange", &TOpenDialog::OnSelectionChange);
  p.Event("OnTypeChange", &TOpenDialog::OnTypeChange);
}

}  // namespace classlib

namespace classlib {
namespace {
// Classes the form streams may name, and the colour names they may use.
struct GuiClassRegistration {
  // The constructor runs while this file's statics are initialised, before main; the language
  // fixes no order against statics in other files.
  GuiClassRegistration() {
    // Concrete classes such as TForm, TEdit and TMemo are registered, not the TCustom bases whose
    // Publish functions are above; TControl and TWinControl are also listed.
    RegisterClasses({&TControl::ClassInfo(), &TWinControl::ClassInfo(), &TForm::ClassInfo(), &TEdit::ClassInfo(),
                     &TMemo::ClassInfo(), &TLabel::ClassInfo(), &TButton::ClassInfo(), &TBitBtn::ClassInfo(),
                     &TCheckBox::ClassInfo(), &TComboBox::ClassInfo(), &TToolBar::ClassInfo(),
                     &TToolButton::ClassInfo(), &TPageControl::ClassInfo(), &TTabSheet::ClassInfo(),
                     &TStatusBar::ClassInfo(), &TStatusPanel::ClassInfo(), &TProgressBar::ClassInfo(),
                     &TTrackBar::ClassInfo(), &TListView::ClassInfo(), &TListColumn::ClassInfo(),
                     &TImageList::ClassInfo(), &TTimer::ClassInfo(), &TMainMenu::ClassInfo(),
                     &TPopupMenu::ClassInfo(), &TMenuItem::ClassInfo(), &TAction::ClassInfo(),
                     &THintAction::ClassInfo(), &TActionList::ClassInfo(), &TActionManager::ClassInfo(),
                     &TOpenDialog::ClassInfo(), &TSaveDialog::ClassInfo()});
    // The names go under ColorType(), the record every Color property passes, so a stream can
    // give, for example, clBtnFace or clNone for any of them.
    RegisterIntegerConsts(ColorType(), {{"clBlack", clBlack},
                                        {"clWhite", clWhite},
                                        {"clRed", clRed},
                                        {"clBlue", clBlue},
                                        {"clNone", clNone},
                                        {"clBtnFace", clBtnFace},
                                        {"clBtnShadow", clBtnShadow},
                                        {"clBtnHighlight", clBtnHighlight},
                                        {"clBtnText", clBtnText},
                                        {"clWindow", clWindow},
                                        {"clWindowText", clWindowText},
                                        {"clInfoBk", clInfoBk},
                                        {"clInfoText", clInfoText},
                                        {"clHighlight", clHighlight},
                                        {"clHighlightText", clHighlightText},
                                        {"clGrayText", clGrayText}});
  }
} guiClassRegistration;
}  // namespace
}  // namespace classlib
