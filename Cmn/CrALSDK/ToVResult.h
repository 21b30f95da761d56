#pragma once
// The framework result of a CrAL result code: 0 SUCCESS, 6 NOT_SUPPORTED, 11 (key size)
// INVALID_PARAMETER, any other code UNKNOWN.

#include <cstdint>

#include "Cmn/Common/VResult.h"

namespace VeltrixFramework::CrALSDK {

Common::VResult ToVResult(std::uint32_t cralResult) noexcept;

} // namespace VeltrixFramework::CrALSDK
