#include "Nimbrax/cmac.h"

#include <cstring>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/aes.h"

namespace {

constexpr int kRounds = 10;

CmacContext* ContextOf(NimbraxContainer* container)
{
    return static_cast<CmacContext*>(NimbraxContext(container));
}

// One CBC encryption step: state = AES(K, state XOR block).
void ChainBlock(CmacContext* context, const std::uint8_t* block)
{
    for (int i = 0; i < 16; ++i)
        context->state[i] ^= block[i];
    Zorq_encryptAESBlock(context->roundKeys, kRounds, context->state, context->state);
}

// out = in shifted left by one bit as a big-endian 128-bit number, XOR Rb when the top bit fell off.
void Double(const std::uint8_t* in, std::uint8_t* out)
{
    const std::uint8_t carry = in[0] >> 7;
    for (int i = 0; i < 15; ++i)
        out[i] = static_cast<std::uint8_t>(in[i] << 1 | in[i + 1] >> 7);
    out[15] = static_cast<std::uint8_t>(in[15] << 1);
    if (carry)
        out[15] ^= 0x87;
}

} // namespace

NimbraxStatus Zorq_cmacInit(NimbraxContainer* container, const std::uint8_t* key, std::uint32_t keyLength)
{
    CmacContext* context = ContextOf(container);
    if (context == nullptr || key == nullptr)
        return NIMBRAX_ERR_NULL;
    if (keyLength != CMAC_KEY_LENGTH_BYTES)
        return NIMBRAX_ERR_INVALID;
    std::memset(context->state, 0, sizeof(context->state));
    std::memset(context->block, 0, sizeof(context->block));
    context->pending = 0;
    Zorq_setAESEncryptKey(context->roundKeys, key, 128);
    std::uint8_t L[16] = {};
    Zorq_encryptAESBlock(context->roundKeys, kRounds, L, L);
    Double(L, context->k1);
    Double(context->k1, context->k2);
    NBWipe(L, sizeof(L));
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_cmacUpdate(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t length)
{
    if (length == 0)
        return NIMBRAX_OK;
    CmacContext* context = ContextOf(container);
    if (context == nullptr || data == nullptr)
        return NIMBRAX_ERR_NULL;
    if (static_cast<std::uint64_t>(context->pending) + length <= 16) {
        std::memcpy(context->block + context->pending, data, length);
        context->pending += length;
        return NIMBRAX_OK;
    }
    // Complete the pending block; then every whole block but the last one of the input goes
    // straight through, and the last 1 to 16 bytes wait for the final or more data.
    const std::uint32_t fill = 16 - context->pending;
    std::memcpy(context->block + context->pending, data, fill);
    ChainBlock(context, context->block);
    data += fill;
    std::uint32_t remaining = length - fill;
    while (remaining > 16) {
        ChainBlock(context, data);
        data += 16;
        remaining -= 16;
    }
    std::memcpy(context->block, data, remaining);
    context->pending = remaining;
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_cmacFinal(NimbraxContainer* container, std::uint8_t* mac, std::uint32_t* macLength)
{
    CmacContext* context = ContextOf(container);
    if (context == nullptr || mac == nullptr)
        return NIMBRAX_ERR_NULL;
    if (context->pending == 16) {
        for (int i = 0; i < 16; ++i)
            context->block[i] ^= context->k1[i];
    } else {
        // The 0x80 padding byte and k2 go into the running value; the block is zero behind
        // the message, which gives the same last input as padding the block itself.
        context->state[context->pending] ^= 0x80;
        for (int i = 0; i < 16; ++i)
            context->state[i] ^= context->k2[i];
        std::memset(context->block + context->pending, 0, 16 - context->pending);
    }
    ChainBlock(context, context->block);
    std::memcpy(mac, context->state, CMAC_MAC_LENGTH_BYTES);
    if (macLength != nullptr)
        *macLength = CMAC_MAC_LENGTH_BYTES;
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_cmacCompute(NimbraxContainer* container, const std::uint8_t* key, std::uint32_t keyLength,
                               const std::uint8_t* data, std::uint32_t length, std::uint8_t* mac,
                               std::uint32_t* macLength)
{
    if (ContextOf(container) == nullptr || key == nullptr || mac == nullptr)
        return NIMBRAX_ERR_NULL;
    NimbraxStatus status = Zorq_cmacInit(container, key, keyLength);
    if (status == NIMBRAX_OK)
        status = Zorq_cmacUpdate(container, data, length);
    if (status == NIMBRAX_OK)
        status = Zorq_cmacFinal(container, mac, macLength);
    return status;
}

void Zorq_fillCmacSlots(NimbraxContainer& container)
{
    container.macInit = Zorq_cmacInit;
    container.macUpdate = Zorq_cmacUpdate;
    container.macFinal = Zorq_cmacFinal;
    container.macCompute = Zorq_cmacCompute;
}
