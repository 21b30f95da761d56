// The five message digests: published known answers, OpenSSL as an independent reference over
// random messages fed in random pieces, the padding boundaries, the slot contracts, and message
// lengths beyond 2^32 bits for SHA-2.

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/md5.h"
#include "Nimbrax/sha1.h"
#include "Nimbrax/sha2.h"
#include "tests/Nimbrax/TestSupport.h"
#include "tests/Nimbrax/VectorFile.h"

namespace {

using NimbraxTest::Container;

struct HashCase {
    const char* group;  // the group in hash.vec
    std::uint32_t id;   // the container id
    std::size_t digestLength;
    const EVP_MD* (*reference)();
};

const HashCase kHashes[] = {
    {"MD5", NIMBRAX_ID_MD5, 16, EVP_md5},
    {"SHA-1", NIMBRAX_ID_SHA1, 20, EVP_sha1},
    {"SHA-256", NIMBRAX_ID_SHA256, 32, EVP_sha256},
    {"SHA-384", NIMBRAX_ID_SHA384, 48, EVP_sha384},
    {"SHA-512", NIMBRAX_ID_SHA512, 64, EVP_sha512},
};

std::vector<std::uint8_t> Reference(const HashCase& hash, const std::vector<std::uint8_t>& message)
{
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(message.data(), message.size(), digest.data(), &length, hash.reference(), nullptr);
    digest.resize(length);
    return digest;
}

// Feeds the message through the container in the given pieces (the last piece takes the rest).
std::vector<std::uint8_t> Digest(const Container& c, const HashCase& hash, const std::vector<std::uint8_t>& message,
                                 const std::vector<std::size_t>& pieces)
{
    EXPECT_EQ(NIMBRAX_OK, c->hashInit(c.c));
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
        piece = std::min(piece, message.size() - at);
        EXPECT_EQ(NIMBRAX_OK, c->hashUpdate(c.c, message.data() + at, static_cast<std::uint32_t>(piece)));
        at += piece;
    }
    EXPECT_EQ(NIMBRAX_OK,
              c->hashUpdate(c.c, message.data() + at, static_cast<std::uint32_t>(message.size() - at)));
    std::vector<std::uint8_t> digest(hash.digestLength);
    EXPECT_EQ(NIMBRAX_OK, c->hashFinal(c.c, digest.data()));
    return digest;
}

class HashTest : public ::testing::TestWithParam<HashCase> {};

TEST_P(HashTest, PublishedKnownAnswers)
{
    const HashCase& hash = GetParam();
    Container c(hash.id);
    ASSERT_NE(nullptr, c.c);
    int cases = 0;
    for (const VectorFile::Record& record : VectorFile::Load("hash.vec")) {
        if (record.group != hash.group)
            continue;
        ++cases;
        std::vector<std::uint8_t> message = record.Bytes("Msg");
        message.resize(record.Number("Len") / 8);
        const std::uint64_t repeat = record.Has("Repeat") ? record.Number("Repeat") : 1;
        std::vector<std::uint8_t> digest(hash.digestLength);
        ASSERT_EQ(NIMBRAX_OK, c->hashInit(c.c));
        if (repeat == 1) {
            ASSERT_EQ(NIMBRAX_OK, c->hashUpdate(c.c, message.data(), static_cast<std::uint32_t>(message.size())));
        } else {
            // One million times "a", fed in blocks of 1000 as the examples are usually run.
            std::vector<std::uint8_t> chunk;
            for (int i = 0; i < 1000; ++i)
                chunk.insert(chunk.end(), message.begin(), message.end());
            for (std::uint64_t i = 0; i < repeat / 1000; ++i)
                ASSERT_EQ(NIMBRAX_OK, c->hashUpdate(c.c, chunk.data(), static_cast<std::uint32_t>(chunk.size())));
        }
        ASSERT_EQ(NIMBRAX_OK, c->hashFinal(c.c, digest.data()));
        EXPECT_EQ(record.Text("MD"), VectorFile::ToHex(digest)) << record.Name();

        // The one-shot slot gives the same.
        if (repeat == 1) {
            std::vector<std::uint8_t> once(hash.digestLength);
            ASSERT_EQ(NIMBRAX_OK, c->hashDigest(c.c, message.data(), static_cast<std::uint32_t>(message.size()),
                                                once.data()));
            EXPECT_EQ(digest, once) << record.Name();
        }
    }
    EXPECT_GT(cases, 3);
}

TEST_P(HashTest, RandomMessagesInRandomPiecesMatchOpenSSL)
{
    const HashCase& hash = GetParam();
    Container c(hash.id);
    std::mt19937 rng(0x5eed0000 + hash.id);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> message(rng() % 2000);
        for (auto& b : message)
            b = static_cast<std::uint8_t>(rng());
        std::vector<std::size_t> pieces(rng() % 6);
        for (auto& p : pieces)
            p = rng() % 300;
        ASSERT_EQ(Reference(hash, message), Digest(c, hash, message, pieces))
            << hash.group << " length " << message.size() << " round " << round;
    }
}

TEST_P(HashTest, PieceSizesAroundTheBlockBoundaries)
{
    const HashCase& hash = GetParam();
    Container c(hash.id);
    std::vector<std::uint8_t> message(700);
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::vector<std::uint8_t> expected = Reference(hash, message);
    for (std::size_t piece : {1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129}) {
        std::vector<std::size_t> pieces(message.size() / piece + 1, piece);
        EXPECT_EQ(expected, Digest(c, hash, message, pieces)) << hash.group << " in pieces of " << piece;
    }
    // Every length across two blocks of the larger size: the padding lands in one block or needs two.
    for (std::size_t length = 0; length <= 260; ++length) {
        std::vector<std::uint8_t> prefix(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(Reference(hash, prefix), Digest(c, hash, prefix, {})) << hash.group << " length " << length;
    }
}

TEST_P(HashTest, SlotContracts)
{
    const HashCase& hash = GetParam();
    Container c(hash.id);
    ASSERT_NE(nullptr, c.c);
    // Exactly the four hash slots are filled.
    const auto* slots = reinterpret_cast<void* const*>(&c->setSeed);
    for (int slot = 0; slot < 31; ++slot) {
        const bool isHashSlot = slot >= 2 && slot <= 5;
        EXPECT_EQ(isHashSlot, slots[slot] != nullptr) << hash.group << " slot " << slot + 1;
    }

    const std::uint8_t abc[3] = {'a', 'b', 'c'};
    std::vector<std::uint8_t> digest(hash.digestLength);
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->hashInit(nullptr));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->hashUpdate(nullptr, abc, 3));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->hashFinal(nullptr, digest.data()));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->hashDigest(nullptr, abc, 3, digest.data()));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->hashDigest(c.c, abc, 3, nullptr));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->hashUpdate(c.c, nullptr, 3));

    // A final without output changes nothing: the digest can still be taken afterwards.
    ASSERT_EQ(NIMBRAX_OK, c->hashInit(c.c));
    ASSERT_EQ(NIMBRAX_OK, c->hashUpdate(c.c, abc, 3));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->hashFinal(c.c, nullptr));
    ASSERT_EQ(NIMBRAX_OK, c->hashUpdate(c.c, nullptr, 0));
    ASSERT_EQ(NIMBRAX_OK, c->hashFinal(c.c, digest.data()));
    EXPECT_EQ(Reference(hash, {'a', 'b', 'c'}), digest);

    // The one-shot slot starts from its own init and ignores data already absorbed.
    ASSERT_EQ(NIMBRAX_OK, c->hashInit(c.c));
    ASSERT_EQ(NIMBRAX_OK, c->hashUpdate(c.c, abc, 3));
    ASSERT_EQ(NIMBRAX_OK, c->hashDigest(c.c, abc, 3, digest.data()));
    EXPECT_EQ(Reference(hash, {'a', 'b', 'c'}), digest);

    // A container whose context is gone answers -3002 from every slot.
    void* context = *c->ctx;
    *c->ctx = nullptr;
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->hashInit(c.c));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->hashUpdate(c.c, abc, 3));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->hashFinal(c.c, digest.data()));
    *c->ctx = context;
    void** cell = c->ctx;
    c->ctx = nullptr;
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->hashInit(c.c));
    c->ctx = cell;
}

INSTANTIATE_TEST_SUITE_P(Digests, HashTest, ::testing::ValuesIn(kHashes),
                         [](const ::testing::TestParamInfo<HashCase>& info) {
                             std::string name = info.param.group;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// The message length goes into the padding as a full 64-bit (SHA-256) or 128-bit (SHA-384,
// SHA-512) bit count. Absorbing 2^32 bytes would take too long for a unit test, so both sides
// are advanced to the same state and told that 2^32 + 2^29 bytes more went by: the chaining
// values depend on the data only, the final block on the count.
TEST(Sha2LongMessages, LengthFieldAbove32Bits)
{
    std::vector<std::uint8_t> block(64 * 3 + 17, 0x5a);
    const std::uint64_t extraBytes = (1ull << 32) + (1ull << 29);

    Sha256Context mine{};
    Zorq_SHA256Init(&mine);
    Zorq_SHA256Update(&mine, block.data(), static_cast<std::uint32_t>(block.size()));
    SHA256_CTX theirs;
    SHA256_Init(&theirs);
    SHA256_Update(&theirs, block.data(), block.size());
    mine.compressedBytes += extraBytes;
    const std::uint64_t bits = (static_cast<std::uint64_t>(theirs.Nh) << 32 | theirs.Nl) + extraBytes * 8;
    theirs.Nl = static_cast<unsigned int>(bits);
    theirs.Nh = static_cast<unsigned int>(bits >> 32);
    std::uint8_t a[32], b[32];
    Zorq_SHA256Final(&mine, a);
    SHA256_Final(b, &theirs);
    EXPECT_EQ(VectorFile::ToHex(b, 32), VectorFile::ToHex(a, 32));

    for (bool is384 : {false, true}) {
        Sha512Context mine512{};
        SHA512_CTX theirs512;
        if (is384) {
            Zorq_SHA384Init(&mine512);
            SHA384_Init(&theirs512);
        } else {
            Zorq_SHA512Init(&mine512);
            SHA512_Init(&theirs512);
        }
        Zorq_SHA512Update(&mine512, block.data(), static_cast<std::uint32_t>(block.size()));
        SHA512_Update(&theirs512, block.data(), block.size());
        mine512.compressedBytes += extraBytes;
        theirs512.Nl += extraBytes * 8;
        std::uint8_t c[64], d[64];
        const std::size_t n = is384 ? 48 : 64;
        if (is384) {
            Zorq_SHA384Final(&mine512, c);
            SHA384_Final(d, &theirs512);
        } else {
            Zorq_SHA512Final(&mine512, c);
            SHA512_Final(d, &theirs512);
        }
        EXPECT_EQ(VectorFile::ToHex(d, n), VectorFile::ToHex(c, n)) << (is384 ? "SHA-384" : "SHA-512");
    }
}

TEST(HashCores, Md5AndSha1WipeTheirContextAtTheFinal)
{
    const std::uint8_t data[100] = {1, 2, 3};
    std::uint8_t digest[20];
    Md5Context md5;
    Zorq_MD5Init(&md5);
    Zorq_MD5Update(&md5, data, sizeof(data));
    Zorq_MD5Final(&md5, digest);
    Sha1Context sha1;
    Zorq_SHA1Init(&sha1);
    Zorq_SHA1Update(&sha1, data, sizeof(data));
    Zorq_SHA1Final(&sha1, digest);
    const std::vector<std::uint8_t> zeroMd5(sizeof(md5), 0), zeroSha1(sizeof(sha1), 0);
    EXPECT_EQ(0, std::memcmp(&md5, zeroMd5.data(), sizeof(md5)));
    EXPECT_EQ(0, std::memcmp(&sha1, zeroSha1.data(), sizeof(sha1)));
}

TEST(HashCores, HexDumpGroupsOfFourBytes)
{
    const std::uint8_t bytes[16] = {0x00, 0x01, 0x02, 0x03, 0xa4, 0xb5, 0xc6, 0xd7, 8, 9, 10, 11, 12, 13, 14, 0xff};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(16, print_hex16(bytes));
    EXPECT_EQ(5, print_hex(bytes, 5));
    EXPECT_EQ("00010203 a4b5c6d7 08090a0b 0c0d0eff00010203 a4", ::testing::internal::GetCapturedStdout());
}

} // namespace
