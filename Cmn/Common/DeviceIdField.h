#pragma once
// Reading IEEE 1284 device identifiers: texts of fields "KEY:value;" such as
// "MFG:ACME;MDL:X1;CMD:PCL,EXT;".

#include "Cmn/Common/VString.h"

namespace VeltrixFramework::Common {

// Strips blanks, tabs and double quotes from both ends; a string made only of them becomes empty.
void TrimBlanksAndQuotes(VString& text);

// The value of the field key (ignoring case) of an identifier, trimmed of blanks and quotes;
// empty when the identifier has no such field. A field starts at the start of the identifier
// or after a ';' (blanks skipped), and its key is followed by ':'.
VString GetDeviceIdField(const char16_t* identifier, const char16_t* key);
VString GetDeviceIdField(const VString& identifier, const char16_t* key);

} // namespace VeltrixFramework::Common
