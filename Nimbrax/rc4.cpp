#include "Nimbrax/rc4.h"

#include <cstring>

#include "Nimbrax/NimbraxContainer.h"

namespace {

RC4State* ContextOf(NimbraxContainer* container)
{
    if (container == nullptr || container->ctx == nullptr)
        return nullptr;
    return static_cast<RC4State*>(*container->ctx);
}

} // namespace

NimbraxStatus Zorq_setRC4Key(RC4State* state, const std::uint8_t* key, std::uint32_t keyLength)
{
    for (int x = 0; x < 256; ++x)
        state->S[x] = static_cast<std::uint8_t>(x);
    std::memset(state->key, 0, sizeof(state->key));
    std::memcpy(state->key, key, keyLength);
    state->keyLength = keyLength;
    state->i = 0;
    state->j = 0;
    std::uint32_t j = 0;
    for (std::uint32_t n = 0; n < 256; ++n) {
        j = (j + state->S[n] + key[n % keyLength]) & 0xFF;
        std::uint8_t t = state->S[n];
        state->S[n] = state->S[j];
        state->S[j] = t;
    }
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_cryptRC4(RC4State* state, const std::uint8_t* in, std::uint32_t length, std::uint8_t* out)
{
    std::uint32_t i = state->i;
    std::uint32_t j = state->j;
    std::uint8_t* S = state->S;
    for (std::uint32_t n = 0; n < length; ++n) {
        i = (i + 1) & 0xFF;
        std::uint8_t si = S[i];
        j = (j + si) & 0xFF;
        std::uint8_t sj = S[j];
        S[i] = sj;
        S[j] = si;
        out[n] = in[n] ^ S[(si + sj) & 0xFF];
    }
    state->i = i;
    state->j = j;
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_rc4CipherInit(NimbraxContainer* container, std::uint32_t /*modeId*/, std::int32_t /*paddingId*/,
                                 const std::uint8_t* key, std::int32_t keyLength, const std::uint8_t* /*iv*/)
{
    RC4State* state = ContextOf(container);
    if (state == nullptr || key == nullptr)
        return NIMBRAX_ERR_NULL;
    if (keyLength <= 0 || keyLength > static_cast<std::int32_t>(RC4_MAX_KEY_LENGTH_BYTES))
        return NIMBRAX_ERR_INVALID;
    return Zorq_setRC4Key(state, key, static_cast<std::uint32_t>(keyLength));
}

NimbraxStatus Zorq_rc4CipherUpdate(NimbraxContainer* container, const std::uint8_t* in, std::uint32_t inLength,
                                   std::uint8_t* out, std::uint32_t* outLength)
{
    RC4State* state = ContextOf(container);
    if (state == nullptr || in == nullptr || out == nullptr)
        return NIMBRAX_ERR_NULL;
    Zorq_cryptRC4(state, in, inLength, out);
    if (outLength != nullptr)
        *outLength = inLength;
    return NIMBRAX_OK;
}

void Zorq_fillRC4Slots(NimbraxContainer& container)
{
    container.cipherInit = Zorq_rc4CipherInit;
    container.cipherUpdate = Zorq_rc4CipherUpdate;
}
