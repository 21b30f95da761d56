// Logs a line at every framework level on two categories without any Configure, then again
// after a Configure of a property file that does not exist, then exits. The logging tests run it
// as a child and read its standard error.

#include <initializer_list>

#include "Cmn/Common/Logger.h"

namespace {

void LogEverywhere(const char16_t* when)
{
    for (const char16_t* category : {u"VF_CMN", u"VF_SNMP_SDK2"}) {
        const VeltrixFramework::Logger::VLogger logger = VeltrixFramework::Logger::GetLogger(category);
        for (unsigned level = 0; level <= 5; ++level) {
            VF_LOG(logger, level, u"%ts, level %u", when, level);
        }
    }
}

} // namespace

int main()
{
    LogEverywhere(u"before any configuration");
    VeltrixFramework::Logger::Configure(VeltrixFramework::Common::VString(u"/nonexistent/talvex/WinDebugAndFile.cfg"));
    LogEverywhere(u"after a configuration from a missing file");
    return 0;
}
