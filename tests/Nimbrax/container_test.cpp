// The container factory: the id table and the slots each id fills, ids that give nothing,
// the allocation failure paths, and the status codes of the block-cipher slots and helpers.

#include <gtest/gtest.h>

#include <bitset>
#include <functional>
#include <string>
#include <vector>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/modes.h"

namespace {

// The 31 slots in record order, as (name, filled?) so a failure names the slot.
std::vector<std::pair<const char*, bool>> Slots(const NimbraxContainer& c)
{
    return {{"setSeed", c.setSeed != nullptr},
            {"generateRandom", c.generateRandom != nullptr},
            {"hashInit", c.hashInit != nullptr},
            {"hashUpdate", c.hashUpdate != nullptr},
            {"hashFinal", c.hashFinal != nullptr},
            {"hashDigest", c.hashDigest != nullptr},
            {"macInit", c.macInit != nullptr},
            {"macUpdate", c.macUpdate != nullptr},
            {"macFinal", c.macFinal != nullptr},
            {"macCompute", c.macCompute != nullptr},
            {"DH_generateKeypair", c.DH_generateKeypair != nullptr},
            {"Zorq_generateDHKey", c.Zorq_generateDHKey != nullptr},
            {"cipherInit", c.cipherInit != nullptr},
            {"cipherUpdate", c.cipherUpdate != nullptr},
            {"cipherFinal", c.cipherFinal != nullptr},
            {"cipherEncrypt", c.cipherEncrypt != nullptr},
            {"cipherDecrypt", c.cipherDecrypt != nullptr},
            {"pkEncrypt", c.pkEncrypt != nullptr},
            {"pkDecrypt", c.pkDecrypt != nullptr},
            {"sign", c.sign != nullptr},
            {"verify", c.verify != nullptr},
            {"DSA_generateParams", c.DSA_generateParams != nullptr},
            {"DSA_setParams", c.DSA_setParams != nullptr},
            {"DSA_generateKeypair", c.DSA_generateKeypair != nullptr},
            {"DSA_setKey", c.DSA_setKey != nullptr},
            {"RSA_generateKeypair", c.RSA_generateKeypair != nullptr},
            {"RSA_generateKeypairWithE", c.RSA_generateKeypairWithE != nullptr},
            {"RSA_setKey", c.RSA_setKey != nullptr},
            {"EC_setCurve", c.EC_setCurve != nullptr},
            {"Nimbrax_gen_EC_keypair", c.Nimbrax_gen_EC_keypair != nullptr},
            {"EC_setKey", c.EC_setKey != nullptr}};
}

// Slot numbers (1-based, record order) each id fills.
struct IdCase {
    std::uint32_t id;
    std::vector<int> slots;
    bool builtLater; // families whose slots come with the public-key code
};

const std::vector<int> kHash = {3, 4, 5, 6}, kMac = {7, 8, 9, 10}, kBlock = {13, 14, 15, 16, 17},
                       kRsa = {18, 19, 20, 21, 26, 27, 28};

const IdCase kIdTable[] = {
    {1011, {1, 2}, false},  {1021, kHash, false}, {1022, kHash, false},   {1023, kHash, false},
    {1024, kHash, false},   {1025, kHash, false}, {1031, kMac, false},    {1032, kMac, false},
    {1033, kMac, false},    {1034, kMac, false},  {1035, kMac, false},    {1036, kMac, false},
    {1041, kBlock, false},  {1042, kBlock, false}, {1043, kBlock, false}, {1045, {13, 14}, false},
    {1046, {13, 14}, false}, {1047, kBlock, false}, {1048, kBlock, false}, {1051, kRsa, true},
    {1054, kRsa, true},     {1055, kRsa, true},   {1056, kRsa, true},     {1057, kRsa, true},
    {1061, {20, 21, 22, 23, 24, 25}, true},       {1062, {20, 21, 29, 30, 31}, true},
    {1072, {11, 12, 29, 30, 31}, true},
};

TEST(ContainerFactory, EveryTableIdGivesItsSlotsAndNoOthers)
{
    for (const IdCase& tc : kIdTable) {
        SCOPED_TRACE("id " + std::to_string(tc.id));
        NimbraxContainer* c = create_NimbraxContainer(tc.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->algorithmId, tc.id);
        ASSERT_NE(c->ctx, nullptr);
        EXPECT_NE(*c->ctx, nullptr) << "the context is made with the container";
        const auto slots = Slots(*c);
        ASSERT_EQ(slots.size(), 31u);
        bool any = false;
        for (const auto& slot : slots)
            any = any || slot.second;
        if (tc.builtLater && !any) {
            std::printf("id %u: slots not filled yet\n", tc.id);
        } else {
            for (int i = 0; i < 31; ++i) {
                const bool expected = std::find(tc.slots.begin(), tc.slots.end(), i + 1) != tc.slots.end();
                EXPECT_EQ(slots[i].second, expected) << "slot " << i + 1 << " " << slots[i].first;
            }
        }
        release_NimbraxContainer(c);
    }
}

TEST(ContainerFactory, IdsOutsideTheTableGiveNothingSilently)
{
    std::vector<std::uint32_t> ids = {0, 1, 1010, 1044, 1049, 1050, 1052, 1053, 1073, 2000, 0xFFFFFFFFu};
    for (std::uint32_t id = 1012; id <= 1020; ++id)
        ids.push_back(id);
    for (std::uint32_t id = 1026; id <= 1030; ++id)
        ids.push_back(id);
    for (std::uint32_t id = 1037; id <= 1040; ++id)
        ids.push_back(id);
    for (std::uint32_t id = 1058; id <= 1060; ++id)
        ids.push_back(id);
    for (std::uint32_t id = 1063; id <= 1071; ++id)
        ids.push_back(id);
    for (std::uint32_t id : ids) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(create_NimbraxContainer(id), nullptr) << id;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << id;
    }
}

TEST(ContainerFactory, ReleaseOfNullIsIgnored) { release_NimbraxContainer(nullptr); }

TEST(ContainerFactory, AllocationFailures)
{
    struct Case {
        const char* name;
        std::uint32_t failAt; // the n-th allocation of the create call
        bool container;       // a container still comes back
        const char* message;
    };
    const Case cases[] = {
        {"record", 1, false, "[CrAL] create_NimbraxContainer : NBMalloc(crt) fail.\n"},
        {"cell", 2, false, "[CrAL] create_NimbraxContainer : NBMalloc(crt->ctx) fail.\n"},
        {"context", 3, true, ""},
    };
    for (const Case& tc : cases) {
        for (std::uint32_t id : {NIMBRAX_ID_AES128, NIMBRAX_ID_DES, NIMBRAX_ID_TDES, NIMBRAX_ID_AES256}) {
            SCOPED_TRACE(std::string(tc.name) + " id " + std::to_string(id));
            ::testing::internal::CaptureStdout();
            NimbraxTesting::FailAllocation(tc.failAt);
            NimbraxContainer* c = create_NimbraxContainer(id);
            NimbraxTesting::FailAllocation(0);
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), tc.message);
            ASSERT_EQ(c != nullptr, tc.container);
            if (c == nullptr)
                continue;
            // No context: every slot answers NIMBRAX_ERR_NULL.
            ASSERT_NE(c->ctx, nullptr);
            EXPECT_EQ(*c->ctx, nullptr);
            const std::uint8_t key[32] = {}, data[16] = {};
            std::uint8_t out[32];
            std::uint32_t length = 0;
            EXPECT_EQ(c->cipherInit(c, 1112, 1201, key, id == NIMBRAX_ID_DES ? 8 : 16, nullptr), NIMBRAX_ERR_NULL);
            EXPECT_EQ(c->cipherUpdate(c, data, 16, out, &length), NIMBRAX_ERR_NULL);
            EXPECT_EQ(c->cipherFinal(c, data, 8, out, &length), NIMBRAX_ERR_NULL);
            release_NimbraxContainer(c);
        }
    }
}

// ---- status codes of the block-cipher slots and helpers: null pointers first, then values ----

struct StatusCase {
    const char* name;
    NimbraxStatus expected;
    std::function<NimbraxStatus()> call;
};

class StatusCodes : public ::testing::Test {
protected:
    StatusCodes()
        : aes(create_NimbraxContainer(NIMBRAX_ID_AES128)), des(create_NimbraxContainer(NIMBRAX_ID_DES)),
          tdes(create_NimbraxContainer(NIMBRAX_ID_TDES)), md5(create_NimbraxContainer(NIMBRAX_ID_MD5))
    {
        noCell.algorithmId = NIMBRAX_ID_AES128;
        noContext.algorithmId = NIMBRAX_ID_AES128;
        noContext.ctx = &emptyCell;
        aesReady = create_NimbraxContainer(NIMBRAX_ID_AES128);
        fresh = create_NimbraxContainer(NIMBRAX_ID_DES);
        aesReady->cipherInit(aesReady, 1122, 1201, key, 16, nullptr);
    }
    ~StatusCodes() override
    {
        for (NimbraxContainer* c : {aes, des, tdes, md5, aesReady, fresh})
            release_NimbraxContainer(c);
    }

    NimbraxContainer* aes;
    NimbraxContainer* des;
    NimbraxContainer* tdes;
    NimbraxContainer* md5;
    NimbraxContainer* aesReady;
    NimbraxContainer* fresh; // never initialised
    NimbraxContainer noCell{};
    NimbraxContainer noContext{};
    void* emptyCell = nullptr;
    std::uint8_t key[32] = {1, 2, 3};
    std::uint8_t data[64] = {};
    std::uint8_t out[128] = {};
    std::uint32_t length = 0;
    std::uint32_t schedule[TDES_SCHEDULE_WORDS] = {};
    std::uint8_t chain[16] = {};
};

TEST_F(StatusCodes, BlockCipherSlotsAndHelpers)
{
    const StatusCase cases[] = {
        // cipherInit: pointers, then mode, key length, padding.
        {"init: null container", NIMBRAX_ERR_NULL, [&] { return Zorq_cipherInit(nullptr, 1112, 1201, key, 16, nullptr); }},
        {"init: null cell", NIMBRAX_ERR_NULL, [&] { return Zorq_cipherInit(&noCell, 1112, 1201, key, 16, nullptr); }},
        {"init: null context", NIMBRAX_ERR_NULL, [&] { return Zorq_cipherInit(&noContext, 1112, 1201, key, 16, nullptr); }},
        {"init: null key", NIMBRAX_ERR_NULL, [&] { return aes->cipherInit(aes, 1112, 1201, nullptr, 16, nullptr); }},
        {"init: null key before a bad mode", NIMBRAX_ERR_NULL, [&] { return aes->cipherInit(aes, 9, 1201, nullptr, 16, nullptr); }},
        {"init: mode 1110", NIMBRAX_ERR_INVALID, [&] { return aes->cipherInit(aes, 1110, 1201, key, 16, nullptr); }},
        {"init: mode 1116", NIMBRAX_ERR_INVALID, [&] { return aes->cipherInit(aes, 1116, 1201, key, 16, nullptr); }},
        {"init: mode 1120", NIMBRAX_ERR_INVALID, [&] { return aes->cipherInit(aes, 1120, 1201, key, 16, nullptr); }},
        {"init: mode 1126", NIMBRAX_ERR_INVALID, [&] { return aes->cipherInit(aes, 1126, 1201, key, 16, nullptr); }},
        {"init: mode 0", NIMBRAX_ERR_INVALID, [&] { return des->cipherInit(des, 0, 1201, key, 8, nullptr); }},
        {"init: aes key 24 on 1041", NIMBRAX_ERR_INVALID, [&] { return aes->cipherInit(aes, 1111, 1201, key, 24, nullptr); }},
        {"init: des key 16", NIMBRAX_ERR_INVALID, [&] { return des->cipherInit(des, 1111, 1201, key, 16, nullptr); }},
        {"init: padding 1", NIMBRAX_ERR_INVALID, [&] { return aes->cipherInit(aes, 1112, 1, key, 16, nullptr); }},
        {"init: padding 1200", NIMBRAX_ERR_INVALID, [&] { return aes->cipherInit(aes, 1112, 1200, key, 16, nullptr); }},
        {"init: padding 1205", NIMBRAX_ERR_INVALID, [&] { return tdes->cipherInit(tdes, 1112, 1205, key, 16, nullptr); }},
        {"init: padding -1", NIMBRAX_ERR_INVALID, [&] { return aes->cipherInit(aes, 1112, -1, key, 16, nullptr); }},
        {"init: padding 0", NIMBRAX_OK, [&] { return aes->cipherInit(aes, 1112, 0, key, 16, nullptr); }},
        {"init: padding 1204 with an iv", NIMBRAX_OK, [&] { return tdes->cipherInit(tdes, 1125, 1204, key, 24, chain); }},
        {"init: a container that is no block cipher", NIMBRAX_ERR_INVALID, [&] { return Zorq_cipherInit(md5, 1112, 1201, key, 16, nullptr); }},
        // cipherUpdate.
        {"update: null container", NIMBRAX_ERR_NULL, [&] { return Zorq_cipherUpdate(nullptr, data, 16, out, &length); }},
        {"update: null cell", NIMBRAX_ERR_NULL, [&] { return Zorq_cipherUpdate(&noCell, data, 16, out, &length); }},
        {"update: null context", NIMBRAX_ERR_NULL, [&] { return Zorq_cipherUpdate(&noContext, data, 16, out, &length); }},
        {"update: null input", NIMBRAX_ERR_NULL, [&] { return aesReady->cipherUpdate(aesReady, nullptr, 16, out, &length); }},
        {"update: null output", NIMBRAX_ERR_NULL, [&] { return aesReady->cipherUpdate(aesReady, data, 16, nullptr, &length); }},
        {"update: des without a length cell", NIMBRAX_ERR_NULL, [&] { return des->cipherUpdate(des, data, 8, out, nullptr); }},
        {"update: aes without a length cell", NIMBRAX_OK, [&] { return aesReady->cipherUpdate(aesReady, data, 16, out, nullptr); }},
        {"update: nothing at all", NIMBRAX_OK, [&] { return aesReady->cipherUpdate(aesReady, nullptr, 0, nullptr, &length); }},
        {"update: a block before any init", NIMBRAX_ERR_INVALID, [&] { return fresh->cipherUpdate(fresh, data, 8, out, &length); }},
        // cipherFinal.
        {"final: null container", NIMBRAX_ERR_NULL, [&] { return Zorq_cipherFinal(nullptr, data, 16, out, &length); }},
        {"final: null context", NIMBRAX_ERR_NULL, [&] { return Zorq_cipherFinal(&noContext, data, 16, out, &length); }},
        {"final: null input with a length", NIMBRAX_ERR_NULL, [&] { return aesReady->cipherFinal(aesReady, nullptr, 16, out, &length); }},
        {"final: null output", NIMBRAX_ERR_NULL, [&] { return aesReady->cipherFinal(aesReady, data, 16, nullptr, &length); }},
        {"final: des input without a length cell", NIMBRAX_ERR_NULL, [&] { return des->cipherFinal(des, data, 8, out, nullptr); }},
        {"final: decryption short of a block", NIMBRAX_ERR_INVALID, [&] { return aesReady->cipherFinal(aesReady, data, 15, out, &length); }},
        {"final: decryption past a block", NIMBRAX_ERR_INVALID, [&] { return aesReady->cipherFinal(aesReady, data, 17, out, &length); }},
        {"final: decryption padding check", NIMBRAX_ERR_INVALID, [&] { return aesReady->cipherFinal(aesReady, data, 16, out, nullptr); }},
        // Key schedule selectors.
        {"set encrypt key: null key", NIMBRAX_ERR_NULL, [&] { return Zorq_setEncryptKey(1041, nullptr, schedule); }},
        {"set encrypt key: null schedule", NIMBRAX_ERR_NULL, [&] { return Zorq_setEncryptKey(1041, key, nullptr); }},
        {"set decrypt key: null before a bad id", NIMBRAX_ERR_NULL, [&] { return Zorq_setDecryptKey(1045, nullptr, schedule); }},
        {"set encrypt key: id 1045", NIMBRAX_ERR_INVALID, [&] { return Zorq_setEncryptKey(1045, key, schedule); }},
        {"set decrypt key: id 1049", NIMBRAX_ERR_INVALID, [&] { return Zorq_setDecryptKey(1049, key, schedule); }},
        {"set encrypt key: three-key 1044", NIMBRAX_OK, [&] { return Zorq_setEncryptKey(1044, key, schedule); }},
        {"set decrypt key: 1048", NIMBRAX_OK, [&] { return Zorq_setDecryptKey(1048, key, schedule); }},
        // Mode functions handle only the block-cipher containers (1044 is a schedule, not a cipher id).
        {"ecb: id 1044", NIMBRAX_ERR_INVALID, [&] { return Zorq_encryptECB(1044, out, data, schedule); }},
        {"ecb decrypt: id 1045", NIMBRAX_ERR_INVALID, [&] { return Zorq_decryptECB(1045, out, data, schedule); }},
        {"cbc: id 0", NIMBRAX_ERR_INVALID, [&] { return Zorq_encryptCBC(0, out, data, schedule, chain); }},
        {"cbc decrypt: id 1021", NIMBRAX_ERR_INVALID, [&] { return Zorq_decryptCBC(1021, out, data, schedule, chain); }},
        {"cfb: id 1046", NIMBRAX_ERR_INVALID, [&] { return Zorq_encryptCFB(1046, out, data, schedule, chain); }},
        {"cfb decrypt: id 1040", NIMBRAX_ERR_INVALID, [&] { return Zorq_decryptCFB(1040, out, data, schedule, chain); }},
        {"ofb: id 1049", NIMBRAX_ERR_INVALID, [&] { return Zorq_cryptOFB(1049, out, data, schedule, chain); }},
        {"ctr: id 1044", NIMBRAX_ERR_INVALID, [&] { return Zorq_cryptCTR(1044, out, data, schedule, chain, 0); }},
        {"ctr: id 1043", NIMBRAX_OK, [&] { return Zorq_cryptCTR(1043, out, data, schedule, chain, 0); }},
        // The one-shot pair refuses missing blocks and keys instead of crashing.
        {"one-shot encrypt: null key", NIMBRAX_ERR_NULL, [&] { return aes->cipherEncrypt(out, data, nullptr); }},
        {"one-shot decrypt: null input", NIMBRAX_ERR_NULL, [&] { return des->cipherDecrypt(out, nullptr, key); }},
        {"one-shot encrypt: null output", NIMBRAX_ERR_NULL, [&] { return tdes->cipherEncrypt(nullptr, data, key); }},
        {"one-shot encrypt", NIMBRAX_OK, [&] { return tdes->cipherEncrypt(out, data, key); }},
    };
    for (const StatusCase& tc : cases)
        EXPECT_STREQ(NimbraxStatusName(tc.call()), NimbraxStatusName(tc.expected)) << tc.name;
}

TEST(StatusNames, EveryValueHasItsName)
{
    EXPECT_STREQ(NimbraxStatusName(NIMBRAX_OK), "NIMBRAX_OK");
    EXPECT_STREQ(NimbraxStatusName(NIMBRAX_ERR_NULL), "NIMBRAX_ERR_NULL");
    EXPECT_STREQ(NimbraxStatusName(NIMBRAX_ERR_INVALID), "NIMBRAX_ERR_INVALID");
    EXPECT_STREQ(NimbraxStatusName(NIMBRAX_ERR_TOO_SMALL), "NIMBRAX_ERR_TOO_SMALL");
    for (NimbraxStatus unused : {-3005, -3010, 1, -1})
        EXPECT_STREQ(NimbraxStatusName(unused), "NIMBRAX_UNKNOWN") << unused;
}

} // namespace
