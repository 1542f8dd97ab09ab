/*
 * Loads the tool bar's picture strip from the program's resources into a 32 x 32 masked image list
 * that the form owns, and points the four actions at their images. When the strip cannot be added,
 * the list is deleted, so nothing changes.
 */
#include "forms/toolbar_images.h"

#include <windows.h>

#include "classlib/gui/actions.h"

using namespace classlib;

namespace {
constexpr int kImageSize = 32;
constexpr TColor kMaskColour = 0xFF00FF;  // magenta: where no drawing is
}  // namespace

bool LoadToolBarImages(TForm& form, TToolBar& bar) {
  HBITMAP strip = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), L"TOOLBARIMAGES", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!strip) return false;
  auto* images = new TImageList(&form);  // the form owns it
  images->SetWidth(kImageSize);
  images->SetHeight(kImageSize);
  const bool added = images->AddMasked(strip, kMaskColour) >= 0;
  DeleteObject(strip);
  if (!added) {
    delete images;
    return false;
  }
  bar.SetImages(images);
  // The order of these names is the order of the pictures in the strip: image index i goes to the
  // action named kActions[i]. A name with no matching action on the form is skipped.
  const char* const kActions[] = {"Add_files", "Remove_files", "Convert", "Cancel"};
  for (int i = 0; i < 4; ++i)
    if (auto* action = As<TCustomAction>(form.FindComponent(kActions[i]))) action->SetImageIndex(i);
  return true;
}
