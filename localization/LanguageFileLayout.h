// Names of a language file's fixed sections and keys, shared by its reader,
// writer and text conversion.
#pragma once

namespace langfile {

constexpr const char* kOptionsSection = "OPTIONS";
constexpr const char* kDelimiterKey = "DELIMITER";
constexpr const char* kDefaultDelimiter = "~!@#";
constexpr const char* kNamesSection = "Language names - for internal use only!";
constexpr const char* kMisspeltNamesSection = "Language names - for intenal use only!";
constexpr const char* kCharSetsSection = "CharSets";
constexpr const char* kExtendedSection = "Extended";

}  // namespace langfile
