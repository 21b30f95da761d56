#include "Nimbrax/NimbraxContainer.h"

#include <cstdio>
#include <cstdlib>

#include "Nimbrax/NBMalloc.h"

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

// ---- the id table: one entry per container id ----
// Families whose slots are not built yet keep their entry (so the id still gives a container
// with its context) and a null filler.
const ContainerKind kContainerKinds[] = {
    {NIMBRAX_ID_RANDOM, 16, nullptr, nullptr},       // the 16-byte seed block
    {NIMBRAX_ID_MD5, 88, nullptr, nullptr},          // Md5Context
    {NIMBRAX_ID_SHA1, 96, nullptr, nullptr},         // Sha1Context
    {NIMBRAX_ID_SHA256, 168, nullptr, nullptr},      // Sha256Context
    {NIMBRAX_ID_SHA384, 328, nullptr, nullptr},      // Sha512Context
    {NIMBRAX_ID_SHA512, 328, nullptr, nullptr},      // Sha512Context
    {NIMBRAX_ID_AES_CMAC, 244, nullptr, nullptr},    // CmacContext
    {NIMBRAX_ID_HMAC_MD5, 64, nullptr, nullptr},     // HmacContext
    {NIMBRAX_ID_HMAC_SHA1, 64, nullptr, nullptr},    // HmacContext
    {NIMBRAX_ID_HMAC_SHA256, 64, nullptr, nullptr},  // HmacContext
    {NIMBRAX_ID_HMAC_SHA384, 64, nullptr, nullptr},  // HmacContext
    {NIMBRAX_ID_HMAC_SHA512, 64, nullptr, nullptr},  // HmacContext
    {NIMBRAX_ID_AES128, 320, nullptr, nullptr},      // AES stream context
    {NIMBRAX_ID_DES, 160, nullptr, nullptr},         // DES stream context
    {NIMBRAX_ID_TDES, 416, nullptr, nullptr},        // triple-DES stream context
    {NIMBRAX_ID_RC4, 268, nullptr, nullptr},         // RC4 state
    {NIMBRAX_ID_SNOW2, 76, nullptr, nullptr},        // SNOW 2.0 state
    {NIMBRAX_ID_AES192, 320, nullptr, nullptr},      // AES stream context
    {NIMBRAX_ID_AES256, 320, nullptr, nullptr},      // AES stream context
    {NIMBRAX_ID_RSA1024, 0, nullptr, nullptr},       // RSA context, 128-byte modulus
    {NIMBRAX_ID_RSA1024_B, 0, nullptr, nullptr},     // the same as 1051
    {NIMBRAX_ID_RSA2048, 0, nullptr, nullptr},       // RSA context, 256-byte modulus
    {NIMBRAX_ID_RSA3072, 0, nullptr, nullptr},       // RSA context, 384-byte modulus
    {NIMBRAX_ID_RSA512, 0, nullptr, nullptr},        // RSA context, 64-byte modulus
    {NIMBRAX_ID_DSA, 0, nullptr, nullptr},           // DSA context
    {NIMBRAX_ID_ECDSA, 0, nullptr, nullptr},         // curve context
    {NIMBRAX_ID_ECDH, 0, nullptr, nullptr},          // curve context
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
        // Contexts hold keys, schedules and chaining values: wiped before they go back.
        NBFree(*container->ctx);
        std::free(container->ctx);
    }
    container->algorithmId = 0;
    std::free(container);
}
