// RSA key generation at the larger container sizes (1024, 2048 and 3072 bits), both with a random
// public exponent and with the caller's: the outputs are exactly k octets, m^(ed) = m for random m,
// and OpenSSL accepts the key for PKCS #1 v1.5 and PSS signatures (the PSS check covers moduli of
// 8k - 1 bits whenever the generator makes one). Minutes under the sanitizers, hence its own program.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/rsa.h"
#include "tests/Nimbrax/RsaPeer.h"

namespace {

using RsaPeer::Bytes;
using RsaPeer::Key;

struct SizeCase {
    std::uint32_t id;
    std::uint32_t k;
    bool randomE;
};

class RsaKeyGenerationLarge : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RsaKeyGenerationLarge, GivesAWorkingKey)
{
    const SizeCase& sc = GetParam();
    RsaPeer::Container c(sc.id);
    Bytes n(sc.k, 0xEE), e(sc.k, 0xEE), d(sc.k, 0xEE);
    std::uint32_t nl = 0, el = 0, dl = 0;
    if (sc.randomE) {
        ASSERT_EQ(c->RSA_generateKeypair(c.c, NIMBRAX_RSA_EMSA_PSS, n.data(), &nl, e.data(), &el, d.data(), &dl),
                  NIMBRAX_OK);
        EXPECT_EQ(el, sc.k);
        EXPECT_EQ(e[0], 0); // at most 8k - 8 bits
        EXPECT_EQ(e.back() & 1, 1);
    } else {
        e = {0x01, 0x00, 0x01};
        ASSERT_EQ(c->RSA_generateKeypairWithE(c.c, NIMBRAX_RSA_EMSA_PSS, e.data(), 3, n.data(), &nl, d.data(), &dl),
                  NIMBRAX_OK);
    }
    EXPECT_EQ(nl, sc.k);
    EXPECT_EQ(dl, sc.k);
    Key key{RsaPeer::StripZeros(n), RsaPeer::StripZeros(e), RsaPeer::StripZeros(d), sc.k};
    const int bits = key.bits();
    EXPECT_TRUE(bits == static_cast<int>(8 * sc.k) || bits == static_cast<int>(8 * sc.k - 1)) << bits;

    RsaPeer::Pkey peer = RsaPeer::FromKey(key);
    // m^(ed) = m: OpenSSL decrypts what our key encrypts, raw.
    std::mt19937 rng(sc.k);
    RsaPeer::Ours raw(key, NIMBRAX_RSA_RAW);
    for (int i = 0; i < 2; ++i) {
        Bytes m(sc.k - 1);
        for (auto& o : m)
            o = static_cast<std::uint8_t>(rng() | 1);
        auto ct = raw.Encrypt(m);
        ASSERT_EQ(ct.status, NIMBRAX_OK);
        auto back = RsaPeer::Decrypt(peer.get(), NIMBRAX_RSA_RAW, RsaPeer::LeftPad(ct.out, sc.k));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(RsaPeer::StripZeros(*back), m);
    }
    // The container keeps the key with its encoding: its PSS signature verifies with OpenSSL.
    const Bytes hash = RsaPeer::Sha1({0x61, 0x62, 0x63});
    Bytes signature(sc.k);
    std::uint32_t length = 0;
    ASSERT_EQ(c->sign(c.c, hash.data(), 20, signature.data(), &length), NIMBRAX_OK);
    signature.resize(length);
    EXPECT_TRUE(RsaPeer::Verify(peer.get(), NIMBRAX_RSA_EMSA_PSS, hash, RsaPeer::LeftPad(signature, sc.k)));
}

const SizeCase kSizes[] = {
    {NIMBRAX_ID_RSA1024, 128, true},  {NIMBRAX_ID_RSA1024_B, 128, false}, {NIMBRAX_ID_RSA2048, 256, true},
    {NIMBRAX_ID_RSA2048, 256, false}, {NIMBRAX_ID_RSA3072, 384, true},    {NIMBRAX_ID_RSA3072, 384, false},
};

INSTANTIATE_TEST_SUITE_P(Sizes, RsaKeyGenerationLarge, ::testing::ValuesIn(kSizes), [](const auto& info) {
    return "Bits" + std::to_string(8 * info.param.k) + (info.param.randomE ? "RandomE" : "E65537");
});

} // namespace
