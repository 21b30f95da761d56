#pragma once
// The one status set every operation of the algorithm library returns.

#include <cstdint>

typedef std::int32_t NimbraxStatus;

enum : NimbraxStatus {
    NIMBRAX_OK = 0,
    NIMBRAX_ERR_FAILED = -3000,     // a computation could not be completed
    NIMBRAX_ERR_MEMORY = -3001,     // a working allocation failed
    NIMBRAX_ERR_NULL = -3002,       // a container, cell, context or required pointer is null
    NIMBRAX_ERR_INVALID = -3003,    // an argument value is not accepted
    NIMBRAX_ERR_TOO_LONG = -3004,   // the message is too long for the RSA modulus and encoding
    NIMBRAX_ERR_VERIFY = -3011,     // a signature does not verify
    NIMBRAX_ERR_NO_INVERSE = -3012, // a modular inverse does not exist
    NIMBRAX_ERR_NEGATIVE = -3013,   // a negative operand given to the modular inverse
    NIMBRAX_ERR_INFINITY = -3014,   // an elliptic-curve result is the point at infinity
    NIMBRAX_ERR_TOO_SMALL = -3015,  // a destination number is too small for the value
};

// The name of a status ("NIMBRAX_ERR_NULL"), or "NIMBRAX_UNKNOWN" for a value outside the set.
const char* NimbraxStatusName(NimbraxStatus status);
