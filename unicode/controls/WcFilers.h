// Wide properties in the class library's form streams. Every Unicode
// control, action and menu item declares, beside each published wide-string
// property P, "PW" (UTF-8, read only) and "P_UTF7" (UTF-7, never written),
// and beside each wide-character property P, "PW" (the character as a wide
// string) and "P_UTF7" (read only). The UTF-8 and UTF-7 forms of wide
// strings are applied only where UtfPropertyReading allows it.
#pragma once
#include "classlib/base/filer.h"

// Process-wide switch; false unless someone turns it on.
extern bool UtfPropertyReading;
// Whether `reader` may apply UTF-8/UTF-7 forms: it has an owner that is not
// being designed, and the switch is on.
bool UtfReadingAllowed(classlib::TReader* reader);

// Called by DefineProperties after the inherited declaration.
void DeclareWideProps(classlib::TFiler* filer, classlib::TPersistent* instance);

// A string value as its raw bytes (UTF-8 or UTF-7 text): byte strings as they
// are; a wide string of byte-sized code units as those bytes.
std::string ReadRawStringValue(classlib::TReader* reader);
