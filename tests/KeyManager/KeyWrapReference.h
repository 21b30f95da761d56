#pragma once
// The reference for the key manager's key wrap: OpenSSL's AES_wrap_key, and for a single 8-byte
// block (which OpenSSL refuses) a direct model of the index-based wrapping over OpenSSL's AES block.

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>

#include <stdint.h>
#include <string.h>

#include <vector>

namespace KeyWrapReference {

inline std::vector<uint8_t> Model(const uint8_t* kek, int kekBits, const uint8_t* input, size_t n)
{
    AES_KEY key;
    AES_set_encrypt_key(kek, kekBits, &key);
    const size_t blocks = n / 8;
    uint8_t a[8];
    memset(a, 0xA6, 8);
    std::vector<uint8_t> r(input, input + n);
    for (uint64_t j = 0; j <= 5; ++j) {
        for (size_t i = 1; i <= blocks; ++i) {
            uint8_t b[16];
            memcpy(b, a, 8);
            memcpy(b + 8, &r[8 * (i - 1)], 8);
            AES_encrypt(b, b, &key);
            const uint64_t t = blocks * j + i;
            for (int k = 0; k < 8; ++k) {
                a[k] = b[k] ^ static_cast<uint8_t>(t >> (56 - 8 * k));
            }
            memcpy(&r[8 * (i - 1)], b + 8, 8);
        }
    }
    // Sized once and filled: GCC 12 misreads an insert after the first 8 bytes at -O2.
    std::vector<uint8_t> out(8 + n);
    memcpy(out.data(), a, 8);
    memcpy(out.data() + 8, r.data(), n);
    return out;
}

// The wrapped form of n bytes (a multiple of 8) under the default initial value.
inline std::vector<uint8_t> Wrap(const uint8_t* kek, int kekBits, const uint8_t* input, size_t n)
{
    if (n == 8) {
        return Model(kek, kekBits, input, n);
    }
    AES_KEY key;
    AES_set_encrypt_key(kek, kekBits, &key);
    std::vector<uint8_t> out(n + 8);
    if (AES_wrap_key(&key, nullptr, out.data(), input, static_cast<unsigned int>(n)) != static_cast<int>(n + 8)) {
        out.clear();
    }
    return out;
}

} // namespace KeyWrapReference
