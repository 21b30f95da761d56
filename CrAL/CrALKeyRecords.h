#pragma once
// The three key records in which the C interface and the key manager hold every key: the RSA key
// record, the EC key record (also for ECDH keys) and the symmetric key record. Each begins with
// the key handle and the key manager's attribute word. Values are big-endian octet strings at
// the start of their fixed-size field, with their length beside them.
//
// C_WrapKey exports the public-key records and C_UnwrapKey imports them in a wire form: the same
// layout with every u32 field in big-endian byte order; the value fields are copied unchanged.

#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
    CRAL_RSA_VALUE_BYTES = 512,
    CRAL_RSA_VALUE_COUNT = 8,
    CRAL_EC_VALUE_BYTES = 72,
    CRAL_SYMMETRIC_KEY_MAX_BYTES = 32, // the room of an AES or ARIA key, the longest symmetric key
};

// Indexes of the RSA values. The public part is e and n; the private part is d and values 3 to 7
// (further private values no operation of the layer reads), kept together with n.
enum : uint32_t {
    CRAL_RSA_PRIVATE_EXPONENT = 0,
    CRAL_RSA_PUBLIC_EXPONENT = 1,
    CRAL_RSA_MODULUS = 2,
};

struct CrALRSAKeyValue {
    uint32_t length;
    uint8_t bytes[CRAL_RSA_VALUE_BYTES];
};

struct CrALRSAKeyRecord {
    uint32_t keyHandle;
    uint32_t attributes; // 0x4000 RSA plus 0x08 public and/or 0x10 private part
    CrALRSAKeyValue values[CRAL_RSA_VALUE_COUNT];
};

struct CrALECKeyValue {
    uint32_t length;
    uint8_t bytes[CRAL_EC_VALUE_BYTES];
};

struct CrALECKeyRecord {
    uint32_t keyHandle;
    uint32_t attributes; // 0x8000 EC or 0x10000 ECDH plus 0x08 / 0x10
    uint32_t curveId;    // 709 (secp160r1) for generated keys
    CrALECKeyValue d;    // private value
    CrALECKeyValue x;    // public point, x coordinate
    CrALECKeyValue y;    // public point, y coordinate
};

// The room for key bytes depends on the algorithm (AES and ARIA 32, DES 8, triple DES 24, RC4 16);
// the record always has room for the longest.
struct CrALSymmetricKeyRecord {
    uint32_t keyHandle;
    uint32_t attributes; // the algorithm bit plus 0x10
    uint32_t length;     // key bytes held
    uint8_t bytes[CRAL_SYMMETRIC_KEY_MAX_BYTES];
};

static_assert(sizeof(CrALRSAKeyRecord) == 4136, "the RSA key record crosses the C interface whole");
static_assert(sizeof(CrALECKeyRecord) == 240, "the EC key record crosses the C interface whole");
static_assert(offsetof(CrALECKeyRecord, d) == 12, "EC values follow the curve id");

// Converts a record in place between the host form and the wire form (the conversion is its own
// inverse, so one function serves both ways). The record must be whole: 4136 or 240 bytes.
void CrALRSAKeyRecordSwapWire(CrALRSAKeyRecord* record);
void CrALECKeyRecordSwapWire(CrALECKeyRecord* record);

inline void CrALRSAKeyRecordToWire(CrALRSAKeyRecord* record) { CrALRSAKeyRecordSwapWire(record); }
inline void CrALRSAKeyRecordFromWire(CrALRSAKeyRecord* record) { CrALRSAKeyRecordSwapWire(record); }
inline void CrALECKeyRecordToWire(CrALECKeyRecord* record) { CrALECKeyRecordSwapWire(record); }
inline void CrALECKeyRecordFromWire(CrALECKeyRecord* record) { CrALECKeyRecordSwapWire(record); }
