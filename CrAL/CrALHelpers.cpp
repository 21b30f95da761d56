#include "CrAL/CrALHelpers.h"

#include <stdio.h>
#include <string.h>

#include "CrAL/CrALGlobal.h"
#include "CrAL/CrALMapping.h"
#include "CrAL/CrALSession.h"
#include "Nimbrax/random.h"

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

// The building of EC and ECDH pairs over the curve table; not available yet.
CrALResult BuildEcPair()
{
    printf("Nimbrax_gen_EC_keypair is failed.\n");
    return CRAL_FUNCTION_FAILED;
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
    (void)record;
    // The pair is not generated yet: nothing is written.
    return CRAL_FUNCTION_FAILED;
}

CrALResult generate_EC_keypair(uint32_t session, uint32_t curveId, CrALECKeyRecord* record)
{
    const CrALResult checked = CheckEcArguments(session, curveId, record, false);
    return checked != CRAL_OK ? checked : BuildEcPair();
}

CrALResult generate_ECDH_keypair(uint32_t session, uint32_t curveId, CrALECKeyRecord* record)
{
    const CrALResult checked = CheckEcArguments(session, curveId, record, true);
    return checked != CRAL_OK ? checked : BuildEcPair();
}

uint8_t* CrALTesting::RandomGeneratorState()
{
    return g_generatorState;
}
