#pragma once
// The block-cipher stream interface of the AES (1041, 1047, 1048), DES (1042) and triple-DES
// (1043) containers: cipherInit, cipherUpdate and cipherFinal over ECB, CBC, CFB (full-block
// segments), OFB and CTR with their padding modes, the one-block one-shot pair, the two key
// schedule selectors and the single-block mode functions.

#include <cstdint>

#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/aes.h"
#include "Nimbrax/des.h"

// Mode ids of cipherInit.
enum : std::uint32_t {
    NIMBRAX_MODE_ECB_ENCRYPT = 1111,
    NIMBRAX_MODE_CBC_ENCRYPT = 1112,
    NIMBRAX_MODE_CFB_ENCRYPT = 1113,
    NIMBRAX_MODE_OFB_ENCRYPT = 1114,
    NIMBRAX_MODE_CTR_ENCRYPT = 1115,
    NIMBRAX_MODE_ECB_DECRYPT = 1121,
    NIMBRAX_MODE_CBC_DECRYPT = 1122,
    NIMBRAX_MODE_CFB_DECRYPT = 1123,
    NIMBRAX_MODE_OFB_DECRYPT = 1124,
    NIMBRAX_MODE_CTR_DECRYPT = 1125,
};

// Padding ids of cipherInit; with p = block size - bytes left over at the end of the stream:
enum : std::int32_t {
    NIMBRAX_PAD_DEFAULT = 0,    // the same as NIMBRAX_PAD_PKCS7
    NIMBRAX_PAD_PKCS7 = 1201,   // p bytes of value p
    NIMBRAX_PAD_MINUS_ONE = 1202, // p bytes of value p - 1
    NIMBRAX_PAD_ZERO = 1203,    // p zero bytes; on decryption every trailing zero is dropped
    NIMBRAX_PAD_NONE = 1204,    // nothing; the decrypted final block is written but reported as 0 bytes
};

// The context of the block-cipher containers, zero-filled at creation.
template <int BlockBytes, int ScheduleWords>
struct BlockCipherContext {
    static constexpr int kBlockBytes = BlockBytes;
    std::uint32_t modeId;
    std::int32_t paddingId;
    std::uint8_t chain[BlockBytes];  // IV, then last ciphertext / feedback / keystream / counter block
    std::uint8_t buffer[BlockBytes]; // input not yet processed
    std::uint32_t bufferedCount;     // 0..BlockBytes-1 between calls
    std::uint32_t schedule[ScheduleWords];
    std::uint32_t counter;           // the next CTR counter value
};
using AesStreamContext = BlockCipherContext<AES_BLOCK_BYTES, AES_MAX_SCHEDULE_WORDS>;
using DesStreamContext = BlockCipherContext<DES_BLOCK_BYTES, DES_SCHEDULE_WORDS>;
using TdesStreamContext = BlockCipherContext<DES_BLOCK_BYTES, TDES_SCHEDULE_WORDS>;

// ---- the stream slots (cipherInit, cipherUpdate, cipherFinal) ----

// Sets mode, padding, key schedule, IV (null: all zero) and counter; resets the buffer.
// AES takes 16/24/32-byte keys matching its container, DES 8, triple DES 16 (two keys) or 24
// (three keys). NIMBRAX_ERR_NULL for a missing container, context or key; NIMBRAX_ERR_INVALID
// for a mode, key length or padding id not accepted (checked in that order).
NimbraxStatus Zorq_cipherInit(NimbraxContainer* c, std::uint32_t modeId, std::int32_t paddingId,
                              const std::uint8_t* key, std::int32_t keyLength, const std::uint8_t* iv);

// Processes every block completed by the buffered bytes and the input; keeps the rest.
// out holds (buffered + inLength) rounded down to blocks. Decryption holds no block back: a
// caller that wants the padding checked passes the final block to Zorq_cipherFinal.
// outLength may be null for AES only.
NimbraxStatus Zorq_cipherUpdate(NimbraxContainer* c, const std::uint8_t* in, std::uint32_t inLength,
                                std::uint8_t* out, std::uint32_t* outLength);

// Ends the stream. Encryption: processes any last input, pads and writes the final block.
// Decryption: in completes exactly one block, which is decrypted and its padding checked and
// stripped (the block is written whole; outLength reports what remains). A stream that does
// not end on a block boundary under NIMBRAX_PAD_NONE is NIMBRAX_ERR_INVALID in both directions.
NimbraxStatus Zorq_cipherFinal(NimbraxContainer* c, const std::uint8_t* in, std::uint32_t inLength,
                               std::uint8_t* out, std::uint32_t* outLength);

// ---- the one-shot pair: one block with a schedule built for the call ----
NimbraxStatus Zorq_cipherEncryptAES128(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key);
NimbraxStatus Zorq_cipherDecryptAES128(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key);
NimbraxStatus Zorq_cipherEncryptAES192(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key);
NimbraxStatus Zorq_cipherDecryptAES192(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key);
NimbraxStatus Zorq_cipherEncryptAES256(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key);
NimbraxStatus Zorq_cipherDecryptAES256(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key);
NimbraxStatus Zorq_cipherEncryptDES(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key);
NimbraxStatus Zorq_cipherDecryptDES(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key);
// Two-key triple DES from the first 16 key bytes.
NimbraxStatus Zorq_cipherEncryptTDES(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key);
NimbraxStatus Zorq_cipherDecryptTDES(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key);

// ---- key schedule selectors ----
// 1041/1047/1048: AES-128/192/256; 1042: DES; 1043: two-key triple DES (16 key bytes);
// 1044: three-key triple DES (24 key bytes). NIMBRAX_ERR_NULL for a null key or schedule,
// NIMBRAX_ERR_INVALID for any other id.
NimbraxStatus Zorq_setEncryptKey(std::uint32_t containerId, const std::uint8_t* key, std::uint32_t* schedule);
NimbraxStatus Zorq_setDecryptKey(std::uint32_t containerId, const std::uint8_t* key, std::uint32_t* schedule);

// ---- single-block mode functions ----
// The cipher is chosen by containerId (1041, 1047, 1048, 1042, 1043; NIMBRAX_ERR_INVALID for
// any other). chain is updated in place; out may be the same memory as in.
NimbraxStatus Zorq_encryptECB(std::uint32_t containerId, std::uint8_t* out, const std::uint8_t* in,
                              const std::uint32_t* schedule);
NimbraxStatus Zorq_decryptECB(std::uint32_t containerId, std::uint8_t* out, const std::uint8_t* in,
                              const std::uint32_t* schedule);
NimbraxStatus Zorq_encryptCBC(std::uint32_t containerId, std::uint8_t* out, const std::uint8_t* in,
                              const std::uint32_t* schedule, std::uint8_t* chain);
NimbraxStatus Zorq_decryptCBC(std::uint32_t containerId, std::uint8_t* out, const std::uint8_t* in,
                              const std::uint32_t* schedule, std::uint8_t* chain);
NimbraxStatus Zorq_encryptCFB(std::uint32_t containerId, std::uint8_t* out, const std::uint8_t* in,
                              const std::uint32_t* schedule, std::uint8_t* chain);
NimbraxStatus Zorq_decryptCFB(std::uint32_t containerId, std::uint8_t* out, const std::uint8_t* in,
                              const std::uint32_t* schedule, std::uint8_t* chain);
NimbraxStatus Zorq_cryptOFB(std::uint32_t containerId, std::uint8_t* out, const std::uint8_t* in,
                            const std::uint32_t* schedule, std::uint8_t* chain);
// Writes counter big-endian into the last four bytes of chain (the other bytes stay), then
// out = E(chain) XOR in. The caller advances the counter; it wraps without carrying.
NimbraxStatus Zorq_cryptCTR(std::uint32_t containerId, std::uint8_t* out, const std::uint8_t* in,
                            const std::uint32_t* schedule, std::uint8_t* chain, std::uint32_t counter);
