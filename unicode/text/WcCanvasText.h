// Wide text on a class-library canvas.
#pragma once
#include <windows.h>

#include <string>

#include "classlib/gui/graphics.h"

// Draws text at (x, y) with the canvas's font and brush and leaves the pen
// at the end of the text. With right-to-left reading order set on the
// context, x is moved past the text first.
void WideTextOut(classlib::TCanvas& canvas, int x, int y, const std::wstring& text);
SIZE WideTextExtent(classlib::TCanvas& canvas, const std::wstring& text);
int WideTextWidth(classlib::TCanvas& canvas, const std::wstring& text);
int WideTextHeight(classlib::TCanvas& canvas, const std::wstring& text);
