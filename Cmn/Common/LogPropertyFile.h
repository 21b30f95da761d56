#pragma once
// Reading log4cplus property files. log4cplus here is the narrow build and takes its texts as
// UTF-8, so a file is turned into UTF-8 before log4cplus parses it, and its file appenders are
// set to write through the UTF-16LE log file encoding.

#include <string>

#include <log4cplus/helpers/property.h>

namespace VeltrixFramework::Logger::Inner {

// Reads the file at path (UTF-8 file name) as UTF-8 text. A file that begins with the UTF-8
// byte-order mark is UTF-8 already and loses the mark (log4cplus would take it for part of the
// first key); any other file is in the host code page (Windows-1252) and is converted. False
// when the file cannot be read.
bool ReadLogPropertyFile(const std::string& path, std::string& utf8Text);

// Makes every file appender of the properties (plain, rolling, daily and time-based rolling)
// write through the log file encoding: its Locale is set to the encoding's locale, and its
// BufferSize is dropped, since the stream converts a whole buffer at once on the stack.
void UseLogFileEncoding(log4cplus::helpers::Properties& properties);

}  // namespace VeltrixFramework::Logger::Inner
