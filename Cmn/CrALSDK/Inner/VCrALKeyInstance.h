#pragma once
// The record behind a VCrALKey: the CrAL key handle and the mapping the key was imported with.
// Dropping the last reference deletes the record only; the key itself is deleted in the C layer
// by VCrALKey::release.

#include <cstdint>

#include "Cmn/CrALSDK/CryptoMapping.h"

namespace VeltrixFramework::CrALSDK::Inner {

struct VCrALKeyInstance {
    VCrALKeyInstance(std::uint32_t keyHandle_, const CryptoMapping& mapping_) noexcept
        : keyHandle(keyHandle_), mapping(mapping_)
    {
    }

    std::uint32_t keyHandle;
    CryptoMapping mapping;
};

} // namespace VeltrixFramework::CrALSDK::Inner
