#include "Nimbrax/modes.h"

#include <cstring>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/byte_order.h"

namespace {

// ---- the cipher behind a container id ----

int AesRounds(std::uint32_t id)
{
    switch (id) {
    case NIMBRAX_ID_AES128: return 10;
    case NIMBRAX_ID_AES192: return 12;
    case NIMBRAX_ID_AES256: return 14;
    default: return 0;
    }
}

int BlockBytesOf(std::uint32_t id)
{
    if (AesRounds(id) != 0)
        return AES_BLOCK_BYTES;
    if (id == NIMBRAX_ID_DES || id == NIMBRAX_ID_TDES)
        return DES_BLOCK_BYTES;
    return 0;
}

// The forward block function E under the schedule; false for an id without a cipher.
inline bool Forward(std::uint32_t id, const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out)
{
    switch (id) {
    case NIMBRAX_ID_AES128: Zorq_encryptAESBlock(schedule, 10, in, out); return true;
    case NIMBRAX_ID_AES192: Zorq_encryptAESBlock(schedule, 12, in, out); return true;
    case NIMBRAX_ID_AES256: Zorq_encryptAESBlock(schedule, 14, in, out); return true;
    case NIMBRAX_ID_DES: Zorq_cryptDESBlock(schedule, in, out); return true;
    case NIMBRAX_ID_TDES: Zorq_cryptTDESBlock(schedule, in, out); return true;
    default: return false;
    }
}

// The inverse: AES's inverse cipher; DES and triple DES run the same block function under
// their decryption schedule.
inline bool Inverse(std::uint32_t id, const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out)
{
    switch (id) {
    case NIMBRAX_ID_AES128: Zorq_decryptAESBlock(schedule, 10, in, out); return true;
    case NIMBRAX_ID_AES192: Zorq_decryptAESBlock(schedule, 12, in, out); return true;
    case NIMBRAX_ID_AES256: Zorq_decryptAESBlock(schedule, 14, in, out); return true;
    default: return Forward(id, schedule, in, out);
    }
}

// target = a XOR b over one block of n (8 or 16) bytes, in 64-bit words; any of the three may
// be the same memory.
inline void XorInto(std::uint8_t* target, const std::uint8_t* a, const std::uint8_t* b, int n)
{
    for (int i = 0; i < n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(target + i, &x, 8);
    }
}

bool IsEncryptMode(std::uint32_t mode) { return mode >= NIMBRAX_MODE_ECB_ENCRYPT && mode <= NIMBRAX_MODE_CTR_ENCRYPT; }
bool IsDecryptMode(std::uint32_t mode) { return mode >= NIMBRAX_MODE_ECB_DECRYPT && mode <= NIMBRAX_MODE_CTR_DECRYPT; }

// ---- the stream over one context type ----

template <class Context>
NimbraxStatus ProcessBlock(std::uint32_t id, Context& c, const std::uint8_t* in, std::uint8_t* out)
{
    switch (c.modeId) {
    case NIMBRAX_MODE_ECB_ENCRYPT: return Zorq_encryptECB(id, out, in, c.schedule);
    case NIMBRAX_MODE_CBC_ENCRYPT: return Zorq_encryptCBC(id, out, in, c.schedule, c.chain);
    case NIMBRAX_MODE_CFB_ENCRYPT: return Zorq_encryptCFB(id, out, in, c.schedule, c.chain);
    case NIMBRAX_MODE_OFB_ENCRYPT:
    case NIMBRAX_MODE_OFB_DECRYPT: return Zorq_cryptOFB(id, out, in, c.schedule, c.chain);
    case NIMBRAX_MODE_ECB_DECRYPT: return Zorq_decryptECB(id, out, in, c.schedule);
    case NIMBRAX_MODE_CBC_DECRYPT: return Zorq_decryptCBC(id, out, in, c.schedule, c.chain);
    case NIMBRAX_MODE_CFB_DECRYPT: return Zorq_decryptCFB(id, out, in, c.schedule, c.chain);
    case NIMBRAX_MODE_CTR_ENCRYPT:
    case NIMBRAX_MODE_CTR_DECRYPT: {
        // Only the low 32 bits count, and they wrap without carrying into the IV bytes.
        const NimbraxStatus status = Zorq_cryptCTR(id, out, in, c.schedule, c.chain, c.counter);
        ++c.counter;
        return status;
    }
    default: return NIMBRAX_ERR_INVALID;
    }
}

template <class Context>
NimbraxStatus Update(std::uint32_t id, Context& c, const std::uint8_t* in, std::uint32_t inLength,
                     std::uint8_t* out, std::uint32_t* outLength)
{
    constexpr std::uint32_t b = Context::kBlockBytes;
    if (static_cast<std::uint64_t>(c.bufferedCount) + inLength < b) {
        if (inLength != 0)
            std::memcpy(c.buffer + c.bufferedCount, in, inLength);
        c.bufferedCount += inLength;
        return NIMBRAX_OK;
    }
    std::uint32_t written = 0;
    if (c.bufferedCount != 0) {
        const std::uint32_t take = b - c.bufferedCount;
        std::memcpy(c.buffer + c.bufferedCount, in, take);
        in += take;
        inLength -= take;
        c.bufferedCount = 0;
        const NimbraxStatus status = ProcessBlock(id, c, c.buffer, out);
        if (status != NIMBRAX_OK)
            return status;
        written = b;
    }
    // Whole blocks are read straight from the input.
    while (inLength >= b) {
        const NimbraxStatus status = ProcessBlock(id, c, in, out + written);
        if (status != NIMBRAX_OK) {
            if (outLength != nullptr)
                *outLength = written;
            return status;
        }
        in += b;
        inLength -= b;
        written += b;
    }
    if (inLength != 0)
        std::memcpy(c.buffer, in, inLength);
    c.bufferedCount = inLength;
    if (outLength != nullptr)
        *outLength = written;
    return NIMBRAX_OK;
}

template <class Context>
NimbraxStatus FinalEncrypt(std::uint32_t id, Context& c, std::uint8_t* out, std::uint32_t* outLength)
{
    constexpr std::uint32_t b = Context::kBlockBytes;
    const std::uint32_t k = c.bufferedCount;
    const std::uint32_t p = b - k;
    switch (c.paddingId) {
    case NIMBRAX_PAD_NONE:
        if (k == 0)
            return NIMBRAX_OK;
        // A partial block cannot be encrypted without padding; it is refused rather than
        // padded with whatever the buffer still held.
        return NIMBRAX_ERR_INVALID;
    case NIMBRAX_PAD_MINUS_ONE: std::memset(c.buffer + k, static_cast<int>(p - 1), p); break;
    case NIMBRAX_PAD_ZERO: std::memset(c.buffer + k, 0, p); break;
    default: std::memset(c.buffer + k, static_cast<int>(p), p); break; // 0 and 1201
    }
    const NimbraxStatus status = ProcessBlock(id, c, c.buffer, out);
    c.bufferedCount = 0;
    if (status == NIMBRAX_OK && outLength != nullptr)
        *outLength = b;
    return status;
}

// The length the padding leaves of a decrypted final block, or -1 when the padding does not check.
template <std::uint32_t b>
std::int32_t UnpaddedLength(std::int32_t paddingId, const std::uint8_t* block)
{
    const std::uint8_t last = block[b - 1];
    switch (paddingId) {
    case NIMBRAX_PAD_NONE: return 0;
    case NIMBRAX_PAD_ZERO: {
        std::int32_t length = b;
        while (length > 0 && block[length - 1] == 0)
            --length;
        return length;
    }
    case NIMBRAX_PAD_MINUS_ONE: {
        const std::uint32_t n = last + 1u;
        if (n > b)
            return -1;
        for (std::uint32_t i = b - n; i < b; ++i)
            if (block[i] != last)
                return -1;
        return static_cast<std::int32_t>(b - n);
    }
    default: { // 0 and 1201
        const std::uint32_t n = last;
        if (n == 0 || n > b)
            return -1;
        for (std::uint32_t i = b - n; i < b; ++i)
            if (block[i] != last)
                return -1;
        return static_cast<std::int32_t>(b - n);
    }
    }
}

template <class Context>
NimbraxStatus FinalDecrypt(std::uint32_t id, Context& c, const std::uint8_t* in, std::uint32_t inLength,
                           std::uint8_t* out, std::uint32_t* outLength)
{
    constexpr std::uint32_t b = Context::kBlockBytes;
    if (inLength == 0 && c.paddingId == NIMBRAX_PAD_NONE) {
        // Bytes still buffered would be dropped unseen: a stream cut inside a block is an error.
        return c.bufferedCount == 0 ? NIMBRAX_OK : NIMBRAX_ERR_INVALID;
    }
    if (static_cast<std::uint64_t>(c.bufferedCount) + inLength != b)
        return NIMBRAX_ERR_INVALID;
    if (inLength != 0)
        std::memcpy(c.buffer + c.bufferedCount, in, inLength);
    c.bufferedCount = 0;
    const NimbraxStatus status = ProcessBlock(id, c, c.buffer, out);
    if (status != NIMBRAX_OK)
        return status;
    const std::int32_t length = UnpaddedLength<b>(c.paddingId, out);
    if (length < 0)
        return NIMBRAX_ERR_INVALID;
    if (outLength != nullptr)
        *outLength = static_cast<std::uint32_t>(length);
    return NIMBRAX_OK;
}

template <class Context>
NimbraxStatus Final(std::uint32_t id, Context& c, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                    std::uint32_t* outLength)
{
    if (IsDecryptMode(c.modeId))
        return FinalDecrypt(id, c, in, inLength, out, outLength);
    if (inLength == 0)
        return FinalEncrypt(id, c, out, outLength);
    std::uint32_t first = 0, second = 0;
    NimbraxStatus status = Update(id, c, in, inLength, out, &first);
    if (status == NIMBRAX_OK)
        status = FinalEncrypt(id, c, out + first, &second);
    if (outLength != nullptr)
        *outLength = first + second;
    return status;
}

template <class Context>
void InitContext(std::uint32_t mode, std::int32_t padding, const std::uint8_t* iv, Context& c)
{
    constexpr int b = Context::kBlockBytes;
    c.modeId = mode;
    c.paddingId = padding;
    if (iv != nullptr)
        std::memcpy(c.chain, iv, b);
    else
        std::memset(c.chain, 0, b);
    std::memset(c.buffer, 0, b);
    c.bufferedCount = 0;
    c.counter = 0;
}

// Runs body on the typed context of a block-cipher container; NIMBRAX_ERR_INVALID for others.
template <class Body>
NimbraxStatus WithContext(NimbraxContainer* container, void* context, Body body)
{
    switch (container->algorithmId) {
    case NIMBRAX_ID_AES128:
    case NIMBRAX_ID_AES192:
    case NIMBRAX_ID_AES256: return body(*static_cast<AesStreamContext*>(context));
    case NIMBRAX_ID_DES: return body(*static_cast<DesStreamContext*>(context));
    case NIMBRAX_ID_TDES: return body(*static_cast<TdesStreamContext*>(context));
    default: return NIMBRAX_ERR_INVALID;
    }
}

bool IsDesFamily(std::uint32_t id) { return id == NIMBRAX_ID_DES || id == NIMBRAX_ID_TDES; }

} // namespace

// ---- stream slots ----

NimbraxStatus Zorq_cipherInit(NimbraxContainer* container, std::uint32_t modeId, std::int32_t paddingId,
                              const std::uint8_t* key, std::int32_t keyLength, const std::uint8_t* iv)
{
    void* context = NimbraxContext(container);
    if (context == nullptr || key == nullptr)
        return NIMBRAX_ERR_NULL;
    if (!IsEncryptMode(modeId) && !IsDecryptMode(modeId))
        return NIMBRAX_ERR_INVALID;

    const std::uint32_t id = container->algorithmId;
    std::uint32_t scheduleId = id;
    switch (id) {
    case NIMBRAX_ID_AES128: if (keyLength != 16) return NIMBRAX_ERR_INVALID; break;
    case NIMBRAX_ID_AES192: if (keyLength != 24) return NIMBRAX_ERR_INVALID; break;
    case NIMBRAX_ID_AES256: if (keyLength != 32) return NIMBRAX_ERR_INVALID; break;
    case NIMBRAX_ID_DES: if (keyLength != 8) return NIMBRAX_ERR_INVALID; break;
    case NIMBRAX_ID_TDES:
        if (keyLength == 24)
            scheduleId = NIMBRAX_ID_TDES_3KEY;
        else if (keyLength != 16)
            return NIMBRAX_ERR_INVALID;
        break;
    default: return NIMBRAX_ERR_INVALID;
    }
    if (paddingId != NIMBRAX_PAD_DEFAULT && (paddingId < NIMBRAX_PAD_PKCS7 || paddingId > NIMBRAX_PAD_NONE))
        return NIMBRAX_ERR_INVALID;

    return WithContext(container, context, [&](auto& c) {
        InitContext(modeId, paddingId, iv, c);
        // ECB and CBC decryption run the inverse cipher; CFB, OFB and CTR decrypt with the forward one.
        const bool inverse = modeId == NIMBRAX_MODE_ECB_DECRYPT || modeId == NIMBRAX_MODE_CBC_DECRYPT;
        const NimbraxStatus status = inverse ? Zorq_setDecryptKey(scheduleId, key, c.schedule)
                                             : Zorq_setEncryptKey(scheduleId, key, c.schedule);
        // AES counters start from the IV's last four bytes; DES counters always start at 0.
        if (AesRounds(id) != 0 && iv != nullptr)
            c.counter = Zorq_loadBE32(iv + 12);
        return status;
    });
}

NimbraxStatus Zorq_cipherUpdate(NimbraxContainer* container, const std::uint8_t* in, std::uint32_t inLength,
                                std::uint8_t* out, std::uint32_t* outLength)
{
    if (outLength != nullptr)
        *outLength = 0;
    void* context = NimbraxContext(container);
    if (context == nullptr || (inLength != 0 && (in == nullptr || out == nullptr)))
        return NIMBRAX_ERR_NULL;
    if (outLength == nullptr && IsDesFamily(container->algorithmId))
        return NIMBRAX_ERR_NULL;
    return WithContext(container, context,
                       [&](auto& c) { return Update(container->algorithmId, c, in, inLength, out, outLength); });
}

NimbraxStatus Zorq_cipherFinal(NimbraxContainer* container, const std::uint8_t* in, std::uint32_t inLength,
                               std::uint8_t* out, std::uint32_t* outLength)
{
    if (outLength != nullptr)
        *outLength = 0;
    void* context = NimbraxContext(container);
    if (context == nullptr || out == nullptr || (inLength != 0 && in == nullptr))
        return NIMBRAX_ERR_NULL;
    if (outLength == nullptr && inLength != 0 && IsDesFamily(container->algorithmId))
        return NIMBRAX_ERR_NULL;
    return WithContext(container, context,
                       [&](auto& c) { return Final(container->algorithmId, c, in, inLength, out, outLength); });
}

// ---- the one-shot pair ----

namespace {

NimbraxStatus OneShotAes(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key, int bits, bool encrypt)
{
    if (out == nullptr || in == nullptr || key == nullptr)
        return NIMBRAX_ERR_NULL;
    std::uint32_t schedule[AES_MAX_SCHEDULE_WORDS];
    if (encrypt)
        Zorq_encryptAESBlock(schedule, Zorq_setAESEncryptKey(schedule, key, bits), in, out);
    else
        Zorq_decryptAESBlock(schedule, Zorq_setAESDecryptKey(schedule, key, bits), in, out);
    NBWipe(schedule, sizeof schedule);
    return NIMBRAX_OK;
}

NimbraxStatus OneShotDes(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key, bool encrypt)
{
    if (out == nullptr || in == nullptr || key == nullptr)
        return NIMBRAX_ERR_NULL;
    std::uint32_t schedule[DES_SCHEDULE_WORDS];
    Zorq_setDESKey(schedule, key, encrypt ? 0 : 15, encrypt ? 1 : -1);
    Zorq_cryptDESBlock(schedule, in, out);
    NBWipe(schedule, sizeof schedule);
    return NIMBRAX_OK;
}

NimbraxStatus OneShotTdes(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key, bool encrypt)
{
    if (out == nullptr || in == nullptr || key == nullptr)
        return NIMBRAX_ERR_NULL;
    std::uint32_t schedule[TDES_SCHEDULE_WORDS];
    Zorq_setTDESKey(schedule, key, 16, encrypt ? 1 : -1);
    Zorq_cryptTDESBlock(schedule, in, out);
    NBWipe(schedule, sizeof schedule);
    return NIMBRAX_OK;
}

} // namespace

NimbraxStatus Zorq_cipherEncryptAES128(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key)
{
    return OneShotAes(out, in, key, 128, true);
}
NimbraxStatus Zorq_cipherDecryptAES128(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key)
{
    return OneShotAes(out, in, key, 128, false);
}
NimbraxStatus Zorq_cipherEncryptAES192(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key)
{
    return OneShotAes(out, in, key, 192, true);
}
NimbraxStatus Zorq_cipherDecryptAES192(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key)
{
    return OneShotAes(out, in, key, 192, false);
}
NimbraxStatus Zorq_cipherEncryptAES256(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key)
{
    return OneShotAes(out, in, key, 256, true);
}
NimbraxStatus Zorq_cipherDecryptAES256(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key)
{
    return OneShotAes(out, in, key, 256, false);
}
NimbraxStatus Zorq_cipherEncryptDES(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key)
{
    return OneShotDes(out, in, key, true);
}
NimbraxStatus Zorq_cipherDecryptDES(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key)
{
    return OneShotDes(out, in, key, false);
}
NimbraxStatus Zorq_cipherEncryptTDES(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key)
{
    return OneShotTdes(out, in, key, true);
}
NimbraxStatus Zorq_cipherDecryptTDES(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key)
{
    return OneShotTdes(out, in, key, false);
}

// ---- key schedule selectors ----

NimbraxStatus Zorq_setEncryptKey(std::uint32_t containerId, const std::uint8_t* key, std::uint32_t* schedule)
{
    if (key == nullptr || schedule == nullptr)
        return NIMBRAX_ERR_NULL;
    switch (containerId) {
    case NIMBRAX_ID_AES128: Zorq_setAESEncryptKey(schedule, key, 128); return NIMBRAX_OK;
    case NIMBRAX_ID_AES192: Zorq_setAESEncryptKey(schedule, key, 192); return NIMBRAX_OK;
    case NIMBRAX_ID_AES256: Zorq_setAESEncryptKey(schedule, key, 256); return NIMBRAX_OK;
    case NIMBRAX_ID_DES: Zorq_setDESKey(schedule, key, 0, 1); return NIMBRAX_OK;
    case NIMBRAX_ID_TDES: Zorq_setTDESKey(schedule, key, 16, 1); return NIMBRAX_OK;
    case NIMBRAX_ID_TDES_3KEY: Zorq_setTDESKey(schedule, key, 24, 1); return NIMBRAX_OK;
    default: return NIMBRAX_ERR_INVALID;
    }
}

NimbraxStatus Zorq_setDecryptKey(std::uint32_t containerId, const std::uint8_t* key, std::uint32_t* schedule)
{
    if (key == nullptr || schedule == nullptr)
        return NIMBRAX_ERR_NULL;
    switch (containerId) {
    case NIMBRAX_ID_AES128: Zorq_setAESDecryptKey(schedule, key, 128); return NIMBRAX_OK;
    case NIMBRAX_ID_AES192: Zorq_setAESDecryptKey(schedule, key, 192); return NIMBRAX_OK;
    case NIMBRAX_ID_AES256: Zorq_setAESDecryptKey(schedule, key, 256); return NIMBRAX_OK;
    case NIMBRAX_ID_DES: Zorq_setDESKey(schedule, key, 15, -1); return NIMBRAX_OK;
    case NIMBRAX_ID_TDES: Zorq_setTDESKey(schedule, key, 16, -1); return NIMBRAX_OK;
    case NIMBRAX_ID_TDES_3KEY: Zorq_setTDESKey(schedule, key, 24, -1); return NIMBRAX_OK;
    default: return NIMBRAX_ERR_INVALID;
    }
}

// ---- single-block mode functions ----
// The copies of the input ("scratch") live on each call's stack, so the functions are
// re-entrant and out may overwrite in.

NimbraxStatus Zorq_encryptECB(std::uint32_t id, std::uint8_t* out, const std::uint8_t* in, const std::uint32_t* schedule)
{
    return Forward(id, schedule, in, out) ? NIMBRAX_OK : NIMBRAX_ERR_INVALID;
}

NimbraxStatus Zorq_decryptECB(std::uint32_t id, std::uint8_t* out, const std::uint8_t* in, const std::uint32_t* schedule)
{
    return Inverse(id, schedule, in, out) ? NIMBRAX_OK : NIMBRAX_ERR_INVALID;
}

NimbraxStatus Zorq_encryptCBC(std::uint32_t id, std::uint8_t* out, const std::uint8_t* in, const std::uint32_t* schedule,
                              std::uint8_t* chain)
{
    const int b = BlockBytesOf(id);
    if (b == 0)
        return NIMBRAX_ERR_INVALID;
    XorInto(chain, chain, in, b);
    Forward(id, schedule, chain, out);
    std::memcpy(chain, out, b);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_decryptCBC(std::uint32_t id, std::uint8_t* out, const std::uint8_t* in, const std::uint32_t* schedule,
                              std::uint8_t* chain)
{
    const int b = BlockBytesOf(id);
    if (b == 0)
        return NIMBRAX_ERR_INVALID;
    std::uint8_t scratch[AES_BLOCK_BYTES];
    std::memcpy(scratch, in, b);
    Inverse(id, schedule, scratch, out);
    XorInto(out, out, chain, b);
    std::memcpy(chain, scratch, b);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_encryptCFB(std::uint32_t id, std::uint8_t* out, const std::uint8_t* in, const std::uint32_t* schedule,
                              std::uint8_t* chain)
{
    const int b = BlockBytesOf(id);
    if (b == 0)
        return NIMBRAX_ERR_INVALID;
    std::uint8_t keystream[AES_BLOCK_BYTES] = {};
    Forward(id, schedule, chain, keystream);
    XorInto(out, keystream, in, b);
    std::memcpy(chain, out, b);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_decryptCFB(std::uint32_t id, std::uint8_t* out, const std::uint8_t* in, const std::uint32_t* schedule,
                              std::uint8_t* chain)
{
    const int b = BlockBytesOf(id);
    if (b == 0)
        return NIMBRAX_ERR_INVALID;
    std::uint8_t scratch[AES_BLOCK_BYTES], keystream[AES_BLOCK_BYTES] = {};
    std::memcpy(scratch, in, b);
    Forward(id, schedule, chain, keystream);
    XorInto(out, keystream, scratch, b);
    std::memcpy(chain, scratch, b);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_cryptOFB(std::uint32_t id, std::uint8_t* out, const std::uint8_t* in, const std::uint32_t* schedule,
                            std::uint8_t* chain)
{
    const int b = BlockBytesOf(id);
    if (b == 0)
        return NIMBRAX_ERR_INVALID;
    Forward(id, schedule, chain, chain);
    XorInto(out, chain, in, b);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_cryptCTR(std::uint32_t id, std::uint8_t* out, const std::uint8_t* in, const std::uint32_t* schedule,
                            std::uint8_t* chain, std::uint32_t counter)
{
    const int b = BlockBytesOf(id);
    if (b == 0)
        return NIMBRAX_ERR_INVALID;
    chain[b - 4] = static_cast<std::uint8_t>(counter >> 24);
    chain[b - 3] = static_cast<std::uint8_t>(counter >> 16);
    chain[b - 2] = static_cast<std::uint8_t>(counter >> 8);
    chain[b - 1] = static_cast<std::uint8_t>(counter);
    std::uint8_t keystream[AES_BLOCK_BYTES] = {};
    Forward(id, schedule, chain, keystream);
    XorInto(out, keystream, in, b);
    return NIMBRAX_OK;
}
