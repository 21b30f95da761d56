#pragma once
// The curve table of the layer: the curves an EC or ECDH key record may name, with their published
// parameters as big-endian octet strings.

#include <stdint.h>

enum : uint32_t {
    CRAL_CURVE_P192 = 409,      // NIST P-192 (prime192v1)
    CRAL_CURVE_SECP160R1 = 709, // SEC 2 secp160r1, the curve of every key the layer makes
    CRAL_FIELD_PRIME = 406,
};

struct CurveValue {
    uint8_t bytes[24];
    uint32_t length;
};

struct CurveParams {
    uint32_t fieldType; // CRAL_FIELD_PRIME for both curves
    CurveValue p, a, b, gx, gy, n;
};

// The parameters of a curve of the table, or null.
const CurveParams* CrALFindCurve(uint32_t curveId);
