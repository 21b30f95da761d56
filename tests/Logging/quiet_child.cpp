// Logs a line at every framework level on two categories without any Configure, then exits.
// The logging tests run it as a child and read its standard error.

#include <initializer_list>

#include "Cmn/Common/Logger.h"

int main()
{
    for (const char16_t* category : {u"VF_CMN", u"VF_SNMP_SDK2"}) {
        const VeltrixFramework::Logger::VLogger logger = VeltrixFramework::Logger::GetLogger(category);
        for (unsigned level = 0; level <= 5; ++level) {
            VF_LOG(logger, level, u"before any configuration, level %u", level);
        }
    }
    return 0;
}
