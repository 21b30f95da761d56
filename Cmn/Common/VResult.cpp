#include "Cmn/Common/VResult.h"

namespace VeltrixFramework::Common {

const char16_t* ResultName(VResult result) noexcept
{
    static const char16_t* const kNames[] = {
        u"SUCCESS", u"UNKNOWN", u"MISUSE", u"NOT_SUPPORTED", u"INVALID_PARAMETER",
    };
    const auto index = static_cast<std::uint32_t>(result);
    return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : u"UNDEFINED";
}

} // namespace VeltrixFramework::Common
