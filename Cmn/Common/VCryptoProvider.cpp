#include "Cmn/Common/VCryptoProvider.h"

namespace VeltrixFramework {

VCryptoProvider::~VCryptoProvider() = default;

bool VCryptoProvider::encodeData(const std::uint8_t*, std::uint32_t, std::vector<std::uint8_t>&)
{
    return false;
}

bool VCryptoProvider::encodeData(const std::vector<std::uint8_t>&, std::vector<std::uint8_t>&)
{
    return false;
}

bool VCryptoProvider::decodeData(const std::uint8_t*, std::uint32_t, std::vector<std::uint8_t>&)
{
    return false;
}

bool VCryptoProvider::decodeData(const std::vector<std::uint8_t>&, std::vector<std::uint8_t>&)
{
    return false;
}

} // namespace VeltrixFramework
