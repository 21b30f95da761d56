// The RSA cipher, RSA signature and ECDSA adapters over the algorithm library's containers.

#include <stdio.h>
#include <string.h>

#include "CrAL/CrALAdapters.h"
#include "CrAL/CrALCurves.h"
#include "CrAL/CrALMapping.h"
#include "CrAL/CrALSession.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/rsa.h"

namespace {

constexpr uint32_t kKeyLengthId512 = 256;
constexpr uint32_t kKeyLengthId1024 = 272;
constexpr uint32_t kKeyLengthId2048 = 288;

bool IsRsaContainer(const NimbraxContainer* container)
{
    return container != nullptr &&
           (container->algorithmId == NIMBRAX_ID_RSA1024_B || container->algorithmId == NIMBRAX_ID_RSA2048 ||
            container->algorithmId == NIMBRAX_ID_RSA512);
}

bool IsEcdsaContainer(const NimbraxContainer* container)
{
    return container != nullptr && container->algorithmId == NIMBRAX_ID_ECDSA;
}

// The running RSA container of the context, or null.
NimbraxContainer* RsaContainer(OperationContext* context)
{
    return context != nullptr && IsRsaContainer(context->container) ? context->container : nullptr;
}

NimbraxContainer* EcdsaContainer(OperationContext* context)
{
    return context != nullptr && IsEcdsaContainer(context->container) ? context->container : nullptr;
}

CrALResult CreateContainer(OperationContext* context, uint32_t id)
{
    if (context == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    CrALReleaseContainer(*context);
    context->container = id == 0 ? nullptr : create_NimbraxContainer(id);
    return context->container == nullptr ? CRAL_FUNCTION_FAILED : CRAL_OK;
}

CrALResult RsaInit(uint32_t keyLengthId, OperationContext* context)
{
    uint32_t id = 0;
    switch (keyLengthId) {
    case kKeyLengthId1024: id = NIMBRAX_ID_RSA1024_B; break;
    case kKeyLengthId2048: id = NIMBRAX_ID_RSA2048; break;
    case kKeyLengthId512: id = NIMBRAX_ID_RSA512; break;
    default: break;
    }
    return CreateContainer(context, id);
}

CrALResult ReleaseFinal(OperationContext* context)
{
    if (context != nullptr) {
        CrALReleaseContainer(*context);
    }
    return CRAL_OK;
}

// Verifies a signature with the key the container holds; a failed call or a signature that does
// not verify prints the algorithm's failure line with the code that says why.
CrALResult VerifyWithKeySet(NimbraxContainer* container, const uint8_t* data, uint32_t length,
                            const uint8_t* signature, uint32_t signatureLength, const char* algorithm)
{
    NimbraxStatus outcome = NIMBRAX_OK;
    const NimbraxStatus status = container->verify(container, data, length, signature, signatureLength, &outcome);
    if (status != NIMBRAX_OK || outcome != NIMBRAX_OK) {
        printf("NIMBRAX %s Verify fail!! check error code[%d]\n", algorithm, status != NIMBRAX_OK ? status : outcome);
        return CRAL_FUNCTION_FAILED;
    }
    return CRAL_OK;
}

uint32_t ModulusBytes(const NimbraxContainer* container)
{
    const auto* key = static_cast<const NimbraxRSAKey*>(NimbraxContext(container));
    return key == nullptr ? 0 : key->modulusBytes;
}

// Moves a number of `length` bytes at out to the end of k bytes, zeros before it.
void LeftPad(uint8_t* out, uint32_t length, uint32_t k)
{
    if (length < k) {
        memmove(out + (k - length), out, length);
        memset(out, 0, k - length);
    }
}

bool ValueFits(const CrALRSAKeyValue& value) { return value.length <= CRAL_RSA_VALUE_BYTES; }
bool ValueFits(const CrALECKeyValue& value) { return value.length <= CRAL_EC_VALUE_BYTES; }

} // namespace

// ---- RSA ----

CrALResult rsa_cipher_init(uint32_t keyLengthId, OperationContext* context) { return RsaInit(keyLengthId, context); }
CrALResult rsa_sign_init(uint32_t keyLengthId, OperationContext* context) { return RsaInit(keyLengthId, context); }
CrALResult rsa_verify_init(uint32_t keyLengthId, OperationContext* context) { return RsaInit(keyLengthId, context); }

CrALResult rsa_cipher_update(EngineParams* params, OperationContext* context, const uint8_t* input,
                             uint32_t inLength, uint8_t* output, uint32_t* outLength, uint32_t direction,
                             uint32_t keyPart, const CrALRSAKeyRecord* key)
{
    NimbraxContainer* container = RsaContainer(context);
    if (container == nullptr || params == nullptr || key == nullptr || outLength == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    uint32_t encoding = 0;
    switch (params->asymmetricPadding) {
    case CRAL_PADDING_RSA_OAEP: encoding = NIMBRAX_RSA_EME_OAEP; break;
    case CRAL_PADDING_RSA_RAW: encoding = NIMBRAX_RSA_RAW; break;
    default: return CRAL_PADDING_INVALID;
    }
    if (direction != CRAL_DIRECTION_ENCRYPT && direction != CRAL_DIRECTION_DECRYPT) {
        return CRAL_OK;
    }
    const CrALRSAKeyValue& n = key->values[CRAL_RSA_MODULUS];
    const CrALRSAKeyValue& e = key->values[CRAL_RSA_PUBLIC_EXPONENT];
    const CrALRSAKeyValue& d = key->values[CRAL_RSA_PRIVATE_EXPONENT];
    if (!ValueFits(n) || !ValueFits(e) || !ValueFits(d)) {
        return CRAL_FUNCTION_FAILED;
    }
    const bool encrypt = direction == CRAL_DIRECTION_ENCRYPT;
    NimbraxStatus status = keyPart == 1
                               ? container->RSA_setKey(container, encoding, n.bytes, n.length, e.bytes, e.length,
                                                       nullptr, 0)
                               : container->RSA_setKey(container, encoding, n.bytes, n.length, nullptr, 0, d.bytes,
                                                       d.length);
    if (status != NIMBRAX_OK) {
        printf(encrypt ? "NIMBRAX Encrypt RSA Key Set fail!! check error code[%d]\n"
                       : "NIMBRAX Decrypt RSA Key Set fail!! check error code[%d]\n",
               status);
        return CRAL_FUNCTION_FAILED;
    }
    uint32_t produced = 0;
    if (encrypt) {
        status = container->pkEncrypt(container, input, inLength, output, &produced);
        if (status != NIMBRAX_OK) {
            printf("NIMBRAX RSA Encrypt fail!! check error code\n");
            return CRAL_FUNCTION_FAILED;
        }
        // A ciphertext is always k bytes, whatever its value.
        const uint32_t k = ModulusBytes(container);
        LeftPad(output, produced, k);
        produced = produced < k ? k : produced;
    } else {
        status = container->pkDecrypt(container, input, inLength, output, &produced);
        if (status != NIMBRAX_OK) {
            printf("NIMBRAX RSA Decrypt fail!! check error code[%d]\n", status);
            return CRAL_FUNCTION_FAILED;
        }
    }
    *outLength = produced;
    return CRAL_OK;
}

CrALResult rsa_cipher_final(OperationContext* context) { return ReleaseFinal(context); }

CrALResult rsa_sign_update(OperationContext* context, const uint8_t* data, uint32_t length, uint8_t* signature,
                           uint32_t* signatureLength, const CrALRSAKeyRecord* key)
{
    NimbraxContainer* container = RsaContainer(context);
    if (container == nullptr || key == nullptr || signatureLength == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    const CrALRSAKeyValue& n = key->values[CRAL_RSA_MODULUS];
    const CrALRSAKeyValue& e = key->values[CRAL_RSA_PUBLIC_EXPONENT];
    const CrALRSAKeyValue& d = key->values[CRAL_RSA_PRIVATE_EXPONENT];
    if (!ValueFits(n) || !ValueFits(e) || !ValueFits(d)) {
        return CRAL_FUNCTION_FAILED;
    }
    NimbraxStatus status = container->RSA_setKey(container, NIMBRAX_RSA_EMSA_PSS, n.bytes, n.length, e.bytes,
                                                 e.length, d.bytes, d.length);
    if (status != NIMBRAX_OK) {
        printf("NIMBRAX Sign RSA Key Set fail!! check error code[%d]\n", status);
        return CRAL_FUNCTION_FAILED;
    }
    uint32_t produced = 0;
    status = container->sign(container, data, length, signature, &produced);
    *signatureLength = produced;
    if (status != NIMBRAX_OK) {
        printf("NIMBRAX RSA Sign fail!! check error code[%d]\n", status);
        return CRAL_FUNCTION_FAILED;
    }
    const uint32_t k = ModulusBytes(container);
    LeftPad(signature, produced, k);
    *signatureLength = produced < k ? k : produced;
    return CRAL_OK;
}

CrALResult rsa_sign_final(OperationContext* context) { return ReleaseFinal(context); }

CrALResult rsa_verify_update(OperationContext* context, const uint8_t* data, uint32_t length,
                             const uint8_t* signature, uint32_t signatureLength, const CrALRSAKeyRecord* key)
{
    NimbraxContainer* container = RsaContainer(context);
    if (container == nullptr || key == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    const CrALRSAKeyValue& n = key->values[CRAL_RSA_MODULUS];
    const CrALRSAKeyValue& e = key->values[CRAL_RSA_PUBLIC_EXPONENT];
    if (!ValueFits(n) || !ValueFits(e)) {
        return CRAL_FUNCTION_FAILED;
    }
    NimbraxStatus status =
        container->RSA_setKey(container, NIMBRAX_RSA_EMSA_PSS, n.bytes, n.length, e.bytes, e.length, nullptr, 0);
    if (status != NIMBRAX_OK) {
        printf("NIMBRAX Verify RSA Key Set fail!! check error code[%d]\n", status);
        return CRAL_FUNCTION_FAILED;
    }
    return VerifyWithKeySet(container, data, length, signature, signatureLength, "RSA");
}

CrALResult rsa_verify_final(OperationContext* context) { return ReleaseFinal(context); }

// ---- ECDSA ----

bool CrALSetUpCurve(NimbraxContainer* container, uint32_t curveId)
{
    // Every curve set-up uses the sizes of secp160r1; the other table entry does not fit them.
    const CurveParams* curve = curveId == CRAL_CURVE_SECP160R1 ? CrALFindCurve(curveId) : nullptr;
    if (curve == nullptr || container == nullptr) {
        return false;
    }
    const NimbraxStatus status =
        container->EC_setCurve(container, 160, curve->p.bytes, 20, curve->a.bytes, 20, curve->b.bytes, 20,
                               curve->gx.bytes, 20, curve->gy.bytes, 20, curve->n.bytes, 21);
    if (status != NIMBRAX_OK) {
        printf("Nimbrax EC_setCurve is failed.\n");
        return false;
    }
    return true;
}

CrALResult ecdsa_sign_init(OperationContext* context) { return CreateContainer(context, NIMBRAX_ID_ECDSA); }
CrALResult ecdsa_verify_init(OperationContext* context) { return CreateContainer(context, NIMBRAX_ID_ECDSA); }

CrALResult ecdsa_sign_update(OperationContext* context, const uint8_t* data, uint32_t length, uint8_t* signature,
                             uint32_t* signatureLength, const CrALECKeyRecord* key)
{
    NimbraxContainer* container = EcdsaContainer(context);
    if (container == nullptr || key == nullptr || signatureLength == nullptr || !ValueFits(key->d)) {
        return CRAL_FUNCTION_FAILED;
    }
    if (!CrALSetUpCurve(container, key->curveId)) {
        return CRAL_FUNCTION_FAILED;
    }
    NimbraxStatus status = container->EC_setKey(container, key->d.bytes, key->d.length, nullptr, 0, nullptr, 0);
    if (status != NIMBRAX_OK) {
        printf("NIMBRAX Sign ECDSA Key Set fail!! check error code[%d]\n", status);
        return CRAL_FUNCTION_FAILED;
    }
    uint32_t produced = 0;
    status = container->sign(container, data, length, signature, &produced);
    if (status != NIMBRAX_OK) {
        printf("NIMBRAX ECDSA Sign fail!! check error code[%d]\n", status);
        return CRAL_FUNCTION_FAILED;
    }
    *signatureLength = produced;
    return CRAL_OK;
}

CrALResult ecdsa_sign_final(OperationContext* context) { return ReleaseFinal(context); }

CrALResult ecdsa_verify_update(OperationContext* context, const uint8_t* data, uint32_t length,
                               const uint8_t* signature, uint32_t signatureLength, const CrALECKeyRecord* key)
{
    NimbraxContainer* container = EcdsaContainer(context);
    if (container == nullptr || key == nullptr || !ValueFits(key->x) || !ValueFits(key->y)) {
        return CRAL_FUNCTION_FAILED;
    }
    if (!CrALSetUpCurve(container, key->curveId)) {
        return CRAL_FUNCTION_FAILED;
    }
    NimbraxStatus status =
        container->EC_setKey(container, nullptr, 0, key->x.bytes, key->x.length, key->y.bytes, key->y.length);
    if (status != NIMBRAX_OK) {
        printf("NIMBRAX Verify ECDSA Key Set fail!! check error code[%d]\n", status);
        return CRAL_FUNCTION_FAILED;
    }
    return VerifyWithKeySet(container, data, length, signature, signatureLength, "ECDSA");
}

CrALResult ecdsa_verify_final(OperationContext* context) { return ReleaseFinal(context); }
