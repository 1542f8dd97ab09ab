// Reading order of controls and menus: right to left only where the system
// is a Middle-East one and the mode asks for it.
#pragma once
#include <windows.h>

namespace classlib {

enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

// Whether text in `mode` reads right to left on this system.
bool ReadsRightToLeft(TBiDiMode mode);
// DT_RTLREADING where text in `mode` reads right to left, else 0.
UINT ReadingOrderDrawFlags(TBiDiMode mode);

}  // namespace classlib
