// DSA: the NIST signature-verification vectors (L = 1024, N = 160, SHA-1), signatures both ways
// with OpenSSL, generated parameters checked by OpenSSL, the refused inputs, the SEED arithmetic
// and the allocation failures.

#include "tests/Nimbrax/DsaPeer.h"

#include "Nimbrax/NBMalloc.h"
#include "tests/Nimbrax/VectorFile.h"

#include <gtest/gtest.h>

#include <random>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace DsaPeer;
using VectorFile::Hex;
using VectorFile::ToHex;

// ---- the NIST SigVer files -------------------------------------------------------------------

const char* const kVectorFolder = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/DSA/";

struct SigVerCase {
    std::string where;
    Key key;
    Bytes message, r, s;
    bool valid;
};

// The cases of the groups whose header is one of `groups` ("[mod = ...]"): each group's P, Q and
// G stand before its cases; a case ends with its Result line.
std::vector<SigVerCase> LoadSigVer(const std::string& file, const std::vector<std::string>& groups)
{
    std::ifstream in(std::string(kVectorFolder) + file);
    EXPECT_TRUE(in) << "cannot read " << kVectorFolder << file << " (package python3-cryptography-vectors)";
    std::vector<SigVerCase> cases;
    bool inGroup = false;
    Key params;
    SigVerCase current;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = VectorFile::Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[') {
            inGroup = false;
            for (const std::string& g : groups)
                inGroup = inGroup || line == "[mod = " + g + "]";
            continue;
        }
        if (!inGroup)
            continue;
        const std::size_t equals = line.find('=');
        const std::string name = VectorFile::Trim(line.substr(0, equals));
        const std::string value = VectorFile::Trim(line.substr(equals + 1));
        if (name == "P") params.p = Hex(value);
        else if (name == "Q") params.q = Hex(value);
        else if (name == "G") params.g = Hex(value);
        else if (name == "Msg") {
            current = SigVerCase{};
            current.where = file + ":" + std::to_string(number);
            current.key = params;
            current.message = Hex(value);
        } else if (name == "X") current.key.x = Hex(value);
        else if (name == "Y") current.key.y = Hex(value);
        else if (name == "R") current.r = Hex(value);
        else if (name == "S") current.s = Hex(value);
        else if (name == "Result") {
            current.valid = value[0] == 'P';
            cases.push_back(current);
        }
    }
    return cases;
}

Bytes pad(const Bytes& value, std::size_t length)
{
    Bytes out(length > value.size() ? length - value.size() : 0, 0);
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

void setKey(const Container& c, const Key& key)
{
    ASSERT_EQ(c->DSA_setParams(c.c, key.p.data(), static_cast<std::uint32_t>(key.p.size()), key.q.data(),
                               static_cast<std::uint32_t>(key.q.size()), key.g.data(),
                               static_cast<std::uint32_t>(key.g.size())),
              NIMBRAX_OK);
    ASSERT_EQ(c->DSA_setKey(c.c, key.y.data(), static_cast<std::uint32_t>(key.y.size()),
                            key.x.empty() ? nullptr : key.x.data(), static_cast<std::uint32_t>(key.x.size())),
              NIMBRAX_OK);
}

std::vector<SigVerCase> Vectors1024()
{
    std::vector<SigVerCase> all = LoadSigVer("FIPS_186-3/SigVer.rsp", {"L=1024, N=160, SHA-1"});
    std::vector<SigVerCase> older = LoadSigVer("FIPS_186-2/SigVer.rsp", {"1024"});
    all.insert(all.end(), older.begin(), older.end());
    return all;
}

TEST(DsaSigVer, NistVectorsVerifyAsStated)
{
    const std::vector<SigVerCase> cases = Vectors1024();
    ASSERT_EQ(cases.size(), 30u);
    for (const SigVerCase& cs : cases) {
        Container c;
        setKey(c, cs.key);
        Bytes signature = pad(cs.r, 20);
        Bytes s = pad(cs.s, 20);
        signature.insert(signature.end(), s.begin(), s.end());
        const Bytes hash = sha1(cs.message);
        NimbraxStatus result = 1;
        const NimbraxStatus status = c->verify(c.c, hash.data(), 20, signature.data(), 40, &result);
        // r or s outside (0, q) is refused by the call; either way the cell says whether it matched.
        EXPECT_TRUE(status == NIMBRAX_OK || (!cs.valid && status == NIMBRAX_ERR_FAILED)) << cs.where;
        EXPECT_EQ(result, cs.valid ? NIMBRAX_OK : NIMBRAX_ERR_VERIFY) << cs.where;
    }
}

// ---- two ways with OpenSSL -------------------------------------------------------------------

void SignBothWays(const Key& key, const std::string& name)
{
    Container c;
    setKey(c, key);
    Dsa dsa = toOpenSsl(key);
    for (int i = 0; i < 8; ++i) {
        const Bytes hash = sha1(Bytes(static_cast<std::size_t>(i + 1), static_cast<std::uint8_t>(i)));
        // ours -> OpenSSL
        std::uint8_t signature[40];
        std::uint32_t length = 0;
        ASSERT_EQ(c->sign(c.c, hash.data(), 20, signature, &length), NIMBRAX_OK) << name;
        EXPECT_EQ(length, 40u);
        DSA_SIG* sig = DSA_SIG_new();
        DSA_SIG_set0(sig, toBn(signature, 20).release(), toBn(signature + 20, 20).release());
        EXPECT_EQ(DSA_do_verify(hash.data(), 20, sig, dsa.get()), 1) << name << " case " << i;
        DSA_SIG_free(sig);
        // OpenSSL -> ours
        DSA_SIG* theirs = DSA_do_sign(hash.data(), 20, dsa.get());
        ASSERT_NE(theirs, nullptr) << name;
        const BIGNUM *r = nullptr, *s = nullptr;
        DSA_SIG_get0(theirs, &r, &s);
        Bytes rs = toBytes(r, 20), sb = toBytes(s, 20);
        rs.insert(rs.end(), sb.begin(), sb.end());
        DSA_SIG_free(theirs);
        NimbraxStatus result = 1;
        EXPECT_EQ(c->verify(c.c, hash.data(), 20, rs.data(), 40, &result), NIMBRAX_OK) << name;
        EXPECT_EQ(result, NIMBRAX_OK) << name << " case " << i;
        // One octet changed: the call runs, the cell says no.
        rs[5 + i] ^= 0x40;
        result = 1;
        EXPECT_EQ(c->verify(c.c, hash.data(), 20, rs.data(), 40, &result), NIMBRAX_OK) << name;
        EXPECT_EQ(result, NIMBRAX_ERR_VERIFY) << name << " case " << i;
    }
}

TEST(DsaOpenSsl, SignaturesVerifyBothWaysOnNistParameters)
{
    const std::vector<SigVerCase> cases = Vectors1024();
    ASSERT_FALSE(cases.empty());
    SignBothWays(cases.front().key, cases.front().where);
}

// Hashes of 20, 32 and 64 octets, random from a fixed seed: both sides take the leftmost 160 bits
// (the bit length of q), so every signature verifies on the other side, whichever signs, and a
// change within those bits is caught while one past them is not.
TEST(DsaOpenSsl, HashesOfEveryLengthSignAndVerifyBothWays)
{
    const Key key = Vectors1024().front().key;
    Container c;
    setKey(c, key);
    Dsa dsa = toOpenSsl(key);
    std::mt19937 rng(1864);
    for (std::size_t length : {20u, 32u, 64u}) {
        for (int i = 0; i < NimbraxTest::kLongRun * 60; ++i) {
            Bytes hash(length);
            for (auto& o : hash)
                o = static_cast<std::uint8_t>(rng());
            const std::string where = std::to_string(length) + "-octet hash " + std::to_string(i);
            const auto n = static_cast<std::uint32_t>(length);
            // ours -> OpenSSL
            std::uint8_t signature[40];
            ASSERT_EQ(c->sign(c.c, hash.data(), n, signature, nullptr), NIMBRAX_OK) << where;
            DSA_SIG* sig = DSA_SIG_new();
            DSA_SIG_set0(sig, toBn(signature, 20).release(), toBn(signature + 20, 20).release());
            EXPECT_EQ(DSA_do_verify(hash.data(), static_cast<int>(length), sig, dsa.get()), 1) << where;
            DSA_SIG_free(sig);
            // OpenSSL -> ours
            DSA_SIG* theirs = DSA_do_sign(hash.data(), static_cast<int>(length), dsa.get());
            ASSERT_NE(theirs, nullptr) << where;
            const BIGNUM *r = nullptr, *s = nullptr;
            DSA_SIG_get0(theirs, &r, &s);
            Bytes rs = toBytes(r, 20), sb = toBytes(s, 20);
            rs.insert(rs.end(), sb.begin(), sb.end());
            DSA_SIG_free(theirs);
            NimbraxStatus result = 1;
            EXPECT_EQ(c->verify(c.c, hash.data(), n, rs.data(), 40, &result), NIMBRAX_OK) << where;
            EXPECT_EQ(result, NIMBRAX_OK) << where;
            // The last octet read, and (for the longer hashes) the last octet of the hash.
            for (std::size_t changed : {std::size_t{19}, length - 1}) {
                Bytes other = hash;
                other[changed] ^= 0x01;
                result = 1;
                EXPECT_EQ(c->verify(c.c, other.data(), n, rs.data(), 40, &result), NIMBRAX_OK) << where;
                EXPECT_EQ(result, changed < 20 ? NIMBRAX_ERR_VERIFY : NIMBRAX_OK) << where << ", octet " << changed;
            }
        }
    }
}

TEST(DsaOpenSsl, GeneratedParametersArePrimeAndSignBothWays)
{
    // 512-bit parameters (index 0) and the next size; the largest runs in the slow tests.
    for (std::uint32_t index : {0u, 1u}) {
        SCOPED_TRACE("size index " + std::to_string(index));
        ExpectValidParameters(index);
    }
}

TEST(DsaOpenSsl, GeneratedKeyPairs)
{
    const Key nist = Vectors1024().front().key;
    Container c;
    setKey(c, Key{nist.p, nist.q, nist.g, {}, {}});
    Bn p = toBn(nist.p), q = toBn(nist.q), g = toBn(nist.g);
    for (int i = 0; i < 5; ++i) {
        std::uint8_t y[132], x[24];
        std::uint32_t yLength = 0, xLength = 0;
        ASSERT_EQ(c->DSA_generateKeypair(c.c, y, &yLength, x, &xLength), NIMBRAX_OK);
        EXPECT_EQ(yLength % 4, 0u);
        EXPECT_EQ(xLength % 4, 0u);
        Bn X = toBn(x, xLength), Y = toBn(y, yLength), expected(BN_new());
        EXPECT_FALSE(BN_is_zero(X.get()));
        EXPECT_LT(BN_cmp(X.get(), q.get()), 0);
        BN_mod_exp(expected.get(), g.get(), X.get(), p.get(), bnCtx());
        EXPECT_EQ(BN_cmp(expected.get(), Y.get()), 0) << "y is not g^x mod p";
        // The new key signs and verifies.
        Bytes hash = sha1(Bytes{std::uint8_t(i)});
        std::uint8_t signature[40];
        ASSERT_EQ(c->sign(c.c, hash.data(), 20, signature, nullptr), NIMBRAX_OK);
        NimbraxStatus result = 1;
        ASSERT_EQ(c->verify(c.c, hash.data(), 20, signature, 40, &result), NIMBRAX_OK);
        EXPECT_EQ(result, NIMBRAX_OK);
    }
}

// ---- refused inputs --------------------------------------------------------------------------

struct DsaNist : ::testing::Test {
    void SetUp() override
    {
        key = Vectors1024().front().key;
        setKey(c, key);
        hash = sha1(Bytes{'m'});
        ASSERT_EQ(c->sign(c.c, hash.data(), 20, signature, nullptr), NIMBRAX_OK);
    }
    Container c;
    Key key;
    Bytes hash;
    std::uint8_t signature[40];
};

TEST_F(DsaNist, VerifyRefusesMalformedSignaturesAndShortHashes)
{
    const Bytes good(signature, signature + 40);
    auto withHalf = [&](std::size_t offset, const Bytes& half) {
        Bytes s = good;
        std::copy(half.begin(), half.end(), s.begin() + static_cast<long>(offset));
        return s;
    };
    Bytes hashPlus = hash;
    hashPlus.insert(hashPlus.end(), {0xDE, 0xAD});
    struct Case {
        const char* name;
        Bytes signature;
        Bytes hash;
        NimbraxStatus status;
        NimbraxStatus result;
    };
    const Case cases[] = {
        {"valid", good, hash, NIMBRAX_OK, NIMBRAX_OK},
        {"a longer hash is read to its first 20 octets", good, hashPlus, NIMBRAX_OK, NIMBRAX_OK},
        {"39 octets", Bytes(good.begin(), good.end() - 1), hash, NIMBRAX_ERR_INVALID, NIMBRAX_ERR_VERIFY},
        {"hash of 19 octets", good, Bytes(hash.begin(), hash.end() - 1), NIMBRAX_ERR_INVALID, NIMBRAX_ERR_VERIFY},
        {"r = 0", withHalf(0, Bytes(20, 0)), hash, NIMBRAX_ERR_FAILED, NIMBRAX_ERR_VERIFY},
        {"s = 0", withHalf(20, Bytes(20, 0)), hash, NIMBRAX_ERR_FAILED, NIMBRAX_ERR_VERIFY},
        {"r = q", withHalf(0, key.q), hash, NIMBRAX_ERR_FAILED, NIMBRAX_ERR_VERIFY},
        {"s = q", withHalf(20, key.q), hash, NIMBRAX_ERR_FAILED, NIMBRAX_ERR_VERIFY},
        {"s above q", withHalf(20, Bytes(20, 0xFF)), hash, NIMBRAX_ERR_FAILED, NIMBRAX_ERR_VERIFY},
        {"one octet changed", withHalf(39, Bytes{static_cast<std::uint8_t>(good[39] ^ 1)}), hash, NIMBRAX_OK,
         NIMBRAX_ERR_VERIFY},
    };
    for (const Case& cs : cases) {
        NimbraxStatus result = 1;
        EXPECT_EQ(c->verify(c.c, cs.hash.data(), static_cast<std::uint32_t>(cs.hash.size()), cs.signature.data(),
                            static_cast<std::uint32_t>(cs.signature.size()), &result),
                  cs.status)
            << cs.name;
        EXPECT_EQ(result, cs.result) << cs.name;
    }
    NimbraxStatus result = 1;
    EXPECT_EQ(c->verify(c.c, hash.data(), 20, good.data(), 40, nullptr), NIMBRAX_ERR_NULL);
    EXPECT_EQ(c->verify(c.c, nullptr, 20, good.data(), 40, &result), NIMBRAX_ERR_NULL);
    EXPECT_EQ(result, 1); // a refused pointer leaves the cell alone
}

TEST_F(DsaNist, SigningAndVerifyingReadTheSameHashBits)
{
    // Both take the leftmost 160 bits (the bit length of q): a 22-octet hash signs and verifies,
    // and so does its 20-octet prefix, which is the same number; a hash that differs only beyond
    // them gives the same result, one that differs within them does not.
    Bytes longHash = hash;
    longHash.insert(longHash.end(), {0x01, 0x02});
    std::uint8_t sig[40];
    ASSERT_EQ(c->sign(c.c, longHash.data(), 22, sig, nullptr), NIMBRAX_OK);
    Bytes tailChanged = longHash;
    tailChanged[21] ^= 0x80;
    Bytes headChanged = longHash;
    headChanged[19] ^= 0x01;
    const struct {
        const char* name;
        const Bytes& hash;
        NimbraxStatus expected;
    } cases[] = {
        {"the hash signed", longHash, NIMBRAX_OK},
        {"its first 20 octets", hash, NIMBRAX_OK},
        {"a change past bit 160", tailChanged, NIMBRAX_OK},
        {"a change in the last bit read", headChanged, NIMBRAX_ERR_VERIFY},
    };
    for (const auto& k : cases) {
        NimbraxStatus result = 1;
        ASSERT_EQ(c->verify(c.c, k.hash.data(), static_cast<std::uint32_t>(k.hash.size()), sig, 40, &result),
                  NIMBRAX_OK)
            << k.name;
        EXPECT_EQ(result, k.expected) << k.name;
    }
}

TEST_F(DsaNist, DegenerateKeysEndInsteadOfLooping)
{
    // x = 0 and a hash of 0 make every s zero: the attempts are bounded.
    const std::uint8_t zero[20] = {};
    ASSERT_EQ(c->DSA_setKey(c.c, nullptr, 0, zero, 20), NIMBRAX_OK);
    std::uint8_t sig[40];
    std::memset(sig, 0xEE, sizeof sig);
    EXPECT_EQ(c->sign(c.c, zero, 20, sig, nullptr), NIMBRAX_ERR_FAILED);
    EXPECT_EQ(sig[0], 0xEE);
    // A q that does not fit 20 octets (a 224-bit prime) makes signature halves that do not either.
    Bn prime(BN_new());
    ASSERT_EQ(BN_generate_prime_ex(prime.get(), 224, 0, nullptr, nullptr, nullptr), 1);
    Bytes wideQ = toBytes(prime.get(), 28);
    ASSERT_EQ(c->DSA_setParams(c.c, key.p.data(), static_cast<std::uint32_t>(key.p.size()), wideQ.data(), 28,
                               key.g.data(), static_cast<std::uint32_t>(key.g.size())),
              NIMBRAX_OK);
    ASSERT_EQ(c->DSA_setKey(c.c, nullptr, 0, key.x.data(), 20), NIMBRAX_OK);
    EXPECT_EQ(c->sign(c.c, hash.data(), 20, sig, nullptr), NIMBRAX_ERR_TOO_SMALL);
    EXPECT_EQ(sig[0], 0xEE);
}

TEST(DsaContainer, RefusedCalls)
{
    Container c;
    std::uint8_t buffer[300] = {};
    std::uint32_t length = 0;
    NimbraxStatus result = 1;
    // Nothing set: no q to draw below.
    EXPECT_EQ(c->DSA_generateKeypair(c.c, buffer, &length, buffer, &length), NIMBRAX_ERR_INVALID);
    EXPECT_EQ(c->sign(c.c, buffer, 20, buffer, &length), NIMBRAX_ERR_INVALID);
    const std::uint8_t one = 1;
    ASSERT_EQ(c->DSA_setParams(c.c, buffer, 64, &one, 1, buffer, 64), NIMBRAX_OK);
    EXPECT_EQ(c->sign(c.c, buffer, 20, buffer, &length), NIMBRAX_ERR_INVALID);
    // Size index beyond 8.
    EXPECT_EQ(c->DSA_generateParams(c.c, 9, buffer, &length, buffer, &length, buffer, &length), NIMBRAX_ERR_INVALID);
    // Missing pointers and context.
    EXPECT_EQ(c->DSA_setParams(c.c, buffer, 64, nullptr, 0, buffer, 64), NIMBRAX_ERR_NULL);
    EXPECT_EQ(c->DSA_setParams(nullptr, buffer, 64, buffer, 20, buffer, 64), NIMBRAX_ERR_NULL);
    EXPECT_EQ(c->sign(c.c, nullptr, 20, buffer, &length), NIMBRAX_ERR_NULL);
    EXPECT_EQ(c->DSA_setKey(nullptr, buffer, 4, nullptr, 0), NIMBRAX_ERR_NULL);
    EXPECT_EQ(c->DSA_generateKeypair(nullptr, buffer, &length, buffer, &length), NIMBRAX_ERR_NULL);
    // A value beyond a number's capacity (65 words).
    std::uint8_t wide[261];
    std::memset(wide, 0x11, sizeof wide);
    EXPECT_EQ(c->DSA_setParams(c.c, wide, 261, buffer, 20, buffer, 64), NIMBRAX_ERR_TOO_SMALL);
    EXPECT_EQ(c->DSA_setKey(c.c, wide, 261, nullptr, 0), NIMBRAX_ERR_TOO_SMALL);
    // The working block comes before the pointer checks.
    NimbraxTesting::FailAllocation(1);
    EXPECT_EQ(c->sign(nullptr, buffer, 20, buffer, &length), NIMBRAX_ERR_MEMORY);
    NimbraxTesting::FailAllocation(1);
    EXPECT_EQ(c->verify(nullptr, buffer, 20, buffer, 40, &result), NIMBRAX_ERR_MEMORY);
    NimbraxTesting::FailAllocation(1);
    EXPECT_EQ(c->DSA_generateParams(nullptr, 0, buffer, &length, buffer, &length, buffer, &length),
              NIMBRAX_ERR_MEMORY);
    NimbraxTesting::FailAllocation(0);
}

// The context is one block: the release's wipe of the whole block covers the private key.
TEST(DsaContainer, TheContextIsOneBlockHoldingTheKey)
{
    Container c;
    const auto* ctx = c.context<NimbraxDSAContext>();
    EXPECT_TRUE(NimbraxTest::NumbersInContextBlock(c, {ctx->p, ctx->q, ctx->g, ctx->y, ctx->x}, NIMBRAX_DSA_WORDS));
}

TEST(DsaContainer, AllocationFailuresAreReported)
{
    const Key key = Vectors1024().front().key;
    Container c;
    setKey(c, key);
    const Bytes hash = sha1(Bytes{'z'});
    std::uint8_t good[40], out[40], y[132], x[24];
    ASSERT_EQ(c->sign(c.c, hash.data(), 20, good, nullptr), NIMBRAX_OK);
    NimbraxStatus result = 0;
    struct Operation {
        const char* name;
        std::function<NimbraxStatus()> run;
    };
    Container other;
    setKey(other, Key{key.p, key.q, key.g, key.y, {}});
    const Operation operations[] = {
        {"sign", [&] { return c->sign(c.c, hash.data(), 20, out, nullptr); }},
        {"verify", [&] { return c->verify(c.c, hash.data(), 20, good, 40, &result); }},
        {"key pair", [&] { return other->DSA_generateKeypair(other.c, y, nullptr, x, nullptr); }},
    };
    for (const Operation& op : operations) {
        bool succeeded = false;
        for (std::uint32_t n = 1; n < 2000 && !succeeded; ++n) {
            NimbraxTesting::FailAllocation(n);
            const NimbraxStatus status = op.run();
            NimbraxTesting::FailAllocation(0);
            if (status == NIMBRAX_OK)
                succeeded = true;
            else
                ASSERT_TRUE(status == NIMBRAX_ERR_MEMORY || status == NIMBRAX_ERR_FAILED)
                    << op.name << " with allocation " << n << " failing: " << NimbraxStatusName(status);
        }
        EXPECT_TRUE(succeeded) << op.name;
    }
}

// ---- SEED arithmetic -------------------------------------------------------------------------

TEST(DsaSeed, IncrementAndAdd)
{
    struct Case {
        const char* name;
        const char* before;
        bool add;
        std::uint32_t a;
        const char* after;
    };
    const Case cases[] = {
        {"increment carries upward from octet 0", "ffff000000000000000000000000000000000000", false, 0,
         "0000010000000000000000000000000000000000"},
        {"increment without carry", "0100000000000000000000000000000000000000", false, 0,
         "0200000000000000000000000000000000000000"},
        {"add wraps the low word and carries into octet 15", "00000000000000000000000000000000ffffffff", true, 1,
         "0000000000000000000000000000000100000000"},
        {"add carries on through octets that wrap", "0000000000000000000000000000ffffffffffff", true, 1,
         "0000000000000000000000000001000000000000"},
        {"add to the little-endian word", "0000000000000000000000000000000001000000", true, 7,
         "0000000000000000000000000000000008000000"},
    };
    for (const Case& cs : cases) {
        Bytes seed = Hex(cs.before);
        if (cs.add)
            Zorq_seedAdd(seed.data(), 20, cs.a);
        else
            Zorq_DSA_seedIncrement(seed.data(), 20);
        EXPECT_EQ(ToHex(seed), cs.after) << cs.name;
    }
}

} // namespace
