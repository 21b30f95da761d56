#pragma once
// Starts the CrAL C interface once for a test program, as the framework start-up does, and
// OpenSSL's AES-128-CBC as the independent reference of what the provider must produce.

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "CrAL/CrAL.h"

namespace CrALSDKTest {

using Bytes = std::vector<std::uint8_t>;

// The initialisation vector of every stored value. Stored settings were written under it, so
// it is pinned here as data, not taken from the code under test.
inline const Bytes kFixedIV = {0x3A, 0x91, 0x5C, 0x0E, 0xD7, 0x42, 0xB8, 0x6F,
                               0x13, 0xE4, 0x7D, 0xA0, 0x29, 0xC6, 0x58, 0xF3};

inline const Bytes kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                           0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

class CrALEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(C_Initialize(), CRAL_OK); }
    void TearDown() override { C_Finalize(); }
};

// Registered once per program, whichever test files include this header.
inline ::testing::Environment* const gCrALEnvironment = ::testing::AddGlobalTestEnvironment(new CrALEnvironment);

// AES-128-CBC with PKCS #7 padding; false when OpenSSL refuses (a bad padding on decryption).
inline bool OpenSSLCbc(bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in, Bytes& out)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr) {
        return false;
    }
    out.assign(in.size() + 32, 0);
    int length = 0;
    int finalLength = 0;
    const bool ok =
        EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) == 1 &&
        EVP_CipherUpdate(context, out.data(), &length, in.data(), static_cast<int>(in.size())) == 1 &&
        EVP_CipherFinal_ex(context, out.data() + length, &finalLength) == 1;
    EVP_CIPHER_CTX_free(context);
    out.resize(ok ? static_cast<std::size_t>(length + finalLength) : 0);
    return ok;
}

inline Bytes Pattern(std::size_t length, std::uint8_t seed)
{
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
}

} // namespace CrALSDKTest
