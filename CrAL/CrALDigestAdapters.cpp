// The MD5 and SHA-1 adapters over the algorithm library's hash containers.

#include <stdio.h>

#include "CrAL/CrALAdapters.h"
#include "CrAL/CrALSession.h"
#include "Nimbrax/NimbraxContainer.h"

namespace {

struct Digest {
    uint32_t containerId;
    uint32_t digestBytes;
    const char* initFailed;
    const char* updateFailed;
    const char* finalFailed;
};

const Digest kMd5 = {
    NIMBRAX_ID_MD5,
    16,
    "NIMBRAX MD5 Init fail!! check error code[%d]\n",
    "NIMBRAX MD5 Update fail!! check error code[%d]\n",
    "NIMBRAX MD5 Final fail!! check error code[%d]\n",
};
const Digest kSha1 = {
    NIMBRAX_ID_SHA1,
    20,
    "NIMBRAX SHA1 Init fail!! check error code[%d]\n",
    "NIMBRAX SHA1 Update fail!! check error code[%d]\n",
    "NIMBRAX SHA1 Final fail!! check error code[%d]\n",
};

CrALResult DigestInit(const Digest& digest, OperationContext* context)
{
    if (context == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    CrALReleaseContainer(*context);
    context->container = create_NimbraxContainer(digest.containerId);
    if (context->container == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    const NimbraxStatus status = context->container->hashInit(context->container);
    if (status != NIMBRAX_OK) {
        printf(digest.initFailed, status);
        return CRAL_FUNCTION_FAILED;
    }
    return CRAL_OK;
}

CrALResult DigestUpdate(const Digest& digest, OperationContext* context, const uint8_t* data, uint32_t length)
{
    if (context == nullptr || context->container == nullptr || context->container->algorithmId != digest.containerId) {
        return CRAL_FUNCTION_FAILED;
    }
    const NimbraxStatus status = context->container->hashUpdate(context->container, data, length);
    if (status != NIMBRAX_OK) {
        printf(digest.updateFailed, status);
        return CRAL_FUNCTION_FAILED;
    }
    return CRAL_OK;
}

CrALResult DigestFinal(const Digest& digest, OperationContext* context, uint8_t* out, uint32_t* length)
{
    if (context == nullptr || context->container == nullptr || context->container->algorithmId != digest.containerId ||
        length == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    const NimbraxStatus status = context->container->hashFinal(context->container, out);
    *length = digest.digestBytes;
    if (status != NIMBRAX_OK) {
        printf(digest.finalFailed, status);
        return CRAL_FUNCTION_FAILED;
    }
    CrALReleaseContainer(*context);
    return CRAL_OK;
}

} // namespace

CrALResult md5_init(OperationContext* context) { return DigestInit(kMd5, context); }
CrALResult md5_update(OperationContext* context, const uint8_t* data, uint32_t length)
{
    return DigestUpdate(kMd5, context, data, length);
}
CrALResult md5_final(OperationContext* context, uint8_t* digest, uint32_t* length)
{
    return DigestFinal(kMd5, context, digest, length);
}

CrALResult sha1_init(OperationContext* context) { return DigestInit(kSha1, context); }
CrALResult sha1_update(OperationContext* context, const uint8_t* data, uint32_t length)
{
    return DigestUpdate(kSha1, context, data, length);
}
CrALResult sha1_final(OperationContext* context, uint8_t* digest, uint32_t* length)
{
    return DigestFinal(kSha1, context, digest, length);
}
