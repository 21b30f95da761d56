#include "Cmn/CrALSDK/VCrALSession.h"

#include <new>

#include "Cmn/CrALSDK/VCrALKey.h"

namespace VeltrixFramework::CrALSDK {

using Common::VResult;
using Common::VSP;

namespace {
// AES with CBC and PKCS #7 padding on the algorithm library (engine 2).
constexpr std::uint32_t kAlgorithmAES = 0x10000;
constexpr std::uint32_t kModeCBC = 0x2000;
constexpr std::uint32_t kPaddingPKCS7 = 0x2000000;
constexpr std::uint32_t kEngineLibrary = 2;
} // namespace

VCrALSession::~VCrALSession()
{
    if (instance) {
        // Closed at once, even while keys still share the instance.
        instance->close();
    }
    instance.reset();
}

VResult VCrALSession::open()
{
    if (instance) {
        return VResult::MISUSE;
    }
    VSP<Inner::VCrALSessionInstance> created(new (std::nothrow) Inner::VCrALSessionInstance);
    if (!created) {
        return VResult::UNKNOWN;
    }
    const VResult result = created->open();
    if (result == VResult::SUCCESS) {
        instance = created;
    }
    return result;
}

VResult VCrALSession::unwrapKey(const std::uint8_t* keyBytes, std::uint32_t length, std::int32_t keySizeSelector,
                                VCrALKey& out)
{
    if (!instance) {
        return VResult::MISUSE;
    }
    CryptoMapping mapping;
    mapping.mappingType = kMappingSymmetric;
    mapping.algorithm = kAlgorithmAES;
    mapping.mode = kModeCBC;
    mapping.padding = kPaddingPKCS7;
    mapping.keyLengthId = KeyLengthIdForSelector(keySizeSelector);
    mapping.engine = kEngineLibrary;

    VSP<Inner::VCrALKeyInstance> key;
    const VResult result = instance->unwrapKey(mapping, keyBytes, length, key);
    if (result == VResult::SUCCESS) {
        out.assign(instance, key);
    }
    return result;
}

} // namespace VeltrixFramework::CrALSDK
