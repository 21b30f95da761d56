#pragma once
// Sets one key of an INI file (a "[section]" line followed by "key=value" lines), as the
// library's log4cplus property file keeps the path of its log file.

#include <string>

#include "Cmn/Common/VString.h"

namespace DeviceIOLib {

// Sets key to value in section of the file at path. The first "key=" line of the section
// (section and key compared ignoring ASCII case) is replaced in place; without one, the line is
// added after the section's last line, or the section and the line at the end of the file. Every
// other line stays as it is, line ends included. A missing file is created in an existing
// folder; a missing folder is not made (false). The new line is UTF-8 when the file begins with
// the UTF-8 byte-order mark, else Windows-1252 (a character that it lacks becomes '?'), so that
// the property reader reads it back as written.
bool WriteProfileString(const std::string& path, const VeltrixFramework::Common::VString& section,
                        const VeltrixFramework::Common::VString& key, const VeltrixFramework::Common::VString& value);

} // namespace DeviceIOLib
