#include "Nimbrax/hmac.h"

#include <cstdlib>
#include <cstring>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxContainer.h"

namespace {

// One hash as HMAC sees it: the core over an untyped context, and where its state pointer
// lives in the record.
struct HashKind {
    std::uint32_t id;
    std::uint32_t blockLength;
    std::uint32_t digestLength;
    std::int32_t contextBytes;
    NimbraxStatus (*init)(void*);
    NimbraxStatus (*update)(void*, const std::uint8_t*, std::uint32_t);
    NimbraxStatus (*final)(void*, std::uint8_t*);
    void** (*slot)(HmacContext*);
};

template <typename Context, NimbraxStatus (*Fn)(Context*)>
NimbraxStatus InitOf(void* c) { return Fn(static_cast<Context*>(c)); }
template <typename Context, NimbraxStatus (*Fn)(Context*, const std::uint8_t*, std::uint32_t)>
NimbraxStatus UpdateOf(void* c, const std::uint8_t* d, std::uint32_t n) { return Fn(static_cast<Context*>(c), d, n); }
template <typename Context, NimbraxStatus (*Fn)(Context*, std::uint8_t*)>
NimbraxStatus FinalOf(void* c, std::uint8_t* out) { return Fn(static_cast<Context*>(c), out); }

void** Md5Slot(HmacContext* h) { return reinterpret_cast<void**>(&h->md5); }
void** Sha1Slot(HmacContext* h) { return reinterpret_cast<void**>(&h->sha1); }
void** Sha256Slot(HmacContext* h) { return reinterpret_cast<void**>(&h->sha256); }
void** Sha384Slot(HmacContext* h) { return reinterpret_cast<void**>(&h->sha384); }
void** Sha512Slot(HmacContext* h) { return reinterpret_cast<void**>(&h->sha512); }

const HashKind kKinds[] = {
    {NIMBRAX_ID_HMAC_MD5, 64, 16, sizeof(Md5Context), InitOf<Md5Context, Zorq_MD5Init>,
     UpdateOf<Md5Context, Zorq_MD5Update>, FinalOf<Md5Context, Zorq_MD5Final>, Md5Slot},
    {NIMBRAX_ID_HMAC_SHA1, 64, 20, sizeof(Sha1Context), InitOf<Sha1Context, Zorq_SHA1Init>,
     UpdateOf<Sha1Context, Zorq_SHA1Update>, FinalOf<Sha1Context, Zorq_SHA1Final>, Sha1Slot},
    {NIMBRAX_ID_HMAC_SHA256, 64, 32, sizeof(Sha256Context), InitOf<Sha256Context, Zorq_SHA256Init>,
     UpdateOf<Sha256Context, Zorq_SHA256Update>, FinalOf<Sha256Context, Zorq_SHA256Final>, Sha256Slot},
    {NIMBRAX_ID_HMAC_SHA384, 128, 48, sizeof(Sha512Context), InitOf<Sha512Context, Zorq_SHA384Init>,
     UpdateOf<Sha512Context, Zorq_SHA384Update>, FinalOf<Sha512Context, Zorq_SHA384Final>, Sha384Slot},
    {NIMBRAX_ID_HMAC_SHA512, 128, 64, sizeof(Sha512Context), InitOf<Sha512Context, Zorq_SHA512Init>,
     UpdateOf<Sha512Context, Zorq_SHA512Update>, FinalOf<Sha512Context, Zorq_SHA512Final>, Sha512Slot},
};

const HashKind* KindOf(std::uint32_t id)
{
    for (const HashKind& kind : kKinds)
        if (kind.id == id)
            return &kind;
    return nullptr;
}

HmacContext* ContextOf(NimbraxContainer* container)
{
    return static_cast<HmacContext*>(NimbraxContext(container));
}

// The largest hash state, so that the outer hash can run on the stack for every kind.
union AnyHashContext {
    Md5Context md5;
    Sha1Context sha1;
    Sha256Context sha256;
    Sha512Context sha512;
};

} // namespace

void Zorq_hmacReleaseContext(HmacContext* context)
{
    if (context == nullptr)
        return;
    NBFree(context->keyBlock);
    context->keyBlock = nullptr;
    NBFree(context->md5);
    context->md5 = nullptr;
    NBFree(context->sha1);
    context->sha1 = nullptr;
    NBFree(context->sha256);
    context->sha256 = nullptr;
    NBFree(context->sha384);
    context->sha384 = nullptr;
    NBFree(context->sha512);
    context->sha512 = nullptr;
}

NimbraxStatus Zorq_hmacInit(NimbraxContainer* container, const std::uint8_t* key, std::uint32_t keyLength)
{
    HmacContext* context = ContextOf(container);
    if (context == nullptr || key == nullptr)
        return NIMBRAX_ERR_NULL;
    const HashKind* kind = KindOf(container->algorithmId);
    if (kind == nullptr)
        return NIMBRAX_ERR_INVALID;
    // A second init starts over: what the first one allocated goes back first.
    Zorq_hmacReleaseContext(context);
    context->algorithmId = container->algorithmId;
    context->blockLength = kind->blockLength;

    const std::int32_t block = static_cast<std::int32_t>(kind->blockLength);
    std::uint8_t* innerPad = static_cast<std::uint8_t*>(NBMalloc(block));
    context->keyBlock = static_cast<std::uint8_t*>(NBMalloc(block));
    if (innerPad == nullptr || context->keyBlock == nullptr) {
        std::free(innerPad);
        std::free(context->keyBlock);
        context->keyBlock = nullptr;
        return NIMBRAX_ERR_MEMORY;
    }

    // K0: the key itself when it is exactly one block, its digest when longer, and zeros behind.
    if (keyLength > kind->blockLength) {
        AnyHashContext hash;
        kind->init(&hash);
        kind->update(&hash, key, keyLength);
        kind->final(&hash, context->keyBlock);
        NBWipe(&hash, sizeof(hash));
    } else if (keyLength != 0) {
        std::memcpy(context->keyBlock, key, keyLength);
    }
    for (std::uint32_t i = 0; i < kind->blockLength; ++i)
        innerPad[i] = context->keyBlock[i] ^ 0x36;

    void* inner = NBMalloc(kind->contextBytes);
    if (inner == nullptr) {
        NBFree(innerPad);
        NBFree(context->keyBlock);
        context->keyBlock = nullptr;
        return NIMBRAX_ERR_MEMORY;
    }
    *kind->slot(context) = inner;
    kind->init(inner);
    kind->update(inner, innerPad, kind->blockLength);
    NBFree(innerPad);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_hmacUpdate(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t length)
{
    if (length == 0)
        return NIMBRAX_OK;
    HmacContext* context = ContextOf(container);
    // No key block means no MAC in progress: never initialised, or finished already.
    if (context == nullptr || data == nullptr || context->keyBlock == nullptr)
        return NIMBRAX_ERR_NULL;
    const HashKind* kind = KindOf(context->algorithmId);
    if (kind == nullptr)
        return NIMBRAX_ERR_INVALID;
    void* inner = *kind->slot(context);
    if (inner == nullptr)
        return NIMBRAX_ERR_NULL;
    return kind->update(inner, data, length);
}

NimbraxStatus Zorq_hmacFinal(NimbraxContainer* container, std::uint8_t* mac, std::uint32_t* macLength)
{
    HmacContext* context = ContextOf(container);
    if (context == nullptr || mac == nullptr || context->keyBlock == nullptr)
        return NIMBRAX_ERR_NULL;
    const HashKind* kind = KindOf(context->algorithmId);
    if (kind == nullptr) {
        NBFree(context->keyBlock);
        context->keyBlock = nullptr;
        return NIMBRAX_ERR_INVALID;
    }
    void* inner = *kind->slot(context);
    if (inner == nullptr)
        return NIMBRAX_ERR_NULL;

    // K0 becomes the outer pad in place.
    for (std::uint32_t i = 0; i < kind->blockLength; ++i)
        context->keyBlock[i] ^= 0x5C;
    std::uint8_t innerDigest[SHA512_DIGEST_LENGTH_BYTES];
    kind->final(inner, innerDigest);
    NBFree(inner);
    *kind->slot(context) = nullptr;

    AnyHashContext outer;
    kind->init(&outer);
    kind->update(&outer, context->keyBlock, kind->blockLength);
    kind->update(&outer, innerDigest, kind->digestLength);
    kind->final(&outer, mac);
    NBWipe(&outer, sizeof(outer));
    NBWipe(innerDigest, sizeof(innerDigest));
    if (macLength != nullptr)
        *macLength = kind->digestLength;
    NBFree(context->keyBlock);
    context->keyBlock = nullptr;
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_hmacCompute(NimbraxContainer* container, const std::uint8_t* key, std::uint32_t keyLength,
                               const std::uint8_t* data, std::uint32_t length, std::uint8_t* mac,
                               std::uint32_t* macLength)
{
    if (ContextOf(container) == nullptr || key == nullptr || mac == nullptr)
        return NIMBRAX_ERR_NULL;
    NimbraxStatus status = Zorq_hmacInit(container, key, keyLength);
    if (status != NIMBRAX_OK)
        return status;
    status = Zorq_hmacUpdate(container, data, length);
    if (status != NIMBRAX_OK) {
        Zorq_hmacReleaseContext(ContextOf(container));
        return status;
    }
    return Zorq_hmacFinal(container, mac, macLength);
}

void Zorq_fillHmacSlots(NimbraxContainer& container)
{
    container.macInit = Zorq_hmacInit;
    container.macUpdate = Zorq_hmacUpdate;
    container.macFinal = Zorq_hmacFinal;
    container.macCompute = Zorq_hmacCompute;
}
