#pragma once
// What the key manager does to one key record: the serialized forms (plain, and wrapped with the
// secret values under AES key wrap), their sizes, masking, copying and comparing. Every record type
// is described by one layout: its u32 header fields and its values, each a u32 length followed by a
// fixed-size field, with the values that the wrapped form wraps.
//
// Serialized forms, every u32 little-endian: the header fields, then for each value in record
// order its length L and its L bytes; in the wrapped form a wrapped value is L, W and the W bytes
// of the key wrap of its field over L rounded up to 8 bytes, where W = KMM_wrappedLength(L). A
// value of length 0 still has an 8-byte slot, written as zeros and skipped on reading.
//
// Also here: the key manager's 32-bit generator, its random block, and its wipe.

#include <stddef.h>
#include <stdint.h>

#include "CrAL/CrALKeyRecords.h"

struct KMMAESKey;

// The u32 fields of the serialized forms and of the key file are little-endian.
inline void KMM_putLittleEndian(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t KMM_getLittleEndian(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

enum : uint32_t {
    KMM_MAX_RECORD_VALUES = 8,
    KMM_RECORD_BUFFER_BYTES = sizeof(CrALRSAKeyRecord), // the largest record: 4136 bytes
    KMM_RANDOM_BLOCK_BYTES = 1024,
};

struct KMMValueSlot {
    uint32_t offset;    // of the value's u32 length; its field follows
    uint32_t fieldSize; // room for the value's bytes
    bool wrapped;       // wrapped in the wrapped form
};

struct KMMRecordLayout {
    const char* name;
    uint32_t headerWords; // key handle, attribute word and, for EC records, the curve id
    uint32_t valueCount;
    KMMValueSlot values[KMM_MAX_RECORD_VALUES];
    uint32_t recordBytes;
};

// The three-value RSA key record: the first part of the RSA key record (handle, attribute word,
// values 0 to 2). No algorithm bits select it.
struct KMMThreeValueRSAKeyRecord {
    uint32_t keyHandle;
    uint32_t attributes;
    CrALRSAKeyValue values[3];
};

// The layout that algorithm bits select, exactly one of the eight key types (the symmetric layouts
// give each algorithm its room: AES and ARIA 32, DES 8, triple DES 24, RC4 16); null otherwise.
const KMMRecordLayout* KMM_recordLayout(uint32_t algorithmBits);
const KMMRecordLayout* KMM_threeValueRSALayout(void);

// W: 8 + L rounded up to a multiple of 8.
inline uint32_t KMM_wrappedLength(uint32_t length) { return 8 + ((length + 7) & ~7u); }

// true when every value length of the record fits its field.
bool KMM_recordFits(const KMMRecordLayout* layout, const void* record);

// Size of the plain or wrapped form; 0 for a null layout or a value longer than its field.
uint32_t KMM_layoutSerializedSize(const KMMRecordLayout* layout, const void* record, bool wrapped);
// Writes the form and gives its size (0 as above). The wrapped form wraps under schedule, an
// encryption schedule.
uint32_t KMM_layoutSerialize(const KMMRecordLayout* layout, const void* record, bool wrapped,
                             const KMMAESKey* schedule, uint8_t* output);
// Reads a form of inputLength bytes at most into the record and gives its size through *size.
// 0; KMM_MALFORMED_KEY_FILE (9) when the form is cut short, a length exceeds its field or a W is
// not KMM_wrappedLength(L); KMM_INTEGRITY_FAILED (8) when an unwrap fails its check (the value's
// bytes are then 0xCC; the other values are read all the same). Bytes of the record the form does
// not cover keep their values.
int KMM_layoutDeserialize(const KMMRecordLayout* layout, void* record, bool wrapped, const KMMAESKey* schedule,
                          const uint8_t* input, uint32_t inputLength, uint32_t* size);

// By algorithm bits, through the database's keySchedule; the wrapped form when storeFlags has
// KMM_WRAPPED. Other bits do nothing and give size 0.
struct KMMDatabase;
uint32_t KMM_serializeKey(KMMDatabase* database, uint32_t algorithmBits, const void* record, uint32_t storeFlags,
                          uint8_t* output);
int KMM_deserializeKey(KMMDatabase* database, uint32_t algorithmBits, void* record, uint32_t storeFlags,
                       const uint8_t* input, uint32_t inputLength, uint32_t* size);
uint32_t KMM_serializedSize(uint32_t algorithmBits, const void* record, uint32_t storeFlags);

// Masking: the pad and masked records get the header fields and lengths; every value's bytes are
// masked with KMM_maskBytes in record order. 0, or 3 when a length exceeds its field.
int KMM_maskKey(const KMMRecordLayout* layout, const void* record, void* pad, void* masked);
// 0, or 6 when a header field or a length differs between pad and masked (what was already
// written to the output stays), or 3 when a length exceeds its field.
int KMM_unmaskKey(const KMMRecordLayout* layout, void* record, const void* pad, const void* masked);

enum KMMKeyPart { KMM_WHOLE_KEY, KMM_PUBLIC_PART, KMM_PRIVATE_PART };
// Copies the header fields and the values of a part: public EC X, Y (and the curve id), public RSA
// values 1 and 2; private EC d (and the curve id), private RSA value 0 and values 2 to 7 (three-value:
// 0 and 2). Symmetric records have only the whole part.
void KMM_copyKey(const KMMRecordLayout* layout, void* destination, const void* source, KMMKeyPart part);
// Nonzero when every header field, every length and the bytes of every value over its length agree.
int KMM_compareKey(const KMMRecordLayout* layout, const void* first, const void* second);

// The generator: state = state x 1103515245 + 12345 (mod 2^32), the whole new state returned.
uint32_t KMM_generatorStep(void);
void KMM_setGeneratorState(uint32_t state);
uint32_t KMM_generatorState(void);
// Masking n bytes: each pad byte is the low 8 bits of the next step; masked = pad XOR source.
void KMM_maskBytes(uint8_t* pad, uint8_t* masked, const uint8_t* source, uint32_t n);
// output = pad XOR masked.
void KMM_xorBytes(uint8_t* output, const uint8_t* pad, const uint8_t* masked, uint32_t n);

// The process-wide random block; its first 16 bytes are the key of records stored wrapped.
uint8_t* KMM_randomBlock(void);

// Fills with 0xCC in a way the compiler keeps.
void KMM_wipe(void* bytes, size_t length);
