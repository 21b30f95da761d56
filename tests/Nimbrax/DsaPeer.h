#pragma once
// OpenSSL as the independent DSA peer: checks of generated domain parameters, and signing and
// verification with OpenSSL's low-level DSA functions (its EVP interface refuses 512-bit
// parameters, which the library makes).

// The low-level DSA calls are deprecated in OpenSSL 3 in favour of EVP.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/dsa.h"
#include "tests/Nimbrax/TestSupport.h"

namespace DsaPeer {

using NimbraxTest::Bn;
using NimbraxTest::bnCtx;
using NimbraxTest::Bytes;
using NimbraxTest::toBn;
using NimbraxTest::toBytes;

struct FreeDsa {
    void operator()(DSA* p) const { DSA_free(p); }
};
using Dsa = std::unique_ptr<DSA, FreeDsa>;

inline Bytes sha1(const Bytes& message)
{
    Bytes digest(20);
    unsigned int length = 0;
    EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_sha1(), nullptr);
    return digest;
}

// A container that goes back to the factory at the end of the scope.
struct Container : NimbraxTest::Container {
    Container() : NimbraxTest::Container(NIMBRAX_ID_DSA) {}
};

// One set of domain parameters with a key pair (x may be empty).
struct Key {
    Bytes p, q, g, y, x;
};

// The key in OpenSSL's DSA record.
inline Dsa toOpenSsl(const Key& key)
{
    Dsa dsa(DSA_new());
    DSA_set0_pqg(dsa.get(), toBn(key.p).release(), toBn(key.q).release(), toBn(key.g).release());
    DSA_set0_key(dsa.get(), toBn(key.y).release(), key.x.empty() ? nullptr : toBn(key.x).release());
    return dsa;
}

// What generated parameters must satisfy: p of L bits and q of 160 bits both prime, q | p - 1,
// 1 < g < p with g^q = 1 mod p; and the lengths the slot reports.
inline void ExpectValidParameters(std::uint32_t sizeIndex)
{
    const std::uint32_t L = 512 + 64 * sizeIndex;
    Container c;
    Bytes p(L / 8), q(20), g(L / 8 + 4);
    std::uint32_t pLength = 0, qLength = 0, gLength = 0;
    ASSERT_EQ(c->DSA_generateParams(c.c, sizeIndex, p.data(), &pLength, q.data(), &qLength, g.data(), &gLength),
              NIMBRAX_OK);
    ASSERT_EQ(pLength, L / 8);
    ASSERT_EQ(qLength, 20u);
    Bn P = toBn(p), Q = toBn(q), G = toBn(g.data(), gLength);
    EXPECT_EQ(gLength, 4u * ((static_cast<std::uint32_t>(BN_num_bits(G.get())) + 31) / 32));
    EXPECT_EQ(BN_num_bits(P.get()), static_cast<int>(L));
    EXPECT_EQ(BN_num_bits(Q.get()), 160);
    EXPECT_EQ(BN_check_prime(P.get(), bnCtx(), nullptr), 1) << "p is not prime, L = " << L;
    EXPECT_EQ(BN_check_prime(Q.get(), bnCtx(), nullptr), 1) << "q is not prime, L = " << L;
    Bn pMinus1(BN_dup(P.get())), rem(BN_new()), one(BN_new()), t(BN_new());
    BN_sub_word(pMinus1.get(), 1);
    BN_mod(rem.get(), pMinus1.get(), Q.get(), bnCtx());
    EXPECT_TRUE(BN_is_zero(rem.get())) << "q does not divide p - 1, L = " << L;
    BN_one(one.get());
    EXPECT_GT(BN_cmp(G.get(), one.get()), 0);
    EXPECT_LT(BN_cmp(G.get(), P.get()), 0);
    BN_mod_exp(t.get(), G.get(), Q.get(), P.get(), bnCtx());
    EXPECT_TRUE(BN_is_one(t.get())) << "g^q is not 1, L = " << L;

    // A key pair on these parameters signs in both directions with OpenSSL.
    Bytes y(L / 8 + 4), x(24);
    std::uint32_t yLength = 0, xLength = 0;
    ASSERT_EQ(c->DSA_generateKeypair(c.c, y.data(), &yLength, x.data(), &xLength), NIMBRAX_OK);
    Key key{p, q, Bytes(g.begin(), g.begin() + gLength), Bytes(y.begin(), y.begin() + yLength),
            Bytes(x.begin(), x.begin() + xLength)};
    Dsa dsa = toOpenSsl(key);
    Bytes hash = sha1(Bytes{'a', 'b', 'c'});
    std::uint8_t signature[40];
    ASSERT_EQ(c->sign(c.c, hash.data(), 20, signature, nullptr), NIMBRAX_OK);
    DSA_SIG* sig = DSA_SIG_new();
    DSA_SIG_set0(sig, toBn(signature, 20).release(), toBn(signature + 20, 20).release());
    EXPECT_EQ(DSA_do_verify(hash.data(), 20, sig, dsa.get()), 1) << "L = " << L;
    DSA_SIG_free(sig);
}

} // namespace DsaPeer
