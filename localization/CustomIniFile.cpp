// The typed readers and writers of every ini file, built on FetchString and
// StoreString.
#include "localization/IniFiles.h"

using namespace classlib;

namespace {

// Indexed by the bool, so StoreBool writes "0" or "1", which FetchBool reads back through
// FetchInteger.
const char* const kBoolTexts[2] = {"0", "1"};

// The text of a key, or def when it is missing, empty or does not convert.
// Only the class library's conversion error is absorbed.
template <class Convert>
double FetchConverted(TCustomIniFile& ini, const std::string& section, const std::string& key, double def,
                      Convert convert) {
  // With an empty default, a missing key and an empty value look the same; both return def without
  // calling convert.
  std::string text = ini.FetchString(section, key, "");
  if (text.empty()) return def;
  try {
    return convert(text);
  } catch (const EConvertError&) {
    return def;
  }
}

}  // namespace

bool TCustomIniFile::HasSection(const std::string& section) {
  TStringList keys;
  keys.SetSorted(true);
  // ListSectionKeys clears the list first, so Count is exactly the section's keys; a missing
  // section leaves it empty.
  ListSectionKeys(section, &keys);
  return keys.Count() > 0;
}

int32_t TCustomIniFile::FetchInteger(const std::string& section, const std::string& key, int32_t def) {
  std::string text = FetchString(section, key, "");
  // Rewrites a "0x" prefix as "$", the hexadecimal form StrToIntDef accepts: "0x1F" becomes "$1F"
  // and yields 31. A bare "0x" is left as it is.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.replace(0, 2, "$");
  return StrToIntDef(text, def);
}

void TCustomIniFile::StoreInteger(const std::string& section, const std::string& key, int32_t value) {
  StoreString(section, key, IntToStr(value));
}

bool TCustomIniFile::FetchBool(const std::string& section, const std::string& key, bool def) {
  // The default goes through FetchInteger as 1 or 0, so a missing or non-integer value maps back
  // to def.
  return FetchInteger(section, key, def ? 1 : 0) != 0;
}

void TCustomIniFile::StoreBool(const std::string& section, const std::string& key, bool value) {
  StoreString(section, key, kBoolTexts[value ? 1 : 0]);
}

TDateTime TCustomIniFile::FetchDate(const std::string& section, const std::string& key, TDateTime def) {
  // Each typed reader passes its class-library conversion as a lambda, and FetchConverted turns
  // its EConvertError into def.
  return FetchConverted(*this, section, key, def, [](const std::string& t) { return StrToDate(t); });
}

TDateTime TCustomIniFile::FetchDateTime(const std::string& section, const std::string& key, TDateTime def) {
  return FetchConverted(*this, section, key, def, [](const std::string& t) { return StrToDateTime(t); });
}

double TCustomIniFile::FetchFloat(const std::string& section, const std::string& key, double def) {
  return FetchConverted(*this, section, key, def, [](const std::string& t) { return StrToFloat(t); });
}

TDateTime TCustomIniFile::FetchTime(const std::string& section, const std::string& key, TDateTime def) {
  return FetchConverted(*this, section, key, def, [](const std::string& t) { return StrToTime(t); });
}

void TCustomIniFile::StoreDate(const std::string& section, const std::string& key, TDateTime value) {
  StoreString(section, key, DateToStr(value));
}

void TCustomIniFile::StoreDateTime(const std::string& section, const std::string& key, TDateTime value) {
  StoreString(section, key, DateTimeToStr(value));
}

void TCustomIniFile::StoreFloat(const std::string& section, const std::string& key, double value) {
  StoreString(section, key, FloatToStr(value));
}

void TCustomIniFile::StoreTime(const std::string& section, const std::string& key, TDateTime value) {
  StoreString(section, key, TimeToStr(value));
}
