// The block-cipher, RC4 and ARIA adapters.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "CrAL/CrALAdapters.h"
#include "CrAL/CrALMapping.h"
#include "CrAL/CrALSession.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/aria.h"
#include "Nimbrax/modes.h"

namespace {

// What sets AES, DES and triple DES apart; the steps themselves are shared.
struct BlockCipher {
    // Cipher block size in bytes. It drives the no-padding length check, the minimum decryption
    // input and how much ciphertext a decryption holds back, so it must match the containers that
    // containerFor names.
    uint32_t blockBytes;
    // Maps a key length in bytes to a container id; 0 means no container exists for that length,
    // which makes BlockInit fail.
    uint32_t (*containerFor)(uint32_t keyBytes);
    // The message texts from here to decryptFinalFailed are passed to printf as formats with the
    // status as sole argument, so each must hold exactly one integer conversion.
    const char* encryptInitFailed;
    const char* decryptInitFailed;
    const char* updateFailed;
    const char* encryptFinalFailed;
    const char* decryptFinalFailed;
    // Printed through "%s", not as a format, so it takes no status.
    const char* paddingMessage;
};

// AES has one container per key length, so the length picks the algorithm id: a 192-bit key
// arrives as 24 and gives NIMBRAX_ID_AES192, while 20 bytes gives 0 and the init fails.
uint32_t AesContainerFor(uint32_t keyBytes)
{
    switch (keyBytes) {
    case 16: return NIMBRAX_ID_AES128;
    case 24: return NIMBRAX_ID_AES192;
    case 32: return NIMBRAX_ID_AES256;
    default: return 0; // the factory makes nothing for 0
    }
}

// One container serves every key length here, so a wrong length is not caught at this point;
// BlockInit still hands the length to cipherInit.
uint32_t DesContainerFor(uint32_t) { return NIMBRAX_ID_DES; }
uint32_t TdesContainerFor(uint32_t) { return NIMBRAX_ID_TDES; }

// The printed texts are the layer's own, down to the blanks around the line ends and the
// hexadecimal codes of most DES lines.
const BlockCipher kAes = {
    16,
    AesContainerFor,
    "NIMBRAX AES Encrypt Init fail!! check error code[%d]\n",
    "NIMBRAX AES Decrypt Init fail!! check error code[%d]\n",
    "NIMBRAX AES Update fail!! check error code[%d]\n",
    "NIMBRAX AES Encrypt Final fail!! check error code[%d]\n",
    "NIMBRAX AES Decrypt Final fail!! check error code[%d]\n",
    "Invalid input length. Check Padding. \n ",
};
// The same status reads differently across these lines: 18 prints as 12 where the format has %x,
// but as 18 in the decrypt init line.
const BlockCipher kDes = {
    8,
    DesContainerFor,
    "NIMBRAX DES Encrypt Init fail!! check error code[%x]\n",
    "NIMBRAX DES Decrypt Init fail!! check error code[%d]\n",
    "NIMBRAX DES Update fail!! check error code[%x]\n",
    "NIMBRAX DES Encrypt Final fail!! check error code[%x]\n",
    "NIMBRAX DES Decrypt Final fail!! check error code[%x]\n",
    "Invalid input length. Check Padding. \n",
};
const BlockCipher kTdes = {
    8,
    TdesContainerFor,
    "NIMBRAX TDES Encrypt Init fail!! check error code[%d]\n",
    "NIMBRAX TDES Decrypt Init fail!! check error code[%d]\n",
    "NIMBRAX TDES Update fail!! check error code[%d]\n",
    "NIMBRAX TDES Encrypt Final fail!! check error code[%d]\n",
    "NIMBRAX TDES Decrypt Final fail!! check error code[%d]\n",
    "Invalid input length. Check Padding.\n ",
};

// Prints a status line; "%x" formats take the status as the unsigned number of its bits.
void PrintStatus(const char* format, NimbraxStatus status)
{
    printf(format, status);
}

// An unknown padding value is not rejected but becomes the default padding. BlockUpdate and
// BlockFinal compare the field with CRAL_PADDING_NONE themselves, so they treat such a value as
// padded too.
int32_t PaddingIdFor(uint32_t padding)
{
    switch (padding) {
    case CRAL_PADDING_NONE: return NIMBRAX_PAD_NONE;
    case CRAL_PADDING_PKCS7: return NIMBRAX_PAD_PKCS7;
    default: return NIMBRAX_PAD_DEFAULT;
    }
}

// The mode id for a mode field and direction, or 0 for a mode outside ECB..CTR.
uint32_t ModeIdFor(uint32_t mode, uint32_t direction)
{
    // Mode fields are multiples of CRAL_MODE_ECB. The lower bound also keeps the subtraction below
    // from wrapping when mode is 0.
    if (mode < CRAL_MODE_ECB || mode > CRAL_MODE_CTR || mode % CRAL_MODE_ECB != 0) {
        return 0;
    }
    const uint32_t index = mode / CRAL_MODE_ECB - 1; // 0 ECB .. 4 CTR
    // Relies on the five mode ids of each direction being consecutive and in the order of the mode
    // fields: a mode of 3 * CRAL_MODE_ECB has index 2 and gives the direction's ECB id plus 2.
    return (direction == CRAL_DIRECTION_ENCRYPT ? NIMBRAX_MODE_ECB_ENCRYPT : NIMBRAX_MODE_ECB_DECRYPT) + index;
}

// Makes the operation's cipher container; a container left by an operation that never ended is
// released first, never reused. False, with no container kept, when none can be made.
bool NewCipherContainer(OperationContext& context, uint32_t containerId)
{
    CrALReleaseContainer(context);
    context.container = create_NimbraxContainer(containerId);
    // A container without cipherInit is no use as a cipher; refusing it here lets the init
    // functions call through the pointer unchecked.
    if (context.container == nullptr || context.container->cipherInit == nullptr) {
        CrALReleaseContainer(context);
        return false;
    }
    return true;
}

// Prepares the container, the held-back buffer and the key for one operation. A key length without
// a container is reported before a bad mode, because the container is made first.
CrALResult BlockInit(const BlockCipher& cipher, EngineParams* params, OperationContext* context, const uint8_t* key,
                     uint32_t direction)
{
    if (params == nullptr || context == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    const uint32_t keyBytes = KeyBitsForId(params->keyLengthId) / 8;
    if (!NewCipherContainer(*context, cipher.containerFor(keyBytes))) {
        return CRAL_FUNCTION_FAILED;
    }
    // Bytes held back by a decryption that never reached its final call would otherwise be taken
    // as the start of the new ciphertext.
    CrALWipe(context->heldBack, sizeof context->heldBack);
    context->heldBackLength = 0;
    const int32_t paddingId = PaddingIdFor(params->padding);
    // Whether a mode is valid does not depend on the direction, so the encrypt id serves as the
    // test for both.
    if (ModeIdFor(params->mode, CRAL_DIRECTION_ENCRYPT) == 0) {
        return CRAL_SYMMETRIC_MODE_INVALID;
    }
    // With any other direction the init succeeds without keying the container; BlockUpdate then
    // processes nothing and reports 0 bytes.
    if (direction != CRAL_DIRECTION_ENCRYPT && direction != CRAL_DIRECTION_DECRYPT) {
        return CRAL_OK;
    }
    const NimbraxStatus status =
        context->container->cipherInit(context->container, ModeIdFor(params->mode, direction), paddingId, key,
                                       static_cast<int32_t>(keyBytes), params->iv);
    if (status != NIMBRAX_OK) {
        PrintStatus(direction == CRAL_DIRECTION_ENCRYPT ? cipher.encryptInitFailed : cipher.decryptInitFailed,
                    status);
        return CRAL_FUNCTION_FAILED;
    }
    return CRAL_OK;
}

// Decrypts the ciphertext seen so far (the block held back by the last update, then the input)
// except its last block, which is held back in its place.
NimbraxStatus DecryptAllButTheLastBlock(const BlockCipher& cipher, OperationContext& context, const uint8_t* input,
                                        uint32_t inLength, uint8_t* output, uint32_t* produced)
{
    NimbraxContainer* container = context.container;
    const uint32_t block = cipher.blockBytes;
    // Summed in 64 bits because a 32-bit sum could wrap: 16 held bytes plus an input of 4294967295
    // would become 15, pass the test below and copy the whole input into the small buffer.
    const uint64_t seen = static_cast<uint64_t>(context.heldBackLength) + inLength;
    *produced = 0;
    // Up to one block may still be the last of the message, so it is only stored. A first AES
    // update of 16 bytes therefore produces no output.
    if (seen <= block) {
        memcpy(context.heldBack + context.heldBackLength, input, inLength);
        context.heldBackLength = static_cast<uint32_t>(seen);
        return NIMBRAX_OK;
    }
    // Everything except the final block's worth may be decrypted, oldest bytes first. For AES with
    // 16 bytes held and 32 new ones, seen is 48 and release is 32: 16 from the held block and 16
    // from the input, leaving the input's last 16.
    const uint64_t release = seen - block;
    const uint32_t fromHeld =
        static_cast<uint32_t>(release < context.heldBackLength ? release : context.heldBackLength);
    const uint32_t fromInput = static_cast<uint32_t>(release - fromHeld);
    uint32_t part = 0;
    NimbraxStatus status = NIMBRAX_OK;
    if (fromHeld != 0) {
        status = container->cipherUpdate(container, context.heldBack, fromHeld, output, &part);
        *produced = part;
    }
    // The held bytes precede the input in the ciphertext, so they must go through the container
    // first, and this output follows theirs. If that first call failed, the input is not
    // processed.
    if (status == NIMBRAX_OK && fromInput != 0) {
        part = 0;
        status = container->cipherUpdate(container, input, fromInput, output + *produced, &part);
        *produced += part;
    }
    // The new held block: what is left of the old one, then the input's tail.
    uint8_t next[sizeof context.heldBack];
    // BlockUpdate admits no decryption input shorter than a block, so the held length is 0 or a
    // full block when it calls here, and a held block is then released whole, leaving 0 here.
    const uint32_t keptOfHeld = context.heldBackLength - fromHeld;
    memcpy(next, context.heldBack + fromHeld, keptOfHeld);
    memcpy(next + keptOfHeld, input + fromInput, inLength - fromInput);
    memcpy(context.heldBack, next, block);
    context.heldBackLength = block;
    CrALWipe(next, sizeof next);
    return status;
}

// Runs one part through the container. *outLength is overwritten with this call's count, not added
// to, so a caller making several updates must sum the counts before BlockFinal.
CrALResult BlockUpdate(const BlockCipher& cipher, EngineParams* params, OperationContext* context,
                       const uint8_t* input, uint32_t inLength, uint8_t* output, uint32_t* outLength,
                       uint32_t direction)
{
    if (params == nullptr || context == nullptr || context->container == nullptr || outLength == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    NimbraxContainer* container = context->container;
    // Without padding each single update must be whole blocks, whatever the mode: 20 bytes fail
    // for AES (remainder 4), while 24 pass for DES. The check comes before the container is
    // touched, so a refused part leaves the operation unchanged.
    if (params->padding == CRAL_PADDING_NONE && inLength % cipher.blockBytes != 0) {
        printf("%s", cipher.paddingMessage);
        return CRAL_PADDING_INVALID;
    }
    uint32_t produced = 0;
    NimbraxStatus status = NIMBRAX_OK;
    if (direction == CRAL_DIRECTION_ENCRYPT) {
        status = container->cipherUpdate(container, input, inLength, output, &produced);
    } else if (direction == CRAL_DIRECTION_DECRYPT) {
        // Applies to every decryption update, even when a block is already held back.
        if (inLength < cipher.blockBytes) {
            return CRAL_FUNCTION_FAILED;
        }
        status = DecryptAllButTheLastBlock(cipher, *context, input, inLength, output, &produced);
    }
    *outLength = produced;
    // The count has already been stored, so on failure *outLength still tells how much was
    // produced.
    if (status != NIMBRAX_OK) {
        PrintStatus(cipher.updateFailed, status);
        return CRAL_FUNCTION_FAILED;
    }
    return CRAL_OK;
}

// Ends the operation and adds its output to *outLength, which is both input and result: if AES
// updates produced 32 bytes and the padded last block carries 5, the block goes to output + 32 and
// *outLength becomes 37.
CrALResult BlockFinal(const BlockCipher& cipher, EngineParams* params, OperationContext* context,
                      const uint8_t* input, uint32_t inLength, uint8_t* output, uint32_t* outLength,
                      uint32_t direction)
{
    if (params == nullptr || context == nullptr || context->container == nullptr || outLength == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    NimbraxContainer* container = context->container;
    // Must be taken before *outLength is raised below, as it marks where the updates stopped
    // writing.
    uint8_t* position = output + *outLength;
    uint32_t produced = 0;
    if (direction == CRAL_DIRECTION_ENCRYPT) {
        // Any bytes still to be encrypted are already in the container from the updates, so the
        // input parameters are not used in this direction.
        const NimbraxStatus status = container->cipherFinal(container, nullptr, 0, position, &produced);
        if (status != NIMBRAX_OK) {
            PrintStatus(cipher.encryptFinalFailed, status);
            return CRAL_FUNCTION_FAILED;
        }
        *outLength += produced;
    } else if (direction == CRAL_DIRECTION_DECRYPT) {
        // The last block is the one the updates held back; without updates, the input's last.
        const uint8_t* last = context->heldBack;
        uint32_t lastLength = context->heldBackLength;
        // Nothing held means no update has run since the init. For a 48-byte AES input the last
        // block is then input + 32; the bytes before it are not decrypted here.
        if (lastLength == 0) {
            if (input == nullptr || inLength < cipher.blockBytes) {
                return CRAL_FUNCTION_FAILED;
            }
            last = input + inLength - cipher.blockBytes;
            lastLength = cipher.blockBytes;
        }
        const NimbraxStatus status = container->cipherFinal(container, last, lastLength, position, &produced);
        // Has to follow cipherFinal, since last may point into this buffer, and precede the status
        // check, so that a failed final clears it as well.
        CrALWipe(context->heldBack, sizeof context->heldBack);
        context->heldBackLength = 0;
        if (status != NIMBRAX_OK) {
            PrintStatus(cipher.decryptFinalFailed, status);
            return CRAL_FUNCTION_FAILED;
        }
        *outLength += produced;
        // Without padding the container writes the last block but counts none of it.
        if (params->padding == CRAL_PADDING_NONE) {
            *outLength += cipher.blockBytes;
        }
    }
    // The error returns above skip this release; the container then stays in the context until the
    // next init releases it through NewCipherContainer.
    CrALReleaseContainer(*context);
    return CRAL_OK;
}

} // namespace

// The adapters for AES, DES and triple DES only bind their table to the shared steps. Calls run
// init, updates, final on one context, with the same params throughout, because padding is read
// again after the init.
CrALResult aes_init(EngineParams* params, OperationContext* context, const uint8_t* key, uint32_t direction)
{
    return BlockInit(kAes, params, context, key, direction);
}

CrALResult aes_update(EngineParams* params, OperationContext* context, const uint8_t* input, uint32_t inLength,
                      uint8_t* output, uint32_t* outLength, uint32_t direction)
{
    return BlockUpdate(kAes, params, context, input, inLength, output, outLength, direction);
}

CrALResult aes_final(EngineParams* params, OperationContext* context, const uint8_t* input, uint32_t inLength,
                     uint8_t* output, uint32_t* outLength, uint32_t direction)
{
    return BlockFinal(kAes, params, context, input, inLength, output, outLength, direction);
}

CrALResult des_init(EngineParams* params, OperationContext* context, const uint8_t* key, uint32_t direction)
{
    return BlockInit(kDes, params, context, key, direction);
}

CrALResult des_update(EngineParams* params, OperationContext* context, const uint8_t* input, uint32_t inLength,
                      uint8_t* output, uint32_t* outLength, uint32_t direction)
{
    return BlockUpdate(kDes, params, context, input, inLength, output, outLength, direction);
}

CrALResult des_final(EngineParams* params, OperationContext* context, const uint8_t* input, uint32_t inLength,
                     uint8_t* output, uint32_t* outLength, uint32_t direction)
{
    return BlockFinal(kDes, params, context, input, inLength, output, outLength, direction);
}

CrALResult tdes_init(EngineParams* params, OperationContext* context, const uint8_t* key, uint32_t direction)
{
    return BlockInit(kTdes, params, context, key, direction);
}

CrALResult tdes_update(EngineParams* params, OperationContext* context, const uint8_t* input, uint32_t inLength,
                       uint8_t* output, uint32_t* outLength, uint32_t direction)
{
    return BlockUpdate(kTdes, params, context, input, inLength, output, outLength, direction);
}

CrALResult tdes_final(EngineParams* params, OperationContext* context, const uint8_t* input, uint32_t inLength,
                      uint8_t* output, uint32_t* outLength, uint32_t direction)
{
    return BlockFinal(kTdes, params, context, input, inLength, output, outLength, direction);
}

// ---- RC4 ----

CrALResult rc4_init(EngineParams*, OperationContext* context, const uint8_t* key, uint32_t keyLength)
{
    if (context == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    if (!NewCipherContainer(*context, NIMBRAX_ID_RC4)) {
        return CRAL_FUNCTION_FAILED;
    }
    // RC4 has no mode, padding or IV, hence the zeros and the null. The key length comes straight
    // from the caller in bytes instead of through keyLengthId.
    const NimbraxStatus status =
        context->container->cipherInit(context->container, 0, 0, key, static_cast<int32_t>(keyLength), nullptr);
    if (status != NIMBRAX_OK) {
        PrintStatus("NIMBRAX RC4 Init fail!! check error code[%d]\n", status);
        return CRAL_FUNCTION_FAILED;
    }
    return CRAL_OK;
}

CrALResult rc4_update(EngineParams*, OperationContext* context, const uint8_t* input, uint32_t inLength,
                      uint8_t* output, uint32_t* outLength)
{
    if (context == nullptr || context->container == nullptr || outLength == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    uint32_t produced = 0;
    // The keystream continues from one update to the next inside the container, so parts must
    // arrive in order. Encrypting and decrypting are the same operation, which is why no direction
    // is passed.
    const NimbraxStatus status = context->container->cipherUpdate(context->container, input, inLength, output,
                                                                  &produced);
    *outLength = produced;
    if (status != NIMBRAX_OK) {
        PrintStatus("NIMBRAX RC4 Update fail!! check error code[%d]\n", status);
        return CRAL_FUNCTION_FAILED;
    }
    return CRAL_OK;
}

CrALResult rc4_final(EngineParams*, OperationContext* context)
{
    // A stream cipher has no pending block, so the final call writes no output and only gives up
    // the container.
    if (context == nullptr || context->container == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    CrALReleaseContainer(*context);
    return CRAL_OK;
}

// ---- the ARIA engine ----

namespace {

// Wipes the round keys before the memory goes back to the heap, then resets pointer and count, so
// a repeated call does nothing. The state must start with a null pointer, since aria_init calls
// this before its first allocation.
void FreeRoundKeys(AriaEngineState& state)
{
    if (state.roundKeys != nullptr) {
        CrALWipe(state.roundKeys, ARIA_ROUND_KEY_BUFFER_BYTES);
        free(state.roundKeys);
        state.roundKeys = nullptr;
    }
    state.rounds = 0;
}

} // namespace

CrALResult aria_init(EngineParams* params, AriaEngineState* state, const uint8_t* key, uint32_t direction)
{
    if (params == nullptr || state == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    FreeRoundKeys(*state);
    state->roundKeys = static_cast<uint8_t*>(calloc(1, ARIA_ROUND_KEY_BUFFER_BYTES));
    if (state->roundKeys == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    const int keyBits = static_cast<int>(KeyBitsForId(params->keyLengthId));
    // The direction is settled here by the choice of key schedule: ARIA_processBlock runs the same
    // way for both, so aria_update ignores its direction argument.
    int rounds = 0;
    if (direction == CRAL_DIRECTION_ENCRYPT) {
        rounds = ARIA_setupEncryptKey(key, state->roundKeys, keyBits);
    } else if (direction == CRAL_DIRECTION_DECRYPT) {
        rounds = ARIA_setupDecryptKey(key, state->roundKeys, keyBits);
    } else {
        // Succeeds with rounds still 0, which aria_update refuses; the buffer stays allocated
        // until aria_final or the next aria_init.
        return CRAL_OK;
    }
    if (rounds <= 0) {
        // A key length ARIA does not have (160 bits passes the mapping check): running zero
        // rounds would hand out the input as it came.
        FreeRoundKeys(*state);
        return CRAL_FUNCTION_FAILED;
    }
    state->rounds = static_cast<uint32_t>(rounds);
    return CRAL_OK;
}

CrALResult aria_update(EngineParams*, AriaEngineState* state, const uint8_t* input, uint32_t inLength,
                       uint8_t* output, uint32_t* outLength, uint32_t)
{
    if (state == nullptr || state->roundKeys == nullptr || state->rounds == 0 || outLength == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    // The engine does not pad: a partial block would be left unprocessed and silently lost.
    if (inLength % ARIA_BLOCK_BYTES != 0) {
        return CRAL_PADDING_INVALID;
    }
    // An empty input may come with null pointers: the loop does not run and *outLength becomes 0.
    if (inLength != 0 && (input == nullptr || output == nullptr)) {
        return CRAL_FUNCTION_FAILED;
    }
    // Blocks are processed independently, so splitting the data at block boundaries does not
    // change the result. As inLength is a multiple of the 16-byte block, offset stops exactly on
    // it and cannot wrap, even at 4294967280.
    for (uint32_t offset = 0; offset < inLength; offset += ARIA_BLOCK_BYTES) {
        ARIA_processBlock(input + offset, static_cast<int>(state->rounds), state->roundKeys, output + offset);
    }
    *outLength = inLength;
    return CRAL_OK;
}

CrALResult aria_final(EngineParams*, AriaEngineState* state)
{
    // After a successful final the pointer is null, so a second final or a further update fails
    // until aria_init runs again.
    if (state == nullptr || state->roundKeys == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    FreeRoundKeys(*state);
    return CRAL_OK;
}
