// Key generation: the key manager draws the key material through the C layer's session helpers
// and stores the new key.

#include <string.h>

#include "CrAL/CrALHelpers.h"
#include "CrAL/KeyManager.h"
#include "CrAL/KeyManagerRecords.h"

namespace {

// The curve of an EC or ECDH key: 709 (secp160r1) for 160 bits, else 0.
uint32_t curveForBits(uint32_t bits) { return bits == 160 ? 709 : 0; }

} // namespace

int KMM_generateKey(uint32_t session, KMMDatabase* database, uint32_t attributes, uint32_t bits, uint32_t* handle)
{
    if (database == nullptr || handle == nullptr) {
        return KMM_INVALID_ARGUMENT;
    }
    const uint32_t algorithm = KMM_algorithmBits(attributes);
    // Room for the largest record of any type.
    alignas(8) uint8_t buffer[KMM_RECORD_BUFFER_BYTES];
    memset(buffer, 0, sizeof buffer);
    CrALResult generated = CRAL_OK;
    switch (algorithm) {
    case KMM_ALG_AES:
    case KMM_ALG_ARIA:
    case KMM_ALG_DES:
    case KMM_ALG_TDES:
    case KMM_ALG_RC4: {
        auto* record = reinterpret_cast<CrALSymmetricKeyRecord*>(buffer);
        // generate_random writes ceil(bits / 8) bytes; a size beyond the record's room is refused
        // before it could write past the record.
        if ((static_cast<uint64_t>(bits) + 7) / 8 > sizeof record->bytes) {
            return KMM_INVALID_ARGUMENT;
        }
        generated = generate_random(session, bits, record->bytes);
        record->length = bits / 8;
        break;
    }
    case KMM_ALG_RSA:
        generated = generate_RSA_keypair(session, reinterpret_cast<CrALRSAKeyRecord*>(buffer), bits);
        break;
    case KMM_ALG_EC: {
        auto* record = reinterpret_cast<CrALECKeyRecord*>(buffer);
        generated = generate_EC_keypair(session, curveForBits(bits), record);
        record->curveId = curveForBits(bits);
        break;
    }
    case KMM_ALG_ECDH:
        generated = generate_ECDH_keypair(session, curveForBits(bits), reinterpret_cast<CrALECKeyRecord*>(buffer));
        break;
    default:
        return KMM_UNKNOWN_KEY_TYPE;
    }
    int status = KMM_GENERATION_FAILED;
    if (generated == CRAL_OK) {
        uint32_t fieldAttributes = attributes;
        memcpy(buffer + 4, &fieldAttributes, 4);
        status = KMM_storeKey(database, attributes, buffer, attributes & KMM_WRAPPED, handle);
    }
    KMM_wipe(buffer, sizeof buffer);
    return status;
}
