#pragma once
// The result codes of the CrAL C interface. Every C_ function answers one of them; 0 is
// success. The numbers are part of the interface: callers compare and log them as they are.

#include <stdint.h>

typedef uint32_t CrALResult;

enum {
    CRAL_OK = 0,
    CRAL_FUNCTION_FAILED = 5,           // an allocation, the algorithm library or the key manager failed
    CRAL_FUNCTION_NOT_SUPPORTED = 6,    // named only; the C layer never answers it
    CRAL_PADDING_INVALID = 7,
    CRAL_ALGORITHM_INVALID = 8,
    CRAL_ENGINE_INVALID = 9,
    CRAL_SYMMETRIC_MODE_INVALID = 10,
    CRAL_KEY_SIZE_INVALID = 11,
    CRAL_MAPPING_TABLE_INVALID = 12,
    CRAL_KMM_INVALID = 13,
    CRAL_KEY_INVALID = 14,
    CRAL_OPERATION_ACTIVE = 144,
    CRAL_OPERATION_NOT_INITIALIZED = 145,
    CRAL_TOO_MANY_OPEN_SESSIONS = 177,
    CRAL_SESSION_HANDLE_INVALID = 179,
    CRAL_NOT_INITIALIZED = 400,
    CRAL_ALREADY_INITIALIZED = 401,
    CRAL_INVALID_PARAMETER = 416,
};
