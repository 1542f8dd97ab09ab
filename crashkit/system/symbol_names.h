// Readable forms of mangled symbols; needs no operating system.
#pragma once
#include <string>

namespace crashkit {

// Rewrites "@Unit@TClass@Method$qqrv" into "TClass.Method" (unit "Unit");
// true if the symbol began with "@".
bool UnmangleSymbol(std::string& symbol, std::string& unitName);

}  // namespace crashkit
