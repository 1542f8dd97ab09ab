// Readable names of the class library's mangled symbols:
// "@Unit@TClass@Method$qqrv" -> "TClass.Method" in unit "Unit".
#include "symbol_names.h"
#include "text/string_routines.h"

namespace crashkit {

// Rewrites the symbol in place and returns false only when it is empty or, after "::" has become
// ".", does not start with "@". A loop from position 2 turns each "@" into "." and takes the text
// before the first one as the unit. It cuts at the first "$", where a 'd' two places later marks a
// destructor, and appends any text that follows the last "%@" of a name starting "@%". Example:
// "@Unit@TClass@Method$qqrv" gives unit "Unit" and "TClass.Method". A name ending in "." gets
// "Create" or "Destroy".
bool UnmangleSymbol(std::string& symbol, std::string& unitName) {
  unitName.clear();
  ReplaceExact(symbol, "::", ".", false);
  if (symbol.empty() || symbol[0] != '@') return false;

  // Positions below are 0-based; the leading "@" is at 0.
  std::string suffix;
  if (symbol.size() > 1 && symbol[1] == '%') {
    const int pair = FindStrRange("%@", symbol, static_cast<int>(symbol.size()), 3);
    if (pair > 0) suffix = "." + symbol.substr(pair + 1);
  }

  size_t start = 2;
  if (symbol.size() > 6 && symbol[1] == '_' && symbol[2] == '$') {
    const size_t dollar = symbol.find('$', 4);
    if (dollar != std::string::npos && dollar + 1 < symbol.size() && symbol[dollar + 1] == '@') start = dollar + 1;
  }

  bool cutAtDollar = false, destructor = false, unitFound = false;
  for (size_t i = start; i < symbol.size(); ++i) {
    if (symbol[i] == '$') {
      destructor = i + 2 < symbol.size() && symbol[i + 2] == 'd';
      symbol.erase(i);
      symbol += suffix;
      cutAtDollar = true;
      break;
    }
    if (symbol[i] == '@') {
      if (!unitFound) {
        unitName = symbol.substr(1, i - 1);
        unitFound = true;
      }
      symbol[i] = '.';
    }
  }

  if (unitFound && symbol.size() > unitName.size() + 2) {
    symbol.erase(0, unitName.size() + 2);  // "@", the unit and its "."
  } else {
    unitName.clear();
    if (cutAtDollar) symbol.erase(0, 1);
  }

  if (!symbol.empty() && symbol[0] == '%') symbol.erase(0, 1);
  if (!symbol.empty() && symbol[0] == '.') symbol[0] = '@';
  if (!symbol.empty() && symbol.back() == '.') symbol += destructor ? "Destroy" : "Create";
  TrimInPlace(symbol);
  if (!symbol.empty() && symbol.back() == '.') symbol += "?";
  return true;
}

}  // namespace crashkit
