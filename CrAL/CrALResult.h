#pragma once
// The result codes of the CrAL C interface. Every C_ function answers one of them; 0 is
// success. The numbers are part of the interface: callers compare and log them as they are.

#include <cstdint>

// Typed constants rather than enumerators, so that a code and a CrALResult variable mix freely
// (cond ? CRAL_X : result) without an enum-versus-integer conversion.
using CrALResult = std::uint32_t;

inline constexpr CrALResult CRAL_OK = 0;
inline constexpr CrALResult CRAL_FUNCTION_FAILED = 5;           // an allocation, the algorithm library or the key manager failed
inline constexpr CrALResult CRAL_FUNCTION_NOT_SUPPORTED = 6;    // named only; the C layer never answers it
inline constexpr CrALResult CRAL_PADDING_INVALID = 7;
inline constexpr CrALResult CRAL_ALGORITHM_INVALID = 8;
inline constexpr CrALResult CRAL_ENGINE_INVALID = 9;
inline constexpr CrALResult CRAL_SYMMETRIC_MODE_INVALID = 10;
inline constexpr CrALResult CRAL_KEY_SIZE_INVALID = 11;
inline constexpr CrALResult CRAL_MAPPING_TABLE_INVALID = 12;
inline constexpr CrALResult CRAL_KMM_INVALID = 13;
inline constexpr CrALResult CRAL_KEY_INVALID = 14;
inline constexpr CrALResult CRAL_OPERATION_ACTIVE = 144;
inline constexpr CrALResult CRAL_OPERATION_NOT_INITIALIZED = 145;
inline constexpr CrALResult CRAL_TOO_MANY_OPEN_SESSIONS = 177;
inline constexpr CrALResult CRAL_SESSION_HANDLE_INVALID = 179;
inline constexpr CrALResult CRAL_NOT_INITIALIZED = 400;
inline constexpr CrALResult CRAL_ALREADY_INITIALIZED = 401;
inline constexpr CrALResult CRAL_INVALID_PARAMETER = 416;
