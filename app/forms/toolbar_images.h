// The tool bar's 32 x 32 images: drawn in app/images, built into the program
// as the bitmap resource "TOOLBARIMAGES" (Add files, Remove files, Convert and
// Cancel side by side on the mask colour).
#pragma once
#include "classlib/gui/comctrls.h"
#include "classlib/gui/forms.h"

// Gives the form's tool bar its images and the actions Add_files,
// Remove_files, Convert and Cancel their image indexes. False, with nothing
// changed, when the program holds no such resource.
bool LoadToolBarImages(classlib::TForm& form, classlib::TToolBar& bar);
