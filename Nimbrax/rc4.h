#pragma once
// RC4 as container 1045: a key of 1 to 32 bytes and one continuous keystream over any number of
// cipherUpdate calls. There is no final step.

#include <cstdint>

#include "Nimbrax/NimbraxStatus.h"

struct NimbraxContainer;

enum : std::uint32_t { RC4_MAX_KEY_LENGTH_BYTES = 32 };

struct RC4State {
    std::uint32_t keyLength;
    std::uint32_t i;
    std::uint32_t j;
    std::uint8_t S[256];
    std::uint8_t key[RC4_MAX_KEY_LENGTH_BYTES];
};

// The key set-up and the keystream step; the caller passes a key of 1 to 32 bytes. Both return 0.
NimbraxStatus Zorq_setRC4Key(RC4State* state, const std::uint8_t* key, std::uint32_t keyLength);
NimbraxStatus Zorq_cryptRC4(RC4State* state, const std::uint8_t* in, std::uint32_t length, std::uint8_t* out);

// Container slots. modeId, paddingId and iv are ignored; a key length of 0 or above 32 gives -3003.
NimbraxStatus Zorq_rc4CipherInit(NimbraxContainer* container, std::uint32_t modeId, std::int32_t paddingId,
                                 const std::uint8_t* key, std::int32_t keyLength, const std::uint8_t* iv);
// Any length; out may be the same memory as in. outLength, when given, receives inLength.
NimbraxStatus Zorq_rc4CipherUpdate(NimbraxContainer* container, const std::uint8_t* in, std::uint32_t inLength,
                                   std::uint8_t* out, std::uint32_t* outLength);

// Fills cipherInit and cipherUpdate, the only slots of the stream containers.
void Zorq_fillRC4Slots(NimbraxContainer& container);
