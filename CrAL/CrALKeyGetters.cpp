#include "CrAL/CrALKeyGetters.h"

#include "CrAL/CrALGlobal.h"
#include "CrAL/CrALMapping.h"
#include "CrAL/CrALSession.h"
#include "CrAL/KeyManager.h"

CrALResult CrALGetSymmetricKeyBytes(uint32_t session, uint32_t key, uint8_t* bytes, uint32_t* length)
{
    if (!CrALGlobal().initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    CrALSessionRecord* record = CrALFindSession(session);
    if (record == nullptr) {
        return CRAL_SESSION_HANDLE_INVALID;
    }
    const CrALResult read =
        KMM_getSymmetricKeyBytes(session, CrALAlgorithmOf(record->mappings.symmetric), key, bytes, length);
    return read == CRAL_OK ? CRAL_OK : CRAL_KMM_INVALID;
}

CrALResult CrALGetRSAKeyPart(uint32_t session, CrALRSAKeyRecord* record, uint32_t key, uint32_t part)
{
    return KMM_getRSAKeyPart(session, record, key, part);
}

CrALResult CrALGetECDHKeyPart(uint32_t session, CrALECKeyRecord* record, uint32_t key, uint32_t part)
{
    return KMM_getECDHKeyPart(session, record, key, part);
}

CrALResult CrALGetECKeyPart(uint32_t session, CrALECKeyRecord* record, uint32_t key, uint32_t part)
{
    return KMM_getECKeyPart(session, record, key, part);
}
