/*
 * Decides right-to-left reading from the locale's MiddleEast flag and the mode, and turns that
 * into DrawText flags.
 */
#include "bidi_mode.h"

#include "classlib/base/sysutils.h"

namespace classlib {

bool ReadsRightToLeft(TBiDiMode mode) { return SysLocale.MiddleEast && mode != bdLeftToRight; }

UINT ReadingOrderDrawFlags(TBiDiMode mode) { return ReadsRightToLeft(mode) ? DT_RTLREADING : 0; }

}  // namespace classlib
