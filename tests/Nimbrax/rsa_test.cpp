// RSA: published known answers (CAVP PKCS #1 v1.5 signatures, the PKCS #1 v2.1 PSS and OAEP
// examples), two-way interoperation with OpenSSL for the five encodings at every container size
// (including moduli one bit short of the container), where this library departs from the
// standards on purpose, the length and range checks, the randomness of the paddings, memory
// failures, and key generation at the smallest size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/NimbraxRand.h"
#include "Nimbrax/random.h"
#include "Nimbrax/rsa.h"
#include "tests/Nimbrax/RsaPeer.h"
#include "tests/Nimbrax/VectorFile.h"

namespace {

using RsaPeer::Bytes;
using RsaPeer::Container;
using RsaPeer::Key;
using RsaPeer::LeftPad;
using RsaPeer::Ours;

std::mt19937& Rng()
{
    static std::mt19937 rng(20261226);
    return rng;
}

// length random octets, the first one nonzero (our results drop leading zero octets).
Bytes RandomMessage(std::size_t length)
{
    Bytes m(length);
    for (auto& o : m)
        o = static_cast<std::uint8_t>(Rng()());
    if (length != 0 && m[0] == 0)
        m[0] = 0x5A;
    return m;
}

// A random value below n with n's octet length, without leading zero octets (raw encoding input).
Bytes RandomBelow(const Bytes& n)
{
    Bytes v = RandomMessage(n.size());
    v[0] = static_cast<std::uint8_t>(Rng()() % n[0]); // below n's top octet, so below n
    v.back() |= 1;                                      // never zero
    return RsaPeer::StripZeros(v);
}

std::string Hex(const Bytes& b) { return VectorFile::ToHex(b); }

// What verify gives: the call's status and the result cell (1 when the call left it alone).
std::pair<NimbraxStatus, NimbraxStatus> Outcome(NimbraxStatus call, NimbraxStatus cell) { return {call, cell}; }

// ---- keys ------------------------------------------------------------------------------------

// A key of bits bits from our own generator (k = 64 only: fast enough for every run).
Key OurKey(std::uint32_t k, int bits)
{
    for (;;) {
        Container c(RsaPeer::ContainerFor(k));
        Key key;
        key.k = k;
        key.n.resize(k);
        key.e.resize(k);
        key.d.resize(k);
        std::uint32_t nl = 0, el = 0, dl = 0;
        EXPECT_EQ(c->RSA_generateKeypair(c.c, NIMBRAX_RSA_RAW, key.n.data(), &nl, key.e.data(), &el, key.d.data(), &dl),
                  NIMBRAX_OK);
        key.n = RsaPeer::StripZeros(key.n);
        key.e = RsaPeer::StripZeros(key.e);
        key.d = RsaPeer::StripZeros(key.d);
        if (key.bits() == bits)
            return key;
    }
}

struct KeyCase {
    const char* name;
    std::uint32_t k;
    int bits;
    bool ours; // made by our generator rather than by OpenSSL
};

// Every container size, each with a full-length modulus and one a bit short of it (whose PSS block
// keeps its top two bits clear); the 511-bit key is our own generator's, the others are made from
// OpenSSL's primes.
const KeyCase kKeys[] = {
    {"512", 64, 512, false},    {"511 (ours)", 64, 511, true}, {"1024", 128, 1024, false}, {"1023", 128, 1023, false},
    {"2048", 256, 2048, false}, {"2047", 256, 2047, false},    {"3072", 384, 3072, false}, {"3071", 384, 3071, false},
    // A modulus of 8k - 7 bits: the PSS block is k - 1 octets and no bit of it is cleared.
    {"1017", 128, 1017, false},
};

void PrintTo(const KeyCase& kc, std::ostream* os) { *os << kc.name << " bits"; }

const Key& KeyFor(const KeyCase& kc)
{
    static std::map<std::string, Key> keys;
    auto it = keys.find(kc.name);
    if (it == keys.end()) {
        Key key = kc.ours ? OurKey(kc.k, kc.bits) : RsaPeer::Generate(kc.bits);
        key.k = kc.k;
        it = keys.emplace(kc.name, key).first;
    }
    return it->second;
}

const Key& Key1024() { return KeyFor(kKeys[2]); }
const Key& Key512() { return KeyFor(kKeys[0]); }

// ---- known answers ---------------------------------------------------------------------------

const std::vector<VectorFile::Record>& Vectors()
{
    static const std::vector<VectorFile::Record> records = VectorFile::Load("rsa.vec");
    return records;
}

const char* const kVectorGroups[] = {"PKCS1-SIGN-1024", "PKCS1-SIGN-2048", "PKCS1-SIGN-3072", "PSS-1024",
                                     "PSS-2048",        "OAEP-1024",       "OAEP-2048"};

TEST(RsaKnownAnswers, TheFileHoldsEveryGroup)
{
    std::size_t total = 0;
    for (const char* group : kVectorGroups) {
        const auto count = std::count_if(Vectors().begin(), Vectors().end(),
                                         [&](const VectorFile::Record& r) { return r.group == group; });
        EXPECT_GE(count, 6) << group;
        total += static_cast<std::size_t>(count);
    }
    EXPECT_EQ(total, Vectors().size());
}

class RsaKnownAnswers : public ::testing::TestWithParam<const char*> {};

TEST_P(RsaKnownAnswers, EveryVectorOfTheGroup)
{
    for (const VectorFile::Record& r : Vectors()) {
        if (r.group != GetParam())
            continue;
        SCOPED_TRACE(r.Name());
        Key key{r.Bytes("N"), r.Bytes("E"), r.Bytes("D"), static_cast<std::uint32_t>(r.Bytes("N").size())};
        const Bytes message = r.Bytes("Msg");
        const Bytes hash = RsaPeer::Sha1(message);
        if (r.group.rfind("PKCS1-SIGN-", 0) == 0) {
            Ours ours(key, NIMBRAX_RSA_EMSA_PKCS1_V15);
            ASSERT_EQ(ours.status, NIMBRAX_OK);
            const Bytes expected = r.Bytes("S");
            auto signed_ = ours.Sign(hash);
            ASSERT_EQ(signed_.status, NIMBRAX_OK);
            EXPECT_EQ(Hex(LeftPad(signed_.out, key.k)), Hex(expected));
            EXPECT_EQ(ours.Verify(hash, expected), Outcome(NIMBRAX_OK, NIMBRAX_OK));
        } else if (r.group.rfind("PSS-", 0) == 0) {
            Ours ours(key, NIMBRAX_RSA_EMSA_PSS);
            ASSERT_EQ(ours.status, NIMBRAX_OK);
            Bytes signature = r.Bytes("S");
            EXPECT_EQ(ours.Verify(hash, signature), Outcome(NIMBRAX_OK, NIMBRAX_OK));
            Bytes otherHash = hash;
            otherHash[19] ^= 1;
            EXPECT_EQ(ours.Verify(otherHash, signature), Outcome(NIMBRAX_OK, NIMBRAX_ERR_VERIFY));
        } else if (r.group.rfind("OAEP-", 0) == 0) {
            Ours ours(key, NIMBRAX_RSA_EME_OAEP);
            ASSERT_EQ(ours.status, NIMBRAX_OK);
            auto decrypted = ours.Decrypt(r.Bytes("C"));
            ASSERT_EQ(decrypted.status, NIMBRAX_OK);
            EXPECT_EQ(Hex(decrypted.out), Hex(message));
        } else {
            ADD_FAILURE() << "unknown group";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, RsaKnownAnswers, ::testing::ValuesIn(kVectorGroups),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---- OpenSSL, both ways, every encoding and size --------------------------------------------

struct EncodingCase {
    const char* name;
    std::uint32_t encoding;
    bool signature;
};

const EncodingCase kEncodings[] = {
    {"EME-PKCS1-v1_5", NIMBRAX_RSA_EME_PKCS1_V15, false}, {"EME-OAEP", NIMBRAX_RSA_EME_OAEP, false},
    {"raw encryption", NIMBRAX_RSA_RAW, false},            {"EMSA-PKCS1-v1_5", NIMBRAX_RSA_EMSA_PKCS1_V15, true},
    {"EMSA-PSS", NIMBRAX_RSA_EMSA_PSS, true},              {"raw signature", NIMBRAX_RSA_RAW, true},
};

// The longest message each encryption encoding takes here (one octet less than the standard).
std::size_t LongestMessage(std::uint32_t encoding, std::uint32_t k)
{
    return encoding == NIMBRAX_RSA_EME_PKCS1_V15 ? k - 12 : k - 43;
}

void CheckEncryption(const Key& key, const EncodingCase& ec, int rounds)
{
    Ours ours(key, ec.encoding);
    ASSERT_EQ(ours.status, NIMBRAX_OK);
    RsaPeer::Pkey peer = RsaPeer::FromKey(key);
    for (int round = 0; round < rounds; ++round) {
        Bytes message;
        if (ec.encoding == NIMBRAX_RSA_RAW)
            message = RandomBelow(key.n);
        else
            message = RandomMessage(round == 0 ? LongestMessage(ec.encoding, key.k)
                                               : 1 + Rng()() % LongestMessage(ec.encoding, key.k));
        SCOPED_TRACE("message " + Hex(message));
        // Ours encrypts, OpenSSL decrypts (raw values cross as k octets both ways).
        auto ciphertext = ours.Encrypt(message);
        ASSERT_EQ(ciphertext.status, NIMBRAX_OK);
        auto plain = RsaPeer::Decrypt(peer.get(), ec.encoding, LeftPad(ciphertext.out, key.k));
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(Hex(RsaPeer::StripZeros(*plain)), Hex(message));
        // OpenSSL encrypts, ours decrypts.
        const Bytes input = ec.encoding == NIMBRAX_RSA_RAW ? LeftPad(message, key.k) : message;
        auto theirs = RsaPeer::Encrypt(peer.get(), ec.encoding, input);
        ASSERT_TRUE(theirs.has_value());
        auto decrypted = ours.Decrypt(*theirs);
        ASSERT_EQ(decrypted.status, NIMBRAX_OK);
        EXPECT_EQ(Hex(decrypted.out), Hex(message));
    }
}

void CheckSignature(const Key& key, const EncodingCase& ec, int rounds)
{
    Ours ours(key, ec.encoding);
    ASSERT_EQ(ours.status, NIMBRAX_OK);
    RsaPeer::Pkey peer = RsaPeer::FromKey(key);
    for (int round = 0; round < rounds; ++round) {
        const Bytes data = ec.encoding == NIMBRAX_RSA_RAW ? RandomBelow(key.n) : RsaPeer::Sha1(RandomMessage(1 + round * 50));
        SCOPED_TRACE("data " + Hex(data));
        auto signature = ours.Sign(data);
        ASSERT_EQ(signature.status, NIMBRAX_OK);
        const Bytes padded = LeftPad(signature.out, key.k);
        if (ec.encoding == NIMBRAX_RSA_RAW) {
            auto recovered = RsaPeer::Recover(peer.get(), padded);
            ASSERT_TRUE(recovered.has_value());
            EXPECT_EQ(Hex(RsaPeer::StripZeros(*recovered)), Hex(data));
        } else {
            EXPECT_TRUE(RsaPeer::Verify(peer.get(), ec.encoding, data, padded));
        }
        auto theirs = RsaPeer::Sign(peer.get(), ec.encoding, ec.encoding == NIMBRAX_RSA_RAW ? LeftPad(data, key.k) : data);
        ASSERT_TRUE(theirs.has_value());
        EXPECT_EQ(ours.Verify(data, *theirs), Outcome(NIMBRAX_OK, NIMBRAX_OK));
        // PKCS #1 v1.5 signatures are deterministic: both sides produce the same octets.
        if (ec.encoding == NIMBRAX_RSA_EMSA_PKCS1_V15) {
            EXPECT_EQ(Hex(padded), Hex(*theirs));
        }
    }
}

class RsaOpenSsl : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RsaOpenSsl, EveryEncodingBothWays)
{
    const KeyCase& kc = GetParam();
    const Key& key = KeyFor(kc);
    ASSERT_EQ(key.bits(), kc.bits);
    // Private operations at 3072 bits are slow in instrumented builds: one round there.
    const int rounds = kc.k >= 384 ? 1 : 3;
    for (const EncodingCase& ec : kEncodings) {
        SCOPED_TRACE(std::string(kc.name) + "-bit key, " + ec.name);
        if (ec.signature)
            CheckSignature(key, ec, rounds);
        else
            CheckEncryption(key, ec, rounds);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, RsaOpenSsl, ::testing::ValuesIn(kKeys), [](const auto& info) {
    return "Bits" + std::to_string(info.param.bits) + (info.param.ours ? "Ours" : "");
});

// ---- messages with leading zero octets -------------------------------------------------------

// The two encryption encodings carry the message as an octet string: a message whose first
// octets are zero (a wrapped key whose first byte is 0, say) comes back with all its octets,
// whichever side encrypts. Random messages from a fixed seed, of random length, with one, two or
// all but one leading zero octets.
using NimbraxTest::kLongRun;

struct LeadingZeroCase {
    const char* name;
    std::size_t keyIndex; // into kKeys
    std::uint32_t encoding;
    int messages; // per kind of leading zeros, both directions
};

void PrintTo(const LeadingZeroCase& c, std::ostream* os) { *os << c.name; }

class RsaLeadingZeros : public ::testing::TestWithParam<LeadingZeroCase> {};

TEST_P(RsaLeadingZeros, MessagesComeBackWholeBothWays)
{
    const LeadingZeroCase& c = GetParam();
    const Key& key = KeyFor(kKeys[c.keyIndex]);
    Ours ours(key, c.encoding);
    ASSERT_EQ(ours.status, NIMBRAX_OK);
    RsaPeer::Pkey peer = RsaPeer::FromKey(key);
    std::mt19937 rng(static_cast<std::uint32_t>(c.keyIndex * 10000 + c.encoding));
    const std::size_t longest = LongestMessage(c.encoding, key.k);
    enum Kind { One, Two, AllButOne };
    for (Kind kind : {One, Two, AllButOne}) {
        for (int i = 0; i < c.messages; ++i) {
            const std::size_t shortest = kind == Two ? 3 : 2;
            const std::size_t length = shortest + rng() % (longest - shortest + 1);
            const std::size_t zeros = kind == One ? 1 : kind == Two ? 2 : length - 1;
            Bytes message(length);
            for (auto& o : message)
                o = static_cast<std::uint8_t>(rng());
            std::fill(message.begin(), message.begin() + static_cast<long>(zeros), 0);
            message[zeros] |= 0x01;
            SCOPED_TRACE("message " + Hex(message));
            auto ciphertext = ours.Encrypt(message);
            ASSERT_EQ(ciphertext.status, NIMBRAX_OK);
            auto plain = RsaPeer::Decrypt(peer.get(), c.encoding, LeftPad(ciphertext.out, key.k));
            ASSERT_TRUE(plain.has_value());
            EXPECT_EQ(Hex(*plain), Hex(message));
            auto theirs = RsaPeer::Encrypt(peer.get(), c.encoding, message);
            ASSERT_TRUE(theirs.has_value());
            auto decrypted = ours.Decrypt(*theirs);
            ASSERT_EQ(decrypted.status, NIMBRAX_OK);
            EXPECT_EQ(Hex(decrypted.out), Hex(message));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, RsaLeadingZeros,
                         ::testing::Values(LeadingZeroCase{"Pkcs1v15Bits1024", 2, NIMBRAX_RSA_EME_PKCS1_V15, kLongRun * 150},
                                           LeadingZeroCase{"OaepBits1024", 2, NIMBRAX_RSA_EME_OAEP, kLongRun * 150},
                                           LeadingZeroCase{"Pkcs1v15Bits2048", 4, NIMBRAX_RSA_EME_PKCS1_V15, kLongRun * 20},
                                           LeadingZeroCase{"OaepBits2048", 4, NIMBRAX_RSA_EME_OAEP, kLongRun * 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- where the library departs from the standards on purpose --------------------------------

TEST(RsaDepartures, TheStandardsLongestMessageIsRefused)
{
    for (const KeyCase& kc : {kKeys[0], kKeys[2]}) {
        const Key& key = KeyFor(kc);
        RsaPeer::Pkey peer = RsaPeer::FromKey(key);
        for (auto [encoding, overhead] : {std::pair{NIMBRAX_RSA_EME_PKCS1_V15, 11u}, std::pair{NIMBRAX_RSA_EME_OAEP, 42u}}) {
            SCOPED_TRACE(std::string(kc.name) + " encoding " + std::to_string(encoding));
            Ours ours(key, encoding);
            const Bytes longest = RandomMessage(key.k - overhead);
            EXPECT_EQ(ours.Encrypt(longest).status, NIMBRAX_ERR_TOO_LONG);
            // OpenSSL takes that message, and our decryption reads it back.
            auto theirs = RsaPeer::Encrypt(peer.get(), encoding, longest);
            ASSERT_TRUE(theirs.has_value());
            auto decrypted = ours.Decrypt(*theirs);
            ASSERT_EQ(decrypted.status, NIMBRAX_OK);
            EXPECT_EQ(Hex(decrypted.out), Hex(longest));
            // One octet less is encrypted.
            Bytes shorter(longest.begin() + 1, longest.end());
            shorter[0] |= 1;
            auto ciphertext = ours.Encrypt(shorter);
            ASSERT_EQ(ciphertext.status, NIMBRAX_OK);
            EXPECT_EQ(Hex(ours.Decrypt(ciphertext.out).out), Hex(shorter));
        }
    }
}

// Encrypts an encoded block raw and decrypts it with EME-PKCS1-v1_5.
Ours::Result DecodePkcs1Block(const Key& key, const Bytes& block)
{
    Ours raw(key, NIMBRAX_RSA_RAW);
    auto c = raw.Encrypt(block);
    EXPECT_EQ(c.status, NIMBRAX_OK);
    Ours pkcs(key, NIMBRAX_RSA_EME_PKCS1_V15);
    return pkcs.Decrypt(c.out);
}

TEST(RsaPkcs1Decoding, AtLeastEightPaddingOctets)
{
    const Key& key = Key1024();
    for (std::size_t psLength : {0u, 1u, 7u, 8u, 9u}) {
        SCOPED_TRACE(std::to_string(psLength) + " padding octets");
        // 02 PS 00 M as k - 1 octets (the leading 00 of the block is implied by the number).
        const Bytes message = RandomMessage(key.k - 3 - psLength);
        Bytes block = {0x02};
        block.insert(block.end(), psLength, 0x11);
        block.push_back(0x00);
        block.insert(block.end(), message.begin(), message.end());
        auto decoded = DecodePkcs1Block(key, block);
        if (psLength < 8) {
            EXPECT_EQ(decoded.status, NIMBRAX_ERR_INVALID);
        } else {
            ASSERT_EQ(decoded.status, NIMBRAX_OK);
            EXPECT_EQ(Hex(decoded.out), Hex(message));
        }
    }
}

TEST(RsaDepartures, Pkcs1DecodingFailures)
{
    const Key& key = Key1024();
    const std::uint32_t k = key.k;
    auto block = [&](std::uint8_t first, std::uint8_t fill, bool separator) {
        Bytes b(k - 1, fill);
        b[0] = first;
        if (separator)
            b[k / 2] = 0x00;
        return b;
    };
    struct Case {
        const char* name;
        Bytes block;
        NimbraxStatus status;
    } cases[] = {
        {"first octet 0x01", block(0x01, 0x11, true), NIMBRAX_ERR_INVALID},
        {"no zero separator", block(0x02, 0x11, false), NIMBRAX_ERR_INVALID},
        {"block of k octets", [&] { Bytes b = block(0x02, 0x11, true); b.insert(b.begin(), 0x01); return b; }(),
         NIMBRAX_ERR_INVALID},
        {"separator as the last octet", [&] { Bytes b = block(0x02, 0x11, false); b.back() = 0; return b; }(),
         NIMBRAX_OK},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A block of k octets above n cannot be encrypted: the top octet is cut to stay below n.
        Bytes b = tc.block;
        if (b.size() == k && b[0] >= key.n[0])
            b[0] = 0;
        auto decoded = DecodePkcs1Block(key, RsaPeer::StripZeros(b));
        EXPECT_EQ(decoded.status, tc.status);
        if (tc.status == NIMBRAX_OK) {
            EXPECT_TRUE(decoded.out.empty());
        }
    }
}

TEST(RsaDepartures, PssVerificationTakesAnySaltLength)
{
    for (const KeyCase& kc : {kKeys[2], kKeys[3]}) {
        const Key& key = KeyFor(kc);
        RsaPeer::Pkey peer = RsaPeer::FromKey(key);
        Ours ours(key, NIMBRAX_RSA_EMSA_PSS);
        for (int salt : {0, 1, 20, 32, 64}) {
            SCOPED_TRACE(std::string(kc.name) + " salt " + std::to_string(salt));
            const Bytes hash = RsaPeer::Sha1(RandomMessage(33));
            auto theirs = RsaPeer::Sign(peer.get(), NIMBRAX_RSA_EMSA_PSS, hash, salt);
            ASSERT_TRUE(theirs.has_value());
            EXPECT_EQ(ours.Verify(hash, *theirs), Outcome(NIMBRAX_OK, NIMBRAX_OK));
        }
    }
}

TEST(RsaDepartures, PssDecodingIgnoresTheFirstOctetOfDbAndTheTopBit)
{
    // The encoded block of a valid signature is changed in its first octet and signed again raw:
    // bit 0 lies in DB's first octet, which the decoder sets to zero; bit 7 is the top bit of a
    // 1024-bit block, which it does not examine. OpenSSL rejects both.
    const Key& key = Key1024();
    RsaPeer::Pkey peer = RsaPeer::FromKey(key);
    Ours pss(key, NIMBRAX_RSA_EMSA_PSS);
    Ours raw(key, NIMBRAX_RSA_RAW);
    const Bytes hash = RsaPeer::Sha1(RandomMessage(10));
    auto signature = pss.Sign(hash);
    ASSERT_EQ(signature.status, NIMBRAX_OK);
    auto em = raw.Encrypt(signature.out); // s^e mod n: the encoded block
    ASSERT_EQ(em.status, NIMBRAX_OK);
    const Bytes block = LeftPad(em.out, key.k);
    EXPECT_EQ(block[0] & 0x80, 0);
    for (std::uint8_t flip : {0x01, 0x80}) {
        SCOPED_TRACE("bit mask " + std::to_string(flip));
        Bytes changed = block;
        changed[0] ^= flip;
        if (changed[0] >= key.n[0])
            continue; // not below n: no signature can carry it
        auto forged = raw.Decrypt(RsaPeer::StripZeros(changed));
        ASSERT_EQ(forged.status, NIMBRAX_OK);
        EXPECT_EQ(pss.Verify(hash, forged.out), Outcome(NIMBRAX_OK, NIMBRAX_OK));
        EXPECT_FALSE(RsaPeer::Verify(peer.get(), NIMBRAX_RSA_EMSA_PSS, hash, LeftPad(forged.out, key.k)));
    }
}

TEST(RsaDepartures, RandomPublicExponentIsLarge)
{
    Container c(NIMBRAX_ID_RSA512);
    Bytes n(64), e(64), d(64);
    std::uint32_t nl = 0, el = 0, dl = 0;
    ASSERT_EQ(c->RSA_generateKeypair(c.c, NIMBRAX_RSA_RAW, n.data(), &nl, e.data(), &el, d.data(), &dl), NIMBRAX_OK);
    EXPECT_EQ(nl, 64u);
    EXPECT_EQ(el, 64u);
    EXPECT_EQ(dl, 64u);
    const Key key{RsaPeer::StripZeros(n), RsaPeer::StripZeros(e), RsaPeer::StripZeros(d), 64};
    EXPECT_TRUE(key.bits() == 511 || key.bits() == 512) << key.bits();
    // e is odd and at most 504 bits (its top octet is always zero); a random number of that size
    // is almost never below 400 bits.
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e.back() & 1, 1);
    EXPECT_GT(key.e.size(), 50u);
    // e·d ≡ 1 (mod φ): m^(ed) = m for random m, checked through OpenSSL with the same key.
    RsaPeer::Pkey peer = RsaPeer::FromKey(key);
    Ours ours(key, NIMBRAX_RSA_RAW);
    for (int i = 0; i < 5; ++i) {
        const Bytes m = RandomBelow(key.n);
        auto c1 = ours.Encrypt(m);
        ASSERT_EQ(c1.status, NIMBRAX_OK);
        EXPECT_EQ(Hex(ours.Decrypt(c1.out).out), Hex(m));
        auto back = RsaPeer::Decrypt(peer.get(), NIMBRAX_RSA_RAW, LeftPad(c1.out, 64));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(Hex(RsaPeer::StripZeros(*back)), Hex(m));
    }
}

// ---- edge cases of the operations ------------------------------------------------------------

TEST(RsaOperations, RawValuesLoseTheirLeadingZeroOctets)
{
    const Key& key = Key512();
    Ours ours(key, NIMBRAX_RSA_RAW);
    const Bytes value = {0x00, 0x00, 0x12, 0x34};
    auto c = ours.Encrypt(value);
    ASSERT_EQ(c.status, NIMBRAX_OK);
    EXPECT_EQ(Hex(ours.Decrypt(c.out).out), "1234");
    // Zero encrypts to no octets at all, and back.
    auto zero = ours.Encrypt({0x00});
    ASSERT_EQ(zero.status, NIMBRAX_OK);
    EXPECT_TRUE(zero.out.empty());
}

TEST(RsaOperations, ShortCiphertextsAreNotPadded)
{
    // m = 5^d gives the ciphertext 5, one octet; decryption takes it back.
    const Key& key = Key512();
    Ours ours(key, NIMBRAX_RSA_RAW);
    auto m = ours.Decrypt({0x05});
    ASSERT_EQ(m.status, NIMBRAX_OK);
    auto c = ours.Encrypt(m.out);
    ASSERT_EQ(c.status, NIMBRAX_OK);
    EXPECT_EQ(Hex(c.out), "05");
    // An EME-PKCS1-v1_5 ciphertext shorter than k octets decrypts as well.
    Ours pkcs(key, NIMBRAX_RSA_EME_PKCS1_V15);
    const Bytes message = {0x42};
    for (int tries = 0; tries < 2000; ++tries) {
        auto ct = pkcs.Encrypt(message);
        ASSERT_EQ(ct.status, NIMBRAX_OK);
        if (ct.out.size() < key.k) {
            EXPECT_EQ(Hex(pkcs.Decrypt(ct.out).out), "42");
            return;
        }
    }
    ADD_FAILURE() << "no short ciphertext in 2000 encryptions";
}

TEST(RsaOperations, LengthChecks)
{
    const Key& key = Key512();
    const std::uint32_t k = key.k;
    const Bytes tooLong(k + 1, 0x01);
    const Bytes shortHash(19, 0x01);
    const Bytes hash(20, 0x01);
    struct Case {
        const char* name;
        std::uint32_t encoding;
        char operation; // E encrypt, D decrypt, S sign, V verify (data, signature)
        Bytes input;
        Bytes signature;
        NimbraxStatus status;
    } cases[] = {
        {"encrypt k + 1 octets", NIMBRAX_RSA_RAW, 'E', tooLong, {}, NIMBRAX_ERR_TOO_LONG},
        {"decrypt k + 1 octets", NIMBRAX_RSA_RAW, 'D', tooLong, {}, NIMBRAX_ERR_TOO_LONG},
        {"sign k + 1 octets", NIMBRAX_RSA_RAW, 'S', tooLong, {}, NIMBRAX_ERR_TOO_LONG},
        {"verify data of k + 1 octets", NIMBRAX_RSA_RAW, 'V', tooLong, {0x01}, NIMBRAX_ERR_TOO_LONG},
        {"verify signature of k + 1 octets", NIMBRAX_RSA_EMSA_PKCS1_V15, 'V', hash, tooLong, NIMBRAX_ERR_TOO_LONG},
        {"verify PSS signature of k + 1 octets", NIMBRAX_RSA_EMSA_PSS, 'V', hash, tooLong, NIMBRAX_ERR_TOO_LONG},
        {"sign PKCS #1 with a 19-octet hash", NIMBRAX_RSA_EMSA_PKCS1_V15, 'S', shortHash, {}, NIMBRAX_ERR_INVALID},
        {"sign PSS with a 19-octet hash", NIMBRAX_RSA_EMSA_PSS, 'S', shortHash, {}, NIMBRAX_ERR_INVALID},
        {"verify PKCS #1 with a 19-octet hash", NIMBRAX_RSA_EMSA_PKCS1_V15, 'V', shortHash, {0x01}, NIMBRAX_ERR_INVALID},
        {"verify PSS with a 19-octet hash", NIMBRAX_RSA_EMSA_PSS, 'V', shortHash, {0x01}, NIMBRAX_ERR_INVALID},
        {"verify with EME-PKCS1-v1_5", NIMBRAX_RSA_EME_PKCS1_V15, 'V', hash, {0x01}, NIMBRAX_ERR_INVALID},
        {"sign with EME-OAEP", NIMBRAX_RSA_EME_OAEP, 'S', hash, {}, NIMBRAX_ERR_INVALID},
        {"encrypt with EMSA-PSS", NIMBRAX_RSA_EMSA_PSS, 'E', hash, {}, NIMBRAX_ERR_INVALID},
        {"decrypt with EMSA-PKCS1-v1_5", NIMBRAX_RSA_EMSA_PKCS1_V15, 'D', hash, {}, NIMBRAX_ERR_INVALID},
        {"unknown encoding", 1134, 'E', hash, {}, NIMBRAX_ERR_INVALID},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Ours ours(key, tc.encoding);
        switch (tc.operation) {
        case 'E': EXPECT_EQ(ours.Encrypt(tc.input).status, tc.status); break;
        case 'D': EXPECT_EQ(ours.Decrypt(tc.input).status, tc.status); break;
        case 'S': EXPECT_EQ(ours.Sign(tc.input).status, tc.status); break;
        case 'V': EXPECT_EQ(ours.Verify(tc.input, tc.signature), Outcome(tc.status, 1)); break;
        }
    }
}

// n as octets with 1 added (a value not below n) or 1 taken away.
Bytes Adjacent(const Bytes& n, int delta)
{
    RsaPeer::Bn b(BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr));
    if (delta > 0)
        BN_add_word(b.get(), static_cast<BN_ULONG>(delta));
    else
        BN_sub_word(b.get(), static_cast<BN_ULONG>(-delta));
    return RsaPeer::ToBytes(b.get());
}

TEST(RsaOperations, InputsNotBelowTheModulusAreRefused)
{
    const Key& key = Key512();
    const Bytes n = key.n;
    const Bytes nMinus1 = Adjacent(n, -1);
    const Bytes nPlus1 = Adjacent(n, 1);
    Ours raw(key, NIMBRAX_RSA_RAW);
    EXPECT_EQ(raw.Encrypt(n).status, NIMBRAX_ERR_INVALID);
    EXPECT_EQ(raw.Encrypt(nPlus1).status, NIMBRAX_ERR_INVALID);
    EXPECT_EQ(raw.Encrypt(nMinus1).status, NIMBRAX_OK);
    EXPECT_EQ(raw.Sign(n).status, NIMBRAX_ERR_INVALID);
    EXPECT_EQ(raw.Sign(nMinus1).status, NIMBRAX_OK);
    for (std::uint32_t encoding : {NIMBRAX_RSA_EME_PKCS1_V15, NIMBRAX_RSA_EME_OAEP, NIMBRAX_RSA_RAW}) {
        SCOPED_TRACE("decrypt, encoding " + std::to_string(encoding));
        Ours ours(key, encoding);
        EXPECT_EQ(ours.Decrypt(n).status, NIMBRAX_ERR_INVALID);
        EXPECT_EQ(ours.Decrypt(Bytes(key.k, 0xFF)).status, NIMBRAX_ERR_INVALID);
    }
    for (std::uint32_t encoding : {NIMBRAX_RSA_EMSA_PKCS1_V15, NIMBRAX_RSA_EMSA_PSS, NIMBRAX_RSA_RAW}) {
        SCOPED_TRACE("verify, encoding " + std::to_string(encoding));
        Ours ours(key, encoding);
        // A signature s of a raw value that is also s + n would verify if s >= n were reduced.
        const Bytes data = encoding == NIMBRAX_RSA_RAW ? Bytes{0x01} : Bytes(20, 0x01);
        auto s = ours.Sign(data);
        ASSERT_EQ(s.status, NIMBRAX_OK);
        EXPECT_EQ(ours.Verify(data, s.out), Outcome(NIMBRAX_OK, NIMBRAX_OK));
        RsaPeer::Bn sPlusN(BN_bin2bn(s.out.data(), static_cast<int>(s.out.size()), nullptr));
        RsaPeer::Bn nb(BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr));
        BN_add(sPlusN.get(), sPlusN.get(), nb.get());
        const Bytes large = RsaPeer::ToBytes(sPlusN.get());
        if (large.size() <= key.k) {
            EXPECT_EQ(ours.Verify(data, large), Outcome(NIMBRAX_OK, NIMBRAX_ERR_VERIFY));
        }
        EXPECT_EQ(ours.Verify(data, n), Outcome(NIMBRAX_OK, NIMBRAX_ERR_VERIFY));
    }
}

TEST(RsaOperations, SignatureChecksDeliverTheirOutcomeInTheCell)
{
    const Key& key = Key1024();
    const Bytes hash = RsaPeer::Sha1({0x61, 0x62, 0x63});
    Bytes otherHash = hash;
    otherHash[0] ^= 0x80;
    for (std::uint32_t encoding : {NIMBRAX_RSA_EMSA_PKCS1_V15, NIMBRAX_RSA_EMSA_PSS, NIMBRAX_RSA_RAW}) {
        SCOPED_TRACE("encoding " + std::to_string(encoding));
        Ours ours(key, encoding);
        auto s = ours.Sign(hash);
        ASSERT_EQ(s.status, NIMBRAX_OK);
        EXPECT_EQ(ours.Verify(hash, s.out), Outcome(NIMBRAX_OK, NIMBRAX_OK));
        EXPECT_EQ(ours.Verify(otherHash, s.out), Outcome(NIMBRAX_OK, NIMBRAX_ERR_VERIFY));
        Bytes changed = s.out;
        changed.back() ^= 1;
        const NimbraxStatus expected =
            encoding == NIMBRAX_RSA_EMSA_PKCS1_V15 ? NIMBRAX_ERR_INVALID : NIMBRAX_ERR_VERIFY; // a garbled block
        EXPECT_EQ(ours.Verify(hash, changed), Outcome(NIMBRAX_OK, expected));
    }
    // The data beyond the first 20 octets does not enter the PKCS #1 and PSS checks.
    Ours pkcs(key, NIMBRAX_RSA_EMSA_PKCS1_V15);
    Bytes longer = hash;
    longer.insert(longer.end(), {1, 2, 3});
    auto s = pkcs.Sign(longer);
    ASSERT_EQ(s.status, NIMBRAX_OK);
    EXPECT_EQ(pkcs.Verify(hash, s.out), Outcome(NIMBRAX_OK, NIMBRAX_OK));
}

TEST(RsaOperations, ContainersWithoutAKey)
{
    for (std::uint32_t id : {NIMBRAX_ID_RSA1024, NIMBRAX_ID_RSA1024_B, NIMBRAX_ID_RSA2048, NIMBRAX_ID_RSA3072,
                             NIMBRAX_ID_RSA512}) {
        SCOPED_TRACE("container " + std::to_string(id));
        Container c(id);
        ASSERT_NE(c.c, nullptr);
        auto* key = static_cast<NimbraxRSAKey*>(NimbraxContext(c.c));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->encodingId, 0u);
        // n, e and d lie in the context's one block, so the release's wipe covers d.
        EXPECT_TRUE(NimbraxTest::NumbersInContextBlock(c, {key->n, key->e, key->d}, key->modulusBytes / 2 + 1));
        Bytes in(20, 0x01), out(400);
        std::uint32_t length = 0;
        NimbraxStatus cell = 1;
        EXPECT_EQ(c->pkEncrypt(c.c, in.data(), 20, out.data(), &length), NIMBRAX_ERR_INVALID);
        EXPECT_EQ(c->pkDecrypt(c.c, in.data(), 20, out.data(), &length), NIMBRAX_ERR_INVALID);
        EXPECT_EQ(c->sign(c.c, in.data(), 20, out.data(), &length), NIMBRAX_ERR_INVALID);
        EXPECT_EQ(c->verify(c.c, in.data(), 20, in.data(), 20, &cell), NIMBRAX_ERR_INVALID);
        EXPECT_EQ(cell, 1);
    }
    // 1051 and 1054 are the same container: a 128-octet modulus.
    Container a(NIMBRAX_ID_RSA1024), b(NIMBRAX_ID_RSA1024_B);
    EXPECT_EQ(static_cast<NimbraxRSAKey*>(NimbraxContext(a.c))->modulusBytes, 128u);
    EXPECT_EQ(static_cast<NimbraxRSAKey*>(NimbraxContext(b.c))->modulusBytes, 128u);
}

TEST(RsaOperations, PartialKeysAreRefusedWhereTheMissingPartIsNeeded)
{
    const Key& key = Key512();
    Container c(NIMBRAX_ID_RSA512);
    // The public part only: encryption and verification work, decryption and signing are refused.
    ASSERT_EQ(c->RSA_setKey(c.c, NIMBRAX_RSA_RAW, key.n.data(), static_cast<std::uint32_t>(key.n.size()), key.e.data(),
                            static_cast<std::uint32_t>(key.e.size()), nullptr, 0),
              NIMBRAX_OK);
    Bytes out(64);
    std::uint32_t length = 0;
    const Bytes m = {0x07};
    EXPECT_EQ(c->pkEncrypt(c.c, m.data(), 1, out.data(), &length), NIMBRAX_OK);
    EXPECT_EQ(c->pkDecrypt(c.c, m.data(), 1, out.data(), &length), NIMBRAX_ERR_INVALID);
    EXPECT_EQ(c->sign(c.c, m.data(), 1, out.data(), &length), NIMBRAX_ERR_INVALID);
    // Setting d later completes the key; e stays as it was.
    ASSERT_EQ(c->RSA_setKey(c.c, NIMBRAX_RSA_RAW, key.n.data(), static_cast<std::uint32_t>(key.n.size()), nullptr, 0,
                            key.d.data(), static_cast<std::uint32_t>(key.d.size())),
              NIMBRAX_OK);
    ASSERT_EQ(c->sign(c.c, m.data(), 1, out.data(), &length), NIMBRAX_OK);
    NimbraxStatus cell = 1;
    EXPECT_EQ(c->verify(c.c, m.data(), 1, out.data(), length, &cell), NIMBRAX_OK);
    EXPECT_EQ(cell, NIMBRAX_OK);
}

TEST(RsaOperations, PrivateOperationsWithoutThePublicExponent)
{
    // Without e the value cannot be blinded: the exponentiation runs alone and gives what the
    // blinded one gives, for OpenSSL's ciphertexts and for raw signatures.
    const Key& key = Key1024();
    RsaPeer::Pkey peer = RsaPeer::FromKey(key);
    const Bytes message = {0x00, 0x00, 0x31, 0x32, 0x33};
    const Bytes value = RandomBelow(key.n);
    for (std::uint32_t encoding : {NIMBRAX_RSA_EME_PKCS1_V15, NIMBRAX_RSA_EME_OAEP, NIMBRAX_RSA_RAW}) {
        SCOPED_TRACE("encoding " + std::to_string(encoding));
        Container c(RsaPeer::ContainerFor(key.k));
        ASSERT_EQ(c->RSA_setKey(c.c, encoding, key.n.data(), static_cast<std::uint32_t>(key.n.size()), nullptr, 0,
                                key.d.data(), static_cast<std::uint32_t>(key.d.size())),
                  NIMBRAX_OK);
        Bytes out(key.k);
        std::uint32_t length = 0;
        if (encoding == NIMBRAX_RSA_RAW) {
            ASSERT_EQ(c->sign(c.c, value.data(), static_cast<std::uint32_t>(value.size()), out.data(), &length),
                      NIMBRAX_OK);
            out.resize(length);
            EXPECT_EQ(Hex(out), Hex(Ours(key, NIMBRAX_RSA_RAW).Sign(value).out));
            continue;
        }
        auto theirs = RsaPeer::Encrypt(peer.get(), encoding, message);
        ASSERT_TRUE(theirs.has_value());
        ASSERT_EQ(c->pkDecrypt(c.c, theirs->data(), static_cast<std::uint32_t>(theirs->size()), out.data(), &length),
                  NIMBRAX_OK);
        out.resize(length);
        EXPECT_EQ(Hex(out), Hex(message));
    }
}

TEST(RsaKeySetting, PartsLongerThanTheModulusAreRefused)
{
    const Key& key = Key512();
    Container c(NIMBRAX_ID_RSA512);
    auto set = [&](const Bytes& n, const Bytes* e, const Bytes* d) {
        return c->RSA_setKey(c.c, NIMBRAX_RSA_RAW, n.data(), static_cast<std::uint32_t>(n.size()),
                             e != nullptr ? e->data() : nullptr, e != nullptr ? static_cast<std::uint32_t>(e->size()) : 0,
                             d != nullptr ? d->data() : nullptr, d != nullptr ? static_cast<std::uint32_t>(d->size()) : 0);
    };
    ASSERT_EQ(set(key.n, &key.e, &key.d), NIMBRAX_OK);
    Bytes longN = key.n;
    longN.insert(longN.begin(), 0x01);
    Bytes paddedN = key.n;
    paddedN.insert(paddedN.begin(), 8, 0x00); // leading zero octets do not count
    Bytes longE(65, 0x01), longD(65, 0x03);
    struct Case {
        const char* name;
        const Bytes& n;
        const Bytes* e;
        const Bytes* d;
        NimbraxStatus status;
    } cases[] = {
        {"n of k + 1 octets", longN, &key.e, &key.d, NIMBRAX_ERR_TOO_LONG},
        {"e of k + 1 octets", key.n, &longE, &key.d, NIMBRAX_ERR_TOO_LONG},
        {"d of k + 1 octets", key.n, &key.e, &longD, NIMBRAX_ERR_TOO_LONG},
        {"n with eight leading zero octets", paddedN, &key.e, &key.d, NIMBRAX_OK},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(set(tc.n, tc.e, tc.d), tc.status);
        // A refused key leaves the key in place: it still signs what the reference verifies.
        Ours check(key, NIMBRAX_RSA_RAW);
        std::uint32_t length = 0;
        Bytes out(64);
        const Bytes m = {0x2A};
        ASSERT_EQ(c->pkEncrypt(c.c, m.data(), 1, out.data(), &length), NIMBRAX_OK);
        out.resize(length);
        EXPECT_EQ(Hex(check.Decrypt(out).out), "2a");
    }
    // n is required.
    EXPECT_EQ(c->RSA_setKey(c.c, NIMBRAX_RSA_RAW, nullptr, 0, nullptr, 0, nullptr, 0), NIMBRAX_ERR_NULL);
}

TEST(RsaOperations, MissingPointers)
{
    Container c(NIMBRAX_ID_RSA512);
    const Key& key = Key512();
    Ours ours(key, NIMBRAX_RSA_RAW);
    NimbraxContainer* live = ours.container.c;
    Bytes in = {0x01}, out(64);
    std::uint32_t length = 0;
    NimbraxStatus cell = 1;
    EXPECT_EQ(live->pkEncrypt(nullptr, in.data(), 1, out.data(), &length), NIMBRAX_ERR_NULL);
    EXPECT_EQ(live->pkEncrypt(live, nullptr, 1, out.data(), &length), NIMBRAX_ERR_NULL);
    EXPECT_EQ(live->pkEncrypt(live, in.data(), 1, nullptr, &length), NIMBRAX_ERR_NULL);
    EXPECT_EQ(live->pkEncrypt(live, in.data(), 1, out.data(), nullptr), NIMBRAX_OK); // the length out is optional
    EXPECT_EQ(live->pkDecrypt(live, nullptr, 1, out.data(), &length), NIMBRAX_ERR_NULL);
    EXPECT_EQ(live->sign(live, in.data(), 1, nullptr, &length), NIMBRAX_ERR_NULL);
    EXPECT_EQ(live->verify(live, in.data(), 1, in.data(), 1, nullptr), NIMBRAX_ERR_NULL);
    EXPECT_EQ(live->verify(live, in.data(), 1, nullptr, 1, &cell), NIMBRAX_ERR_NULL);
    EXPECT_EQ(live->RSA_generateKeypair(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              NIMBRAX_ERR_NULL);
    EXPECT_EQ(live->RSA_generateKeypairWithE(live, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr), NIMBRAX_ERR_NULL);
    // A container whose cell holds no context.
    void* context = *c->ctx;
    *c->ctx = nullptr;
    EXPECT_EQ(c->pkEncrypt(c.c, in.data(), 1, out.data(), &length), NIMBRAX_ERR_NULL);
    EXPECT_EQ(c->RSA_setKey(c.c, 0, in.data(), 1, nullptr, 0, nullptr, 0), NIMBRAX_ERR_NULL);
    *c->ctx = context;
    EXPECT_EQ(cell, 1);
}

// ---- randomness of the paddings --------------------------------------------------------------

TEST(RsaRandomness, EncryptionLeavesTheThreadsRandSequenceAlone)
{
    // Were rand reset to a fixed seed inside an encryption, the values drawn after it would not
    // depend on the seed before it.
    const Key& key = Key512();
    for (std::uint32_t encoding : {NIMBRAX_RSA_EME_PKCS1_V15, NIMBRAX_RSA_EME_OAEP}) {
        SCOPED_TRACE("encoding " + std::to_string(encoding));
        Ours ours(key, encoding);
        std::vector<std::vector<int>> after;
        for (std::uint32_t seed : {777u, 778u}) {
            Zorq_srand(seed);
            for (std::uint32_t dir : {0u, 1u}) {
                auto c = ours.Encrypt({0x41, 0x42});
                ASSERT_EQ(c.status, NIMBRAX_OK);
                if (dir == 1) {
                    ASSERT_EQ(ours.Decrypt(c.out).status, NIMBRAX_OK);
                }
            }
            after.push_back({Zorq_rand(), Zorq_rand(), Zorq_rand()});
        }
        EXPECT_NE(after[0], after[1]);
    }
}

TEST(RsaRandomness, EqualRandStatesStillGiveDifferentCiphertexts)
{
    // The padding octets and the OAEP seed come from the generator, which mixes fresh clock and
    // kernel randomness into every call: the same rand state gives a new ciphertext.
    const Key& key = Key512();
    for (std::uint32_t encoding : {NIMBRAX_RSA_EME_PKCS1_V15, NIMBRAX_RSA_EME_OAEP}) {
        SCOPED_TRACE("encoding " + std::to_string(encoding));
        Ours ours(key, encoding);
        Zorq_srand(99);
        auto first = ours.Encrypt({0x41});
        Zorq_srand(99);
        auto second = ours.Encrypt({0x41});
        ASSERT_EQ(first.status, NIMBRAX_OK);
        ASSERT_EQ(second.status, NIMBRAX_OK);
        EXPECT_NE(Hex(first.out), Hex(second.out));
    }
}

// A fixed date-time vector, so that the generator's output follows from the seed block alone.
bool FixedDateTime(std::uint8_t* dt)
{
    for (int i = 0; i < 16; ++i)
        dt[i] = static_cast<std::uint8_t>(0xA0 + i);
    return true;
}

TEST(RsaPkcs1Padding, ZeroPaddingOctetsAreReplaced)
{
    // With a 384-octet modulus and a one-octet message PS runs from position 2 to 381. A zero
    // generator octet at position p becomes p(p - 1) mod 256, and 0x01 at 256 and 257 where that
    // is zero. The generator runs on a fixed date-time vector; the rand seed is searched so that
    // the generator gives a zero octet at position 256 or 257.
    const Key& key = KeyFor(kKeys[6]);
    const std::uint32_t k = key.k;
    const std::uint32_t psLength = k - 1 - 3;
    NimbraxTesting::SetX931DateTimeSource(FixedDateTime);
    std::uint8_t dt[16];
    FixedDateTime(dt);
    std::uint32_t seed = 0;
    Bytes ps(psLength);
    for (std::uint32_t s = 1; s < 100000 && seed == 0; ++s) {
        Zorq_srand(s);
        std::uint8_t block[16];
        for (auto& o : block) {
            (void)Zorq_rand();
            o = static_cast<std::uint8_t>(Zorq_rand());
        }
        Zorq_generateX931RandomWithDT(block, 8 * psLength, ps.data(), dt);
        if (ps[256 - 2] == 0 || ps[257 - 2] == 0)
            seed = s;
    }
    ASSERT_NE(seed, 0u);
    Bytes expected = {0x02};
    for (std::uint32_t i = 0; i < psLength; ++i) {
        const std::uint32_t p = i + 2;
        std::uint8_t o = ps[i];
        if (o == 0)
            o = static_cast<std::uint8_t>(p * (p - 1)) != 0 ? static_cast<std::uint8_t>(p * (p - 1)) : 0x01;
        expected.push_back(o);
    }
    expected.push_back(0x00);
    expected.push_back(0x42);

    Ours pkcs(key, NIMBRAX_RSA_EME_PKCS1_V15);
    Zorq_srand(seed);
    auto c = pkcs.Encrypt({0x42});
    NimbraxTesting::SetX931DateTimeSource(nullptr);
    ASSERT_EQ(c.status, NIMBRAX_OK);
    Ours raw(key, NIMBRAX_RSA_RAW);
    auto em = raw.Decrypt(c.out);
    ASSERT_EQ(em.status, NIMBRAX_OK);
    EXPECT_EQ(Hex(em.out), Hex(expected));
    EXPECT_TRUE(em.out[256 - 1] == 0x01 || em.out[257 - 1] == 0x01); // EM[p] is em.out[p - 1]
    EXPECT_EQ(std::count(em.out.begin(), em.out.end() - 2, 0), 0);
}

// ---- memory failures -------------------------------------------------------------------------

TEST(RsaMemory, EveryAllocationFailureIsReportedAndTheKeyStays)
{
    const Key& key = Key512();
    struct Case {
        const char* name;
        std::uint32_t encoding;
        char operation;
    } cases[] = {
        {"PKCS #1 encryption", NIMBRAX_RSA_EME_PKCS1_V15, 'E'}, {"PKCS #1 decryption", NIMBRAX_RSA_EME_PKCS1_V15, 'D'},
        {"OAEP encryption", NIMBRAX_RSA_EME_OAEP, 'E'},          {"OAEP decryption", NIMBRAX_RSA_EME_OAEP, 'D'},
        {"PKCS #1 signature", NIMBRAX_RSA_EMSA_PKCS1_V15, 'S'},  {"PKCS #1 check", NIMBRAX_RSA_EMSA_PKCS1_V15, 'V'},
        {"PSS signature", NIMBRAX_RSA_EMSA_PSS, 'S'},            {"PSS check", NIMBRAX_RSA_EMSA_PSS, 'V'},
        {"key generation", NIMBRAX_RSA_RAW, 'G'},
    };
    const Bytes hash(20, 0x33);
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Ours ours(key, tc.encoding);
        // Inputs made before any allocation fails.
        Bytes input = hash;
        if (tc.operation == 'D') {
            auto c = ours.Encrypt({0x11, 0x22});
            ASSERT_EQ(c.status, NIMBRAX_OK);
            input = c.out;
        }
        Bytes signature;
        if (tc.operation == 'V') {
            auto s = ours.Sign(hash);
            ASSERT_EQ(s.status, NIMBRAX_OK);
            signature = s.out;
        }
        auto run = [&]() -> NimbraxStatus {
            Bytes out(64);
            std::uint32_t length = 0;
            NimbraxContainer* c = ours.container.c;
            switch (tc.operation) {
            case 'E': return c->pkEncrypt(c, input.data(), static_cast<std::uint32_t>(input.size()), out.data(), &length);
            case 'D': return c->pkDecrypt(c, input.data(), static_cast<std::uint32_t>(input.size()), out.data(), &length);
            case 'S': return c->sign(c, input.data(), 20, out.data(), &length);
            case 'V': {
                NimbraxStatus cell = 1;
                NimbraxStatus s = c->verify(c, hash.data(), 20, signature.data(), static_cast<std::uint32_t>(signature.size()), &cell);
                return s == NIMBRAX_OK ? cell : s;
            }
            default: return c->RSA_generateKeypair(c, NIMBRAX_RSA_RAW, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            }
        };
        bool succeeded = false;
        for (std::uint32_t n = 1; n < 100000 && !succeeded; ++n) {
            const auto* context = static_cast<const NimbraxRSAKey*>(NimbraxContext(ours.container.c));
            const Bytes nBefore = [&] { Bytes b(64); Zorq_BN_toOctets(context->n, 64, b.data()); return b; }();
            NimbraxTesting::FailAllocation(n);
            const NimbraxStatus status = run();
            NimbraxTesting::FailAllocation(0);
            if (status == NIMBRAX_OK) {
                succeeded = true;
            } else {
                ASSERT_EQ(status, NIMBRAX_ERR_MEMORY) << "allocation " << n;
                Bytes nAfter(64);
                Zorq_BN_toOctets(context->n, 64, nAfter.data());
                ASSERT_EQ(Hex(nAfter), Hex(nBefore)) << "allocation " << n;
            }
            // Key generation allocates without bound; a few hundred failure points are enough.
            if (tc.operation == 'G' && n > 300)
                break;
        }
        EXPECT_TRUE(succeeded || tc.operation == 'G');
    }
}

// ---- MGF1 and the encoding functions ---------------------------------------------------------

TEST(RsaEncodings, Mgf1MatchesTheDefinition)
{
    const Bytes seed = {0x01, 0x02, 0x03};
    for (std::uint32_t length : {0u, 1u, 19u, 20u, 21u, 107u}) {
        SCOPED_TRACE("mask length " + std::to_string(length));
        Bytes mask(length + 1, 0xEE), expected;
        ASSERT_EQ(Zorq_MGF1(mask.data(), seed.data(), 3, length), NIMBRAX_OK);
        for (std::uint8_t counter = 0; expected.size() < length; ++counter) {
            Bytes block = seed;
            block.insert(block.end(), {0, 0, 0, counter});
            const Bytes h = RsaPeer::Sha1(block);
            expected.insert(expected.end(), h.begin(), h.end());
        }
        expected.resize(length);
        EXPECT_EQ(Hex(Bytes(mask.begin(), mask.begin() + length)), Hex(expected));
        EXPECT_EQ(mask[length], 0xEE);
    }
    EXPECT_EQ(Zorq_MGF1(nullptr, seed.data(), 3, 5), NIMBRAX_ERR_NULL);
    NimbraxTesting::FailAllocation(1);
    Bytes mask(20);
    EXPECT_EQ(Zorq_MGF1(mask.data(), seed.data(), 3, 20), NIMBRAX_ERR_MEMORY);
    NimbraxTesting::FailAllocation(0);
}

TEST(RsaEncodings, UnknownDirectionDoesNothing)
{
    std::uint32_t words[20] = {7};
    NimbraxBigNum value{0, 1, 20, words};
    std::uint32_t outWords[20] = {9};
    NimbraxBigNum out{0, 1, 20, outWords};
    const std::uint8_t hash[20] = {};
    const Bytes message(64, 0x07);
    Bytes octets(64, 0x09);
    std::uint32_t length = 5;
    EXPECT_EQ(Zorq_EME_PKCS1_v15(octets.data(), &length, message.data(), 64, 11113, 64), NIMBRAX_OK);
    EXPECT_EQ(Zorq_EME_OAEP(octets.data(), &length, message.data(), 64, 0, 64), NIMBRAX_OK);
    EXPECT_EQ(Zorq_EMSA_PKCS1_v15(&out, &value, hash, 11110, 64), NIMBRAX_OK);
    EXPECT_EQ(Zorq_EMSA_PSS(&out, &value, hash, 511, 1), NIMBRAX_OK);
    EXPECT_EQ(out.used, 1u);
    EXPECT_EQ(outWords[0], 9u);
    EXPECT_EQ(octets, Bytes(64, 0x09));
    EXPECT_EQ(length, 5u);
}

// ---- key generation at the smallest size -----------------------------------------------------

TEST(RsaKeyGeneration, WithTheCallersExponent)
{
    Container c(NIMBRAX_ID_RSA512);
    const Bytes e = {0x01, 0x00, 0x01};
    Bytes n(64), d(64);
    std::uint32_t nl = 0, dl = 0;
    ASSERT_EQ(c->RSA_generateKeypairWithE(c.c, NIMBRAX_RSA_EMSA_PSS, e.data(), 3, n.data(), &nl, d.data(), &dl),
              NIMBRAX_OK);
    EXPECT_EQ(nl, 64u);
    EXPECT_EQ(dl, 64u);
    const Key key{RsaPeer::StripZeros(n), e, RsaPeer::StripZeros(d), 64};
    EXPECT_TRUE(key.bits() == 511 || key.bits() == 512) << key.bits();
    // The container keeps the key and its encoding: its PSS signature verifies with OpenSSL.
    const Bytes hash = RsaPeer::Sha1({0x01});
    Bytes signature(64);
    std::uint32_t length = 0;
    ASSERT_EQ(c->sign(c.c, hash.data(), 20, signature.data(), &length), NIMBRAX_OK);
    signature.resize(length);
    RsaPeer::Pkey peer = RsaPeer::FromKey(key);
    EXPECT_TRUE(RsaPeer::Verify(peer.get(), NIMBRAX_RSA_EMSA_PSS, hash, LeftPad(signature, 64)));

    // Exponents that no key can have are refused at once instead of searching for ever.
    const Bytes even = {0x01, 0x00, 0x00}, zero = {0x00, 0x00}, longE(65, 0x01);
    EXPECT_EQ(c->RSA_generateKeypairWithE(c.c, 0, even.data(), 3, nullptr, nullptr, nullptr, nullptr), NIMBRAX_ERR_INVALID);
    EXPECT_EQ(c->RSA_generateKeypairWithE(c.c, 0, zero.data(), 2, nullptr, nullptr, nullptr, nullptr), NIMBRAX_ERR_INVALID);
    EXPECT_EQ(c->RSA_generateKeypairWithE(c.c, 0, longE.data(), 65, nullptr, nullptr, nullptr, nullptr),
              NIMBRAX_ERR_TOO_LONG);
    // The refused calls left the key: the container still signs with it.
    ASSERT_EQ(c->sign(c.c, hash.data(), 20, signature.data(), &length), NIMBRAX_OK);
}

TEST(RsaKeyGeneration, SmallestSizeGivesWorkingKeys)
{
    // m^(ed) = m for random m, for a few keys of each form; the outputs are exactly k octets.
    for (int round = 0; round < 3; ++round) {
        for (bool randomE : {true, false}) {
            SCOPED_TRACE(std::string(randomE ? "random e" : "e = 3") + ", round " + std::to_string(round));
            Container c(NIMBRAX_ID_RSA512);
            Bytes n(64, 0xEE), e(64, 0xEE), d(64, 0xEE);
            std::uint32_t nl = 0, el = 0, dl = 0;
            if (randomE) {
                ASSERT_EQ(c->RSA_generateKeypair(c.c, NIMBRAX_RSA_RAW, n.data(), &nl, e.data(), &el, d.data(), &dl),
                          NIMBRAX_OK);
            } else {
                e = {0x03};
                ASSERT_EQ(c->RSA_generateKeypairWithE(c.c, NIMBRAX_RSA_RAW, e.data(), 1, n.data(), &nl, d.data(), &dl),
                          NIMBRAX_OK);
            }
            EXPECT_EQ(nl, 64u);
            EXPECT_EQ(dl, 64u);
            const Key key{RsaPeer::StripZeros(n), RsaPeer::StripZeros(e), RsaPeer::StripZeros(d), 64};
            EXPECT_EQ(key.n.back() & 1, 1);
            for (int i = 0; i < 4; ++i) {
                const Bytes m = RandomBelow(key.n);
                Bytes c1(64), m1(64);
                std::uint32_t l1 = 0, l2 = 0;
                ASSERT_EQ(c->pkEncrypt(c.c, m.data(), static_cast<std::uint32_t>(m.size()), c1.data(), &l1), NIMBRAX_OK);
                ASSERT_EQ(c->pkDecrypt(c.c, c1.data(), l1, m1.data(), &l2), NIMBRAX_OK);
                m1.resize(l2);
                EXPECT_EQ(Hex(m1), Hex(m));
            }
        }
    }
}

} // namespace
