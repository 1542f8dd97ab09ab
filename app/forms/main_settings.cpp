// The main window's settings and the handlers of the "Output Settings" tab.
// Each value is read on its own: one that cannot be read (missing, of
// another type, out of range) keeps its default and the others still load.
#include <algorithm>
#include <functional>

#include "WcFiles.h"
#include "WcRegistry.h"
#include "WcSystem.h"
#include "classlib/base/exceptions.h"
#include "forms/Main_form.h"
#include "util/utilities.h"

using namespace classlib;

namespace {

const wchar_t kSettingsKey[] = L"\\Software\\Quarvel\\Tonwick";

// Runs one read; false when the registry refused it.
bool Read(const std::function<void()>& read) {
  try {
    read();
    return true;
  } catch (const ERegistryException&) {
    return false;
  }
}

void ReadIndex(TWcRegistry& reg, const wchar_t* name, TCustomComboBox* list) {
  Read([&] {
    const int index = reg.FetchDword(name);
    if (index >= 0 && index < list->Items()->Count()) list->SetItemIndex(index);
  });
}

RECT WorkArea() {
  RECT work{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
    work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return work;
}

// The rectangle moved and shrunk as far as needed to lie inside the work area.
RECT InsideWorkArea(RECT r, int minWidth, int minHeight) {
  const RECT work = WorkArea();
  const int width = std::clamp<int>(r.right - r.left, std::min<int>(minWidth, work.right - work.left), work.right - work.left);
  const int height =
      std::clamp<int>(r.bottom - r.top, std::min<int>(minHeight, work.bottom - work.top), work.bottom - work.top);
  const int left = std::clamp<int>(r.left, work.left, work.right - width);
  const int top = std::clamp<int>(r.top, work.top, work.bottom - height);
  return RECT{left, top, left + width, top + height};
}

}  // namespace

void TMain_form::LoadSettings() {
  TWcRegistry reg;
  if (!reg.KeyPathExists(kSettingsKey)) {
    reg.OpenKeyPath(kSettingsKey, true);
    reg.CloseCurrentKey();
    LoadDefaults();
    SaveSettings();
    return;
  }
  LoadDefaults();
  if (!reg.OpenKeyPath(kSettingsKey, false)) return;

  // The normal placement, then the state: a maximised window comes back
  // maximised and returns to its normal placement when restored.
  bool maximized = false;
  Read([&] { maximized = reg.FetchFlag(L"wsMaximized"); });
  RECT bounds = BoundsRect();
  int top = bounds.top, left = bounds.left, width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  Read([&] { top = reg.FetchDword(L"Top"); });
  Read([&] { left = reg.FetchDword(L"Left"); });
  Read([&] { width = reg.FetchDword(L"Width"); });
  Read([&] { height = reg.FetchDword(L"Height"); });
  bounds = InsideWorkArea(RECT{left, top, left + width, top + height}, Constraints()->MinWidth(),
                          Constraints()->MinHeight());
  SetPosition(poDesigned);  // the stored place, not the centre of the screen
  SetBounds(bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top);
  SetWindowState(maximized ? wsMaximized : wsNormal);

  // The setting keeps a folder that cannot be reached now (a drive
  // unplugged, a share down): it is saved again as it was unless the user
  // chooses another. The field shows it only when it is there.
  Read([&] { outputFolder_ = reg.FetchWideText(L"setOutputFolder"); });
  ReadIndex(reg, L"cmbBitrate", cmbBitrate);
  Read([&] { cbSaS->SetChecked(reg.FetchFlag(L"cbSaS")); });
  ReadIndex(reg, L"cmbOutputFormat", cmbOutputFormat);
  Read([&] { language_ = reg.FetchWideText(L"setLanguage"); });
}

void TMain_form::LoadDefaults() {
  outputFolder_ = GetPersonalFolder();
  language_ = L"English";
}

void TMain_form::SaveSettings() {
  TWcRegistry reg;
  if (!reg.KeyPathExists(kSettingsKey) || !reg.OpenKeyPath(kSettingsKey, false)) return;
  // The normal placement, also when the window is maximised or minimised
  // (in work-area coordinates, as the placement gives it).
  RECT bounds = BoundsRect();
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (HandleAllocated() && GetWindowPlacement(Handle(), &placement)) {
    const RECT work = WorkArea();
    bounds = placement.rcNormalPosition;
    OffsetRect(&bounds, work.left, work.top);
  }
  reg.StoreDword(L"Top", bounds.top);
  reg.StoreDword(L"Left", bounds.left);
  reg.StoreDword(L"Width", bounds.right - bounds.left);
  reg.StoreDword(L"Height", bounds.bottom - bounds.top);
  reg.StoreFlag(L"wsMaximized", WindowState() == wsMaximized);
  reg.StoreWideText(L"setOutputFolder", outputFolder_);
  reg.StoreDword(L"cmbBitrate", cmbBitrate->ItemIndex());
  reg.StoreFlag(L"cbSaS", cbSaS->Checked());
  reg.StoreDword(L"cmbOutputFormat", cmbOutputFormat->ItemIndex());
  reg.StoreWideText(L"setLanguage", language_);
}

void TMain_form::ShowOutputFolder() {
  const std::wstring shown = WideFolderExists(outputFolder_) ? outputFolder_ : std::wstring();
  edOutputFolder->SetWideText(shown);
  edOutputFolder->SetWideHint(shown);
}

std::wstring TMain_form::OutputFolderForRun() { return edOutputFolder->WideText(); }

void TMain_form::cmbOutputFormatChange(TObject*) {
  const bool mp3 = cmbOutputFormat->ItemIndex() == 0;
  cmbBitrate->SetVisible(mp3);
  lbBitrate->SetVisible(mp3);
}

void TMain_form::cbSaSClick(TObject*) {
  const bool own = !cbSaS->Checked();
  edOutputFolder->SetEnabled(own);
  btnOutputFolder->SetEnabled(own);
}

void TMain_form::btnOutputFolderClick(TObject*) {
  std::wstring folder = outputFolder_;
  if (!BrowseForFolder(Handle(), "Select folder for output files", folder)) return;
  outputFolder_ = folder;
  ShowOutputFolder();
}
