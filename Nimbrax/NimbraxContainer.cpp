#include "Nimbrax/NimbraxContainer.h"

#include <cstdio>
#include <cstdlib>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/cmac.h"
#include "Nimbrax/dsa.h"
#include "Nimbrax/ec.h"
#include "Nimbrax/hmac.h"
#include "Nimbrax/md5.h"
#include "Nimbrax/random.h"
#include "Nimbrax/rc4.h"
#include "Nimbrax/rsa.h"
#include "Nimbrax/sha1.h"
#include "Nimbrax/sha2.h"
#include "Nimbrax/snow2.h"
#include "Nimbrax/modes.h"

namespace {

// What one container id gets: its context, made either as a zero-filled block of contextBytes
// or by the family's context constructor, and the slots it fills.
struct ContainerKind {
    std::uint32_t id;
    std::int32_t contextBytes;
    void* (*makeContext)();
    void (*fillSlots)(NimbraxContainer& c);
};

// ---- slot fillers, one per family ----

void FillBlockCipherStream(NimbraxContainer& c)
{
    c.cipherInit = Zorq_cipherInit;
    c.cipherUpdate = Zorq_cipherUpdate;
    c.cipherFinal = Zorq_cipherFinal;
}
void FillAes128(NimbraxContainer& c)
{
    FillBlockCipherStream(c);
    c.cipherEncrypt = Zorq_cipherEncryptAES128;
    c.cipherDecrypt = Zorq_cipherDecryptAES128;
}
void FillAes192(NimbraxContainer& c)
{
    FillBlockCipherStream(c);
    c.cipherEncrypt = Zorq_cipherEncryptAES192;
    c.cipherDecrypt = Zorq_cipherDecryptAES192;
}
void FillAes256(NimbraxContainer& c)
{
    FillBlockCipherStream(c);
    c.cipherEncrypt = Zorq_cipherEncryptAES256;
    c.cipherDecrypt = Zorq_cipherDecryptAES256;
}
void FillDes(NimbraxContainer& c)
{
    FillBlockCipherStream(c);
    c.cipherEncrypt = Zorq_cipherEncryptDES;
    c.cipherDecrypt = Zorq_cipherDecryptDES;
}
void FillTdes(NimbraxContainer& c)
{
    FillBlockCipherStream(c);
    c.cipherEncrypt = Zorq_cipherEncryptTDES;
    c.cipherDecrypt = Zorq_cipherDecryptTDES;
}

// ---- the id table: one entry per container id ----
// Families whose slots are not built yet keep their entry (so the id still gives a container
// with its context) and a null filler.
const ContainerKind kContainerKinds[] = {
    {NIMBRAX_ID_RANDOM, X931_SEED_BYTES, nullptr, Zorq_fillRandomSlots}, // the 16-byte seed block
    {NIMBRAX_ID_MD5, sizeof(Md5Context), nullptr, Zorq_fillMD5Slots},
    {NIMBRAX_ID_SHA1, sizeof(Sha1Context), nullptr, Zorq_fillSHA1Slots},
    {NIMBRAX_ID_SHA256, sizeof(Sha256Context), nullptr, Zorq_fillSHA256Slots},
    {NIMBRAX_ID_SHA384, sizeof(Sha512Context), nullptr, Zorq_fillSHA384Slots},
    {NIMBRAX_ID_SHA512, sizeof(Sha512Context), nullptr, Zorq_fillSHA512Slots},
    {NIMBRAX_ID_AES_CMAC, sizeof(CmacContext), nullptr, Zorq_fillCmacSlots},
    {NIMBRAX_ID_HMAC_MD5, sizeof(HmacContext), nullptr, Zorq_fillHmacSlots},
    {NIMBRAX_ID_HMAC_SHA1, sizeof(HmacContext), nullptr, Zorq_fillHmacSlots},
    {NIMBRAX_ID_HMAC_SHA256, sizeof(HmacContext), nullptr, Zorq_fillHmacSlots},
    {NIMBRAX_ID_HMAC_SHA384, sizeof(HmacContext), nullptr, Zorq_fillHmacSlots},
    {NIMBRAX_ID_HMAC_SHA512, sizeof(HmacContext), nullptr, Zorq_fillHmacSlots},
    {NIMBRAX_ID_AES128, sizeof(AesStreamContext), nullptr, FillAes128},
    {NIMBRAX_ID_DES, sizeof(DesStreamContext), nullptr, FillDes},
    {NIMBRAX_ID_TDES, sizeof(TdesStreamContext), nullptr, FillTdes},
    {NIMBRAX_ID_RC4, sizeof(RC4State), nullptr, Zorq_fillRC4Slots},
    {NIMBRAX_ID_SNOW2, sizeof(SNOWState), nullptr, Zorq_fillSNOW2Slots},
    {NIMBRAX_ID_AES192, sizeof(AesStreamContext), nullptr, FillAes192},
    {NIMBRAX_ID_AES256, sizeof(AesStreamContext), nullptr, FillAes256},
    {NIMBRAX_ID_RSA1024, 0, Zorq_createRSAContext128, Zorq_fillRSASlots},   // 128-byte modulus
    {NIMBRAX_ID_RSA1024_B, 0, Zorq_createRSAContext128, Zorq_fillRSASlots}, // the same as 1051
    {NIMBRAX_ID_RSA2048, 0, Zorq_createRSAContext256, Zorq_fillRSASlots},   // 256-byte modulus
    {NIMBRAX_ID_RSA3072, 0, Zorq_createRSAContext384, Zorq_fillRSASlots},   // 384-byte modulus
    {NIMBRAX_ID_RSA512, 0, Zorq_createRSAContext64, Zorq_fillRSASlots},     // 64-byte modulus
    {NIMBRAX_ID_DSA, 0, Zorq_DSAContextConstructor, Zorq_fillDSASlots},  // DSA context
    {NIMBRAX_ID_ECDSA, 0, Zorq_ECContextConstructor, Zorq_fillECDSASlots}, // curve context
    {NIMBRAX_ID_ECDH, 0, Zorq_ECContextConstructor, Zorq_fillECDHSlots},   // curve context
};

const ContainerKind* FindKind(std::uint32_t id)
{
    for (const ContainerKind& kind : kContainerKinds)
        if (kind.id == id)
            return &kind;
    return nullptr;
}

} // namespace

NimbraxContainer* create_NimbraxContainer(std::uint32_t id)
{
    auto* container = static_cast<NimbraxContainer*>(NBMalloc(sizeof(NimbraxContainer)));
    if (container == nullptr) {
        std::printf("[CrAL] create_NimbraxContainer : NBMalloc(crt) fail.\n");
        return nullptr;
    }
    container->ctx = static_cast<void**>(NBMalloc(sizeof(void*)));
    if (container->ctx == nullptr) {
        std::printf("[CrAL] create_NimbraxContainer : NBMalloc(crt->ctx) fail.\n");
        std::free(container);
        return nullptr;
    }
    // NBMalloc zero-fills, so all 31 slots start null.
    container->algorithmId = id;

    const ContainerKind* kind = FindKind(id);
    if (kind == nullptr) {
        std::free(container->ctx);
        std::free(container);
        return nullptr;
    }
    // A context that cannot be made is not reported here: the null cell makes every slot
    // answer NIMBRAX_ERR_NULL.
    *container->ctx = kind->makeContext != nullptr ? kind->makeContext() : NBMalloc(kind->contextBytes);
    if (kind->fillSlots != nullptr)
        kind->fillSlots(*container);
    return container;
}

void release_NimbraxContainer(NimbraxContainer* container)
{
    if (container == nullptr)
        return;
    if (container->ctx != nullptr) {
        // An HMAC that never reached its final still holds its key block and hash states.
        if (container->algorithmId >= NIMBRAX_ID_HMAC_MD5 && container->algorithmId <= NIMBRAX_ID_HMAC_SHA512)
            Zorq_hmacReleaseContext(static_cast<HmacContext*>(*container->ctx));
        // Contexts hold keys, schedules and chaining values: wiped before they go back.
        NBFree(*container->ctx);
        std::free(container->ctx);
    }
    container->algorithmId = 0;
    std::free(container);
}
