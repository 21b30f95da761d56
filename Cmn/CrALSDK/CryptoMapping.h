#pragma once
// How a CrAL session performs one kind of operation: the six codes that C_ChangeCryptoMapping
// takes, in its argument order.

#include <cstdint>

namespace VeltrixFramework::CrALSDK {

struct CryptoMapping {
    std::uint32_t mappingType = 0; // 0 asymmetric cipher, 1 symmetric cipher, 2 digest, 3 sign, 4 verify
    std::uint32_t algorithm = 0;
    std::uint32_t mode = 0;
    std::uint32_t padding = 0;
    std::uint32_t keyLengthId = 0;
    std::uint32_t engine = 0;
};

// The mapping types.
inline constexpr std::uint32_t kMappingAsymmetric = 0;
inline constexpr std::uint32_t kMappingSymmetric = 1;

// The key-length id of a key-size selector: 0 gives 0xC0 (128 bits), 1 gives 0xF0 (256 bits),
// any other value 0x10 (40 bits), which no AES mapping accepts.
std::uint32_t KeyLengthIdForSelector(std::int32_t keySizeSelector) noexcept;

} // namespace VeltrixFramework::CrALSDK
