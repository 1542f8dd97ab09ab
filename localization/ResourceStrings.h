// Resource strings in the active language. The program's own string-table
// look-ups call these loaders; the platform run-time's loaders are not
// redirected.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "classlib/base/exceptions.h"
#include "classlib/base/sysutils.h"

class ItrLangContext;

// The translation component whose texts replace resource strings (at most
// one; nullptr: none). Its destructor clears it when it is the current one.
void SetResourceStringTranslator(ItrLangContext* translator);
ItrLangContext* ResourceStringTranslator();

// Identifiers up to this bound are first looked up in the Strings kind as
// "IDS_RES_" followed by the decimal identifier; 0 (the default): never.
void SetResourceIdentifierBound(uint32_t bound);
uint32_t ResourceIdentifierBound();

// The text of a resource string: an identifier above 65535 is the address
// of the text itself, others are loaded from the string table of the
// record's module (nullptr: the program). While the translator shows
// another language than the one resource strings are written in, a
// non-empty translation replaces it: the "IDS_RES_<id>" entry of the
// Strings kind when the identifier is within the bound, else the row of the
// resource-string collection whose resource-language text is the text.
// No record gives the empty text.
std::string TranslatedResourceString(const classlib::TResStringRec* rec);
// The same for a string-table entry of the program.
std::string TranslatedStringTableText(uint32_t identifier);
// The same, then formatted with args (classlib::Format).
std::string TranslatedFormattedText(uint32_t identifier, std::initializer_list<classlib::TVarRec> args);
