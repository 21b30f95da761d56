#include "CrAL/KeyManagerAES.h"

#include <array>
#include <stdio.h>
#include <string.h>

namespace {

constexpr uint8_t xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00)); }

constexpr uint8_t gfMultiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1) {
            product ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr uint8_t rotateLeft(uint8_t x, int shift) { return static_cast<uint8_t>((x << shift) | (x >> (8 - shift))); }

// The S-box: the multiplicative inverse in GF(2^8) followed by the affine map. p runs over the
// powers of the generator 3 while q runs over the powers of its inverse, so q is p's inverse.
constexpr std::array<uint8_t, 256> makeSBox()
{
    std::array<uint8_t, 256> box{};
    uint8_t p = 1;
    uint8_t q = 1;
    do {
        p = static_cast<uint8_t>(p ^ xtime(p));
        q = static_cast<uint8_t>(q ^ (q << 1));
        q = static_cast<uint8_t>(q ^ (q << 2));
        q = static_cast<uint8_t>(q ^ (q << 4));
        if (q & 0x80) {
            q ^= 0x09;
        }
        box[p] = static_cast<uint8_t>(q ^ rotateLeft(q, 1) ^ rotateLeft(q, 2) ^ rotateLeft(q, 3) ^ rotateLeft(q, 4) ^
                                      0x63);
    } while (p != 1);
    box[0] = 0x63;
    return box;
}

constexpr std::array<uint8_t, 256> makeInverseSBox(const std::array<uint8_t, 256>& box)
{
    std::array<uint8_t, 256> inverse{};
    for (int x = 0; x < 256; ++x) {
        inverse[box[x]] = static_cast<uint8_t>(x);
    }
    return inverse;
}

constexpr std::array<uint8_t, 256> kSBox = makeSBox();
constexpr std::array<uint8_t, 256> kInverseSBox = makeInverseSBox(kSBox);
static_assert(kSBox[0x00] == 0x63 && kSBox[0x53] == 0xED, "S-box");

uint32_t subWord(uint32_t w)
{
    return (static_cast<uint32_t>(kSBox[w >> 24]) << 24) | (static_cast<uint32_t>(kSBox[(w >> 16) & 0xFF]) << 16) |
           (static_cast<uint32_t>(kSBox[(w >> 8) & 0xFF]) << 8) | kSBox[w & 0xFF];
}

uint32_t loadBigEndian(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void storeBigEndian(uint8_t* p, uint32_t w)
{
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

constexpr std::array<uint8_t, 256> makeMultiplyTable(uint8_t factor)
{
    std::array<uint8_t, 256> table{};
    for (int x = 0; x < 256; ++x) {
        table[x] = gfMultiply(static_cast<uint8_t>(x), factor);
    }
    return table;
}

constexpr std::array<uint8_t, 256> kTimes9 = makeMultiplyTable(0x09);
constexpr std::array<uint8_t, 256> kTimes11 = makeMultiplyTable(0x0B);
constexpr std::array<uint8_t, 256> kTimes13 = makeMultiplyTable(0x0D);
constexpr std::array<uint8_t, 256> kTimes14 = makeMultiplyTable(0x0E);

// InvMixColumns of one column held as a big-endian word.
uint32_t inverseMixWord(uint32_t w)
{
    uint8_t a[4];
    storeBigEndian(a, w);
    uint8_t r[4];
    for (int i = 0; i < 4; ++i) {
        r[i] = kTimes14[a[i]] ^ kTimes11[a[(i + 1) % 4]] ^ kTimes13[a[(i + 2) % 4]] ^ kTimes9[a[(i + 3) % 4]];
    }
    return loadBigEndian(r);
}

// MixColumns of one column: 2a0 + 3a1 + a2 + a3, rotating.
uint32_t mixWord(uint32_t w)
{
    uint8_t a[4];
    storeBigEndian(a, w);
    uint8_t r[4];
    for (int i = 0; i < 4; ++i) {
        const uint8_t next = a[(i + 1) % 4];
        r[i] = xtime(a[i]) ^ xtime(next) ^ next ^ a[(i + 2) % 4] ^ a[(i + 3) % 4];
    }
    return loadBigEndian(r);
}

int roundsForBits(int bits)
{
    switch (bits) {
    case 128:
        return 10;
    case 192:
        return 12;
    case 256:
        return 14;
    default:
        return 0;
    }
}

// The state as four big-endian column words; a round step works on bytes taken across columns.
struct State {
    uint32_t column[4];
};

void addRoundKey(State& s, const uint32_t* roundKey)
{
    for (int c = 0; c < 4; ++c) {
        s.column[c] ^= roundKey[c];
    }
}

// SubBytes and ShiftRows together: row r of column c comes from column c + r.
void subShift(State& s, const std::array<uint8_t, 256>& box, bool inverse)
{
    State out{};
    for (int c = 0; c < 4; ++c) {
        uint32_t w = 0;
        for (int r = 0; r < 4; ++r) {
            int from = inverse ? (c + 4 - r) % 4 : (c + r) % 4;
            uint8_t byte = static_cast<uint8_t>(s.column[from] >> (24 - 8 * r));
            w |= static_cast<uint32_t>(box[byte]) << (24 - 8 * r);
        }
        out.column[c] = w;
    }
    s = out;
}

void wipeBytes(void* bytes, size_t length)
{
    volatile uint8_t* p = static_cast<volatile uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        p[i] = 0xCC;
    }
}

const uint8_t kDefaultInitialValue[8] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};

} // namespace

int KMM_AES_setEncryptKey(const uint8_t* key, int bits, KMMAESKey* schedule)
{
    if (key == nullptr || schedule == nullptr) {
        return -1;
    }
    const int rounds = roundsForBits(bits);
    if (rounds == 0) {
        return -2;
    }
    const int keyWords = bits / 32;
    const int totalWords = 4 * (rounds + 1);
    uint32_t* w = schedule->roundKeys;
    for (int i = 0; i < keyWords; ++i) {
        w[i] = loadBigEndian(key + 4 * i);
    }
    uint32_t rcon = 0x01;
    for (int i = keyWords; i < totalWords; ++i) {
        uint32_t temp = w[i - 1];
        if (i % keyWords == 0) {
            temp = subWord((temp << 8) | (temp >> 24)) ^ (rcon << 24);
            rcon = xtime(static_cast<uint8_t>(rcon));
        } else if (keyWords > 6 && i % keyWords == 4) {
            temp = subWord(temp);
        }
        w[i] = w[i - keyWords] ^ temp;
    }
    for (int i = totalWords; i < static_cast<int>(KMM_AES_SCHEDULE_WORDS); ++i) {
        w[i] = 0;
    }
    schedule->rounds = static_cast<uint32_t>(rounds);
    return 0;
}

int KMM_AES_setDecryptKey(const uint8_t* key, int bits, KMMAESKey* schedule)
{
    const int status = KMM_AES_setEncryptKey(key, bits, schedule);
    if (status != 0) {
        return status;
    }
    const int rounds = static_cast<int>(schedule->rounds);
    uint32_t* w = schedule->roundKeys;
    for (int i = 0, j = rounds; i < j; ++i, --j) {
        for (int c = 0; c < 4; ++c) {
            uint32_t t = w[4 * i + c];
            w[4 * i + c] = w[4 * j + c];
            w[4 * j + c] = t;
        }
    }
    for (int i = 4; i < 4 * rounds; ++i) {
        w[i] = inverseMixWord(w[i]);
    }
    return 0;
}

void KMM_AES_wipeKey(KMMAESKey* schedule)
{
    if (schedule == nullptr) {
        return;
    }
    volatile uint32_t* w = schedule->roundKeys;
    for (uint32_t i = 0; i < KMM_AES_SCHEDULE_WORDS; ++i) {
        w[i] = 0xCC;
    }
}

namespace {

// The cipher and the equivalent inverse cipher run the same rounds: only the S-box, the row
// shift's direction and the column mixing differ.
void runRounds(const uint8_t* input, uint8_t* output, const KMMAESKey* schedule,
               const std::array<uint8_t, 256>& box, bool inverse, uint32_t (*mix)(uint32_t))
{
    State s;
    for (int c = 0; c < 4; ++c) {
        s.column[c] = loadBigEndian(input + 4 * c);
    }
    const uint32_t* rk = schedule->roundKeys;
    const int rounds = static_cast<int>(schedule->rounds);
    addRoundKey(s, rk);
    for (int round = 1; round <= rounds; ++round) {
        subShift(s, box, inverse);
        if (round != rounds) {
            for (int c = 0; c < 4; ++c) {
                s.column[c] = mix(s.column[c]);
            }
        }
        addRoundKey(s, rk + 4 * round);
    }
    for (int c = 0; c < 4; ++c) {
        storeBigEndian(output + 4 * c, s.column[c]);
    }
}

} // namespace

void KMM_AES_encryptBlock(const uint8_t* input, uint8_t* output, const KMMAESKey* schedule)
{
    runRounds(input, output, schedule, kSBox, false, mixWord);
}

void KMM_AES_decryptBlock(const uint8_t* input, uint8_t* output, const KMMAESKey* schedule)
{
    runRounds(input, output, schedule, kInverseSBox, true, inverseMixWord);
}

int KMM_AES_wrapKey(const KMMAESKey* encryptSchedule, const uint8_t* initialValue, uint8_t* output,
                    const uint8_t* input, uint32_t n)
{
    if (encryptSchedule == nullptr || output == nullptr || input == nullptr || n < 8 || n % 8 != 0 ||
        n > 0x7FFFFFF0u) {
        return -1;
    }
    const uint8_t* iv = initialValue != nullptr ? initialValue : kDefaultInitialValue;
    const uint64_t blocks = n / 8;
    uint8_t a[8];
    memcpy(a, iv, 8);
    uint8_t* r = output + 8;
    memmove(r, input, n);
    uint8_t b[16];
    for (uint64_t j = 0; j < 6; ++j) {
        for (uint64_t i = 1; i <= blocks; ++i) {
            memcpy(b, a, 8);
            memcpy(b + 8, r + 8 * (i - 1), 8);
            KMM_AES_encryptBlock(b, b, encryptSchedule);
            const uint64_t t = blocks * j + i;
            for (int k = 0; k < 8; ++k) {
                a[k] = b[k] ^ static_cast<uint8_t>(t >> (56 - 8 * k));
            }
            memcpy(r + 8 * (i - 1), b + 8, 8);
        }
    }
    memcpy(output, a, 8);
    wipeBytes(b, sizeof b);
    return static_cast<int>(n + 8);
}

int KMM_AES_unwrapKey(const KMMAESKey* decryptSchedule, const uint8_t* initialValue, uint8_t* output,
                      const uint8_t* input, uint32_t m)
{
    if (decryptSchedule == nullptr || output == nullptr || input == nullptr || m < 16 || m % 8 != 0 ||
        m > 0x7FFFFFF8u) {
        return -1;
    }
    const uint8_t* iv = initialValue != nullptr ? initialValue : kDefaultInitialValue;
    const uint32_t n = m - 8;
    const uint64_t blocks = n / 8;
    uint8_t a[8];
    memcpy(a, input, 8);
    uint8_t* r = output;
    memmove(r, input + 8, n);
    uint8_t b[16];
    for (uint64_t j = 6; j-- > 0;) {
        for (uint64_t i = blocks; i >= 1; --i) {
            const uint64_t t = blocks * j + i;
            for (int k = 0; k < 8; ++k) {
                b[k] = a[k] ^ static_cast<uint8_t>(t >> (56 - 8 * k));
            }
            memcpy(b + 8, r + 8 * (i - 1), 8);
            KMM_AES_decryptBlock(b, b, decryptSchedule);
            memcpy(a, b, 8);
            memcpy(r + 8 * (i - 1), b + 8, 8);
        }
    }
    wipeBytes(b, sizeof b);
    uint8_t difference = 0;
    for (int k = 0; k < 8; ++k) {
        difference |= static_cast<uint8_t>(a[k] ^ iv[k]);
    }
    if (difference != 0) {
        wipeBytes(output, n);
        return 0;
    }
    return static_cast<int>(n);
}

int KMM_AES_wrapTest(const uint8_t* kek, int kekBits, const uint8_t* keyData, const uint8_t* expected, uint32_t n)
{
    KMMAESKey schedule;
    uint8_t output[64 + 8];
    if (n > 64) {
        return 0;
    }
    bool wrapAgrees = false;
    bool unwrapAgrees = false;
    if (KMM_AES_setEncryptKey(kek, kekBits, &schedule) == 0 &&
        KMM_AES_wrapKey(&schedule, nullptr, output, keyData, n) == static_cast<int>(n + 8)) {
        // The whole output counts, integrity value included.
        wrapAgrees = memcmp(output, expected, n + 8) == 0;
    }
    if (KMM_AES_setDecryptKey(kek, kekBits, &schedule) == 0 &&
        KMM_AES_unwrapKey(&schedule, nullptr, output, expected, n + 8) == static_cast<int>(n)) {
        unwrapAgrees = memcmp(output, keyData, n) == 0;
    }
    KMM_AES_wipeKey(&schedule);
    return wrapAgrees && unwrapAgrees ? 1 : 0;
}
