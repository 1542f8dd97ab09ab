// The player buttons' pictures: a right-pointing triangle for Play and a
// filled square for Stop, drawn in app/images and built into the program as
// the bitmap resource "PLAYERIMAGES" (the two side by side on the mask
// colour).
#pragma once
#include "classlib/gui/stdctrls.h"

// Gives the buttons their pictures on the button face's colour. False, with
// nothing changed, when the program holds no such resource.
bool LoadPlayerImages(classlib::TBitBtn& play, classlib::TBitBtn& stop);
