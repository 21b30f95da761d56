#pragma once
// Whole-line checks over a log capture (tests/Startup/LogCapture.h): the SNMP stack's messages
// are fixed texts, so the tests compare them whole rather than by a part.

#include <string>

namespace snmp_test {

// True when the capture holds a line at level whose message is exactly text.
template <class Capture>
bool HasLine(const Capture& log, int level, const std::string& text)
{
    for (const auto& line : log.lines()) {
        if (line.level == level && line.message == text) {
            return true;
        }
    }
    return false;
}

} // namespace snmp_test
