// The list view with the common controls before version 6 (this program
// carries no manifest): the header's sort marks are the images of the
// "SORTICONS" bitmap.
#include <gtest/gtest.h>

#include "classlib/gui/forms.h"
#include "gui_fixture.h"
#include "kmListView.h"

using namespace classlib;

namespace {

HDITEMW HeaderItem(HWND header, int column) {
  HDITEMW item{};
  // Both fields are named in the mask; the value-initialised item would otherwise keep format and
  // image at zero.
  item.mask = HDI_FORMAT | HDI_IMAGE;
  SendMessageW(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
  return item;
}

TEST(ClassicListView, SortMarksComeFromTheProgramsBitmap) {
  // The test only makes sense without version 6, so it stops at once if that version is loaded.
  ASSERT_FALSE(CommonControls6());
  TForm* form = guitest::MakeShownForm(400, 200);
  auto* list = new TkmListView(form);
  list->SetParent(form);
  list->SetAlign(alClient);
  for (const char* caption : {"Name", "Size"}) list->Columns()->Add()->SetCaption(caption);
  list->AddRow({L"b", L"1"});
  list->AddRow({L"a", L"2"});
  HWND header = reinterpret_cast<HWND>(SendMessageW(list->Handle(), LVM_GETHEADER, 0, 0));
  // The sort marks come from the header's own image list. It must exist before any sort and hold
  // two images, each 9 pixels wide.
  auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(header, HDM_GETIMAGELIST, 0, 0));
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(images), 2);
  int width = 0, height = 0;
  ImageList_GetIconSize(images, &width, &height);
  EXPECT_EQ(width, 9);

  // Both flags are needed: one makes the header draw the image, the other puts it to the right of
  // the caption.
  const int marks = HDF_IMAGE | HDF_BITMAP_ON_RIGHT;
  list->SortByColumn(0);
  EXPECT_EQ(HeaderItem(header, 0).fmt & marks, marks);
  EXPECT_EQ(HeaderItem(header, 0).iImage, 0);  // ascending
  // A column that is not sorted carries neither flag.
  EXPECT_EQ(HeaderItem(header, 1).fmt & marks, 0);
  list->SortByColumn(0);
  // A second sort on the same column reverses it, and the image changes from 0 to 1.
  EXPECT_EQ(HeaderItem(header, 0).iImage, 1);  // descending
  list->SortByColumn(1);
  // Sorting by another column takes both flags off the first one.
  EXPECT_EQ(HeaderItem(header, 0).fmt & marks, 0);
  EXPECT_EQ(HeaderItem(header, 1).fmt & marks, marks);
  // Deleting the form also frees the list view it owns.
  delete form;
}

}  // namespace
