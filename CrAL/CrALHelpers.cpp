#include "CrAL/CrALHelpers.h"

#include <stdio.h>
#include <string.h>

#include "CrAL/CrALAdapters.h"
#include "CrAL/CrALCurves.h"
#include "CrAL/CrALGlobal.h"
#include "CrAL/CrALMapping.h"
#include "CrAL/CrALSession.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/random.h"
#include "Nimbrax/rsa.h"

namespace {

// Shared by every session; 16 zero bytes when the process starts, moved on by every call.
uint8_t g_generatorState[X931_SEED_BYTES];

const char kSessionInvalid[] = "Session ID is invalid.\n";

CrALSessionRecord* SessionOrMessage(uint32_t session)
{
    CrALSessionRecord* record = CrALGlobal().initialized ? CrALFindSession(session) : nullptr;
    if (record == nullptr) {
        printf("%s", kSessionInvalid);
    }
    return record;
}

// Builds an EC (container 1062) or ECDH (1072) pair on a curve of the table into the record.
bool BuildPair(uint32_t curveId, CrALECKeyRecord* record, bool ecdh)
{
    if (CrALFindCurve(curveId) == nullptr) {
        return false;
    }
    NimbraxContainer* container = create_NimbraxContainer(ecdh ? NIMBRAX_ID_ECDH : NIMBRAX_ID_ECDSA);
    if (container == nullptr) {
        return false;
    }
    bool built = CrALSetUpCurve(container, curveId);
    if (built && !ecdh) {
        built = container->Nimbrax_gen_EC_keypair(container, record->d.bytes, &record->d.length, record->x.bytes,
                                                  &record->x.length, record->y.bytes,
                                                  &record->y.length) == NIMBRAX_OK;
    } else if (built) {
        uint8_t privateKey[20];
        uint8_t publicKey[40];
        built = container->DH_generateKeypair(container, privateKey, publicKey) == NIMBRAX_OK;
        if (built) {
            memcpy(record->d.bytes, privateKey, 20);
            memcpy(record->x.bytes, publicKey, 20);
            memcpy(record->y.bytes, publicKey + 20, 20);
            record->d.length = record->x.length = record->y.length = 20;
        }
        CrALWipe(privateKey, sizeof privateKey);
    }
    release_NimbraxContainer(container);
    return built;
}

CrALResult BuildEcPair(uint32_t curveId, CrALECKeyRecord* record, bool ecdh)
{
    if (!BuildPair(curveId, record, ecdh)) {
        printf("Nimbrax_gen_EC_keypair is failed.\n");
        return CRAL_FUNCTION_FAILED;
    }
    return CRAL_OK;
}

CrALResult CheckEcArguments(uint32_t session, uint32_t curveId, const CrALECKeyRecord* record, bool ecdh)
{
    if (curveId == 0) {
        printf("EC_ID is invalid.\n");
        return CRAL_INVALID_PARAMETER;
    }
    if (record == nullptr) {
        printf("Key buffer to store is NULL.\n");
        return CRAL_INVALID_PARAMETER;
    }
    CrALSessionRecord* found = SessionOrMessage(session);
    if (found == nullptr) {
        return CRAL_INVALID_PARAMETER;
    }
    if (CrALEngineOf(found->mappings.sign) != CRAL_ENGINE_LIBRARY) {
        printf(ecdh ? "This engine is not supported in generate_ECDH_keypair function.\n"
                    : "This engine is not supported in generate_EC_keypair function.\n");
        return CRAL_INVALID_PARAMETER;
    }
    if (ecdh && curveId != 709) {
        printf("Nimbrax can't support this EC ID");
        return CRAL_INVALID_PARAMETER;
    }
    return CRAL_OK;
}

} // namespace

CrALResult generate_random(uint32_t session, uint32_t bits, uint8_t* output)
{
    CrALSessionRecord* record = SessionOrMessage(session);
    if (record == nullptr) {
        return CRAL_INVALID_PARAMETER;
    }
    const uint32_t engine = CrALEngineOf(record->mappings.symmetric);
    if (engine != CRAL_ENGINE_LIBRARY && engine != CRAL_ENGINE_ARIA) {
        return CRAL_ENGINE_INVALID;
    }
    if (bits == 0) {
        return CRAL_OK;
    }
    if (output == nullptr) {
        return CRAL_INVALID_PARAMETER;
    }
    if (Zorq_generateX931Random(g_generatorState, bits, output) != NIMBRAX_OK) {
        return CRAL_FUNCTION_FAILED;
    }
    return CRAL_OK;
}

CrALResult generate_RSA_keypair(uint32_t session, CrALRSAKeyRecord* record, uint32_t modulusBits)
{
    CrALSessionRecord* found = SessionOrMessage(session);
    if (found == nullptr) {
        return CRAL_INVALID_PARAMETER;
    }
    const uint32_t word = found->mappings.asymmetric;
    if (CrALEngineOf(word) != CRAL_ENGINE_LIBRARY) {
        return CRAL_ENGINE_INVALID;
    }
    const uint32_t padding = CrALPaddingOf(word);
    if (padding != CRAL_PADDING_RSA_OAEP && padding != CRAL_PADDING_RSA_RAW) {
        return CRAL_PADDING_INVALID;
    }
    if (modulusBits != 1024 && modulusBits != 2048) {
        return CRAL_ENGINE_INVALID;
    }
    if (record == nullptr) {
        return CRAL_INVALID_PARAMETER;
    }
    NimbraxContainer* container = create_NimbraxContainer(modulusBits == 1024 ? NIMBRAX_ID_RSA1024_B
                                                                              : NIMBRAX_ID_RSA2048);
    if (container == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    CrALRSAKeyValue& n = record->values[CRAL_RSA_MODULUS];
    CrALRSAKeyValue& e = record->values[CRAL_RSA_PUBLIC_EXPONENT];
    CrALRSAKeyValue& d = record->values[CRAL_RSA_PRIVATE_EXPONENT];
    const NimbraxStatus status = container->RSA_generateKeypair(container, NIMBRAX_RSA_EME_OAEP, n.bytes, &n.length,
                                                                e.bytes, &e.length, d.bytes, &d.length);
    release_NimbraxContainer(container);
    return status == NIMBRAX_OK ? CRAL_OK : CRAL_FUNCTION_FAILED;
}

CrALResult generate_EC_keypair(uint32_t session, uint32_t curveId, CrALECKeyRecord* record)
{
    const CrALResult checked = CheckEcArguments(session, curveId, record, false);
    return checked != CRAL_OK ? checked : BuildEcPair(curveId, record, false);
}

CrALResult generate_ECDH_keypair(uint32_t session, uint32_t curveId, CrALECKeyRecord* record)
{
    const CrALResult checked = CheckEcArguments(session, curveId, record, true);
    return checked != CRAL_OK ? checked : BuildEcPair(curveId, record, true);
}

CrALResult generate_ECDH_secret(uint32_t engine, NimbraxContainer* container, const uint8_t* peerPublic,
                                const uint8_t* ownPrivate, uint8_t* output, uint32_t outputSize)
{
    if (container == nullptr || peerPublic == nullptr) {
        printf("Input key is NULL.\n");
        return CRAL_INVALID_PARAMETER;
    }
    if (output == nullptr) {
        printf("Out buffer to store authentication key is NULL.\n");
        return CRAL_INVALID_PARAMETER;
    }
    if (engine != CRAL_ENGINE_LIBRARY) {
        printf("This engine is not supported.\n");
        return CRAL_INVALID_PARAMETER;
    }
    if (outputSize < 20) {
        printf("Out buffer size must be bigger than 20(bytes) or same in Nimbrax.\n");
        return CRAL_INVALID_PARAMETER;
    }
    if (ownPrivate == nullptr) {
        printf("Generated random number is NULL.\n");
        return CRAL_INVALID_PARAMETER;
    }
    if (container->Zorq_generateDHKey == nullptr ||
        container->Zorq_generateDHKey(container, ownPrivate, peerPublic, output) != NIMBRAX_OK) {
        printf("Zorq_generateDHKey is failed.\n");
        return CRAL_FUNCTION_FAILED;
    }
    return CRAL_OK;
}

uint8_t* CrALTesting::RandomGeneratorState()
{
    return g_generatorState;
}
