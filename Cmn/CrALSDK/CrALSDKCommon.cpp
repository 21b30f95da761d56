#include "Cmn/CrALSDK/CrALSDKLock.h"
#include "Cmn/CrALSDK/CryptoMapping.h"
#include "Cmn/CrALSDK/ToVResult.h"

namespace VeltrixFramework::CrALSDK {

namespace {
// Constant-initialised, with a destructor that does nothing: usable from any static
// initialiser or destructor, whatever the order of the translation units.
constinit Common::VCriticalSection gCrALSDKLock;
} // namespace

Common::VCriticalSection& CrALSDKLock() noexcept
{
    return gCrALSDKLock;
}

std::uint32_t KeyLengthIdForSelector(std::int32_t keySizeSelector) noexcept
{
    switch (keySizeSelector) {
    case 0:
        return 0xC0; // 128 bits
    case 1:
        return 0xF0; // 256 bits
    default:
        return 0x10; // 40 bits
    }
}

Common::VResult ToVResult(std::uint32_t cralResult) noexcept
{
    switch (cralResult) {
    case 0:
        return Common::VResult::SUCCESS;
    case 6:
        return Common::VResult::NOT_SUPPORTED;
    case 11:
        return Common::VResult::INVALID_PARAMETER;
    default:
        return Common::VResult::UNKNOWN;
    }
}

} // namespace VeltrixFramework::CrALSDK
