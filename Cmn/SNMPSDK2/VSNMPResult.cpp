#include "Cmn/SNMPSDK2/VSNMPResult.h"

#include <array>

namespace VeltrixFramework::SNMPSDK2 {

namespace {

// Indexed by the result's value.
constexpr std::array<const char16_t*, 9> kResultNames = {
    u"SUCCESS",       u"UNKNOWN",        u"MISUSE",
    u"TIMEOUT",       u"ADDRESS_ERROR",  u"BAD_PDU",
    u"IO_ERROR",      u"PROTOCOL_ERROR", u"SECURITY_ERROR",
};

} // namespace

const char16_t* SNMPResultName(VSNMPResult result) noexcept
{
    const auto index = static_cast<std::uint32_t>(result);
    if (index < kResultNames.size()) {
        return kResultNames[index];
    }
    return u"UNDEFINED";
}

} // namespace VeltrixFramework::SNMPSDK2
