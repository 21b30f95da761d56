// The CrAL session and key classes: their refusals before any C call, the result mapping, the
// key-length ids, and what they log for a failing C call.

#include "Cmn/CrALSDK/CryptoMapping.h"
#include "Cmn/CrALSDK/Inner/VCrALSessionInstance.h"
#include "Cmn/CrALSDK/ToVResult.h"
#include "Cmn/CrALSDK/VCrALKey.h"
#include "Cmn/CrALSDK/VCrALSession.h"
#include "CrAL/CrALSession.h"
#include "CrAL/CrALSymmetric.h"
#include "tests/CrALSDK/CrALTestEnvironment.h"
#include "tests/Startup/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace CrALSDKTest;
using namespace VeltrixFramework::CrALSDK;
using Inner::VCrALKeyInstance;
using Inner::VCrALSessionInstance;
using StartupTest::LogCapture;
using VeltrixFramework::Common::VResult;
using VeltrixFramework::Common::VSP;

constexpr int kError = 40000; // log4cplus ERROR (framework level 4)
constexpr int kDebug = 10000; // log4cplus DEBUG (framework level 1)

TEST(CrALSDKMapping, ResultsAndKeyLengthIds)
{
    const struct {
        std::uint32_t code;
        VResult expected;
    } results[] = {{0, VResult::SUCCESS},           {6, VResult::NOT_SUPPORTED}, {11, VResult::INVALID_PARAMETER},
                   {3, VResult::UNKNOWN},           {5, VResult::UNKNOWN},       {144, VResult::UNKNOWN},
                   {416, VResult::UNKNOWN},         {0xFFFFFFFFu, VResult::UNKNOWN}};
    for (const auto& r : results) {
        EXPECT_EQ(ToVResult(r.code), r.expected) << "code " << r.code;
    }
    const struct {
        std::int32_t selector;
        std::uint32_t id;
    } ids[] = {{0, 0xC0}, {1, 0xF0}, {2, 0x10}, {-1, 0x10}, {100, 0x10}};
    for (const auto& i : ids) {
        EXPECT_EQ(KeyLengthIdForSelector(i.selector), i.id) << "selector " << i.selector;
    }
}

TEST(CrALSDKKey, EmptyKeyRefusesAndNamesSizeOne)
{
    VCrALKey key;
    std::uint8_t in[16] = {};
    std::uint8_t out[32] = {};
    std::uint32_t produced = 99;
    EXPECT_EQ(key.encrypt(in, 16, out, &produced), VResult::MISUSE);
    EXPECT_EQ(key.decrypt(in, 16, out, &produced), VResult::MISUSE);
    EXPECT_EQ(produced, 99u);
    for (std::uint32_t n : {0u, 1u, 16u, 1000u}) {
        EXPECT_EQ(key.encryptedSize(n), 1u) << n;
        EXPECT_EQ(key.decryptedSize(n), 1u) << n;
    }
    key.release(); // harmless on an empty key
}

TEST(CrALSDKSession, RefusalsWithoutSession)
{
    VCrALSession session;
    VCrALKey key;
    EXPECT_EQ(session.unwrapKey(kKey.data(), 16, 0, key), VResult::MISUSE);
    EXPECT_FALSE(key.isBound());

    VCrALSessionInstance instance;
    CryptoMapping mapping;
    VSP<VCrALKeyInstance> out;
    EXPECT_EQ(instance.deleteKey(1), VResult::MISUSE);
    EXPECT_EQ(instance.changeEncryptType(0), VResult::MISUSE);
    EXPECT_EQ(instance.changeCryptoMapping(mapping), VResult::MISUSE);
    EXPECT_EQ(instance.unwrapKey(mapping, kKey.data(), 16, out), VResult::MISUSE);
    VCrALKeyInstance record(1, mapping);
    std::uint8_t buffer[32] = {};
    std::uint32_t produced = 0;
    EXPECT_EQ(instance.symmetricEncrypt(record, buffer, 16, buffer, &produced), VResult::MISUSE);
    EXPECT_EQ(instance.symmetricDecrypt(record, buffer, 16, buffer, &produced), VResult::MISUSE);
}

TEST(CrALSDKSession, OpenTwiceIsMisuse)
{
    VCrALSession session;
    ASSERT_EQ(session.open(), VResult::SUCCESS);
    EXPECT_EQ(session.open(), VResult::MISUSE);
}

TEST(CrALSDKSession, KeyWhoseMappingIsNotSymmetricIsRefusedBeforeAnyCall)
{
    VCrALSessionInstance instance;
    ASSERT_EQ(instance.open(), VResult::SUCCESS);
    CryptoMapping asymmetric;
    asymmetric.mappingType = kMappingAsymmetric;
    VCrALKeyInstance record(12345, asymmetric);
    std::uint8_t buffer[32] = {};
    std::uint32_t produced = 7;
    LogCapture log("VF_CRAL_SDK");
    EXPECT_EQ(instance.symmetricEncrypt(record, buffer, 16, buffer, &produced), VResult::INVALID_PARAMETER);
    EXPECT_EQ(instance.symmetricDecrypt(record, buffer, 16, buffer, &produced), VResult::INVALID_PARAMETER);
    EXPECT_EQ(produced, 7u);
    EXPECT_TRUE(log.lines().empty()) << "no C call was made, so nothing failed";
}

TEST(CrALSDKSession, EncryptsAndDecryptsWithAnImportedKey)
{
    VCrALSession session;
    ASSERT_EQ(session.open(), VResult::SUCCESS);
    VCrALKey key;
    ASSERT_EQ(session.unwrapKey(kKey.data(), 16, 0, key), VResult::SUCCESS);
    ASSERT_TRUE(key.isBound());
    EXPECT_EQ(key.encryptedSize(16), 32u);
    EXPECT_EQ(key.encryptedSize(15), 16u);
    EXPECT_EQ(key.decryptedSize(48), 48u);

    const Bytes plain = Pattern(21, 5);
    Bytes cipher(key.encryptedSize(21));
    std::uint32_t produced = 0;
    ASSERT_EQ(key.encrypt(plain.data(), 21, cipher.data(), &produced), VResult::SUCCESS);
    EXPECT_EQ(produced, 32u);
    Bytes reference;
    ASSERT_TRUE(OpenSSLCbc(true, kKey, kFixedIV, plain, reference));
    EXPECT_EQ(cipher, reference);

    Bytes back(key.decryptedSize(32));
    ASSERT_EQ(key.decrypt(cipher.data(), 32, back.data(), &produced), VResult::SUCCESS);
    back.resize(produced);
    EXPECT_EQ(back, plain);
}

TEST(CrALSDKSession, FailingCallsAreLoggedWithTheCrALName)
{
    VCrALSession session;
    ASSERT_EQ(session.open(), VResult::SUCCESS);
    LogCapture log("VF_CRAL_SDK");

    // A 15-byte key is no AES key.
    VCrALKey key;
    EXPECT_EQ(session.unwrapKey(kKey.data(), 15, 0, key), VResult::INVALID_PARAMETER);
    EXPECT_TRUE(log.has(kDebug, "VCrALSessionInstance::unwrapKey: C_UnwrapKey failed: Key size is invalid"));
    EXPECT_FALSE(key.isBound());

    // A 40-bit mapping is refused by the mapping check.
    log.clear();
    EXPECT_EQ(session.unwrapKey(kKey.data(), 16, 2, key), VResult::INVALID_PARAMETER);
    EXPECT_TRUE(log.has(kDebug, "C_ChangeCryptoMapping failed: Key size is invalid"));
    EXPECT_TRUE(log.has(kDebug, "VCrALSessionInstance::unwrapKey: unable to change crypto mapping"));

    // Encrypting nothing fails in the C layer, and the operation then stays active.
    ASSERT_EQ(session.unwrapKey(kKey.data(), 16, 0, key), VResult::SUCCESS);
    log.clear();
    std::uint8_t out[32] = {};
    std::uint32_t produced = 0;
    EXPECT_EQ(key.encrypt(nullptr, 0, out, &produced), VResult::UNKNOWN);
    EXPECT_TRUE(log.has(kDebug, "VCrALSessionInstance::symmetricEncrypt: C_Encrypt failed: Invalid parameter"));
    log.clear();
    const Bytes plain = Pattern(4, 4);
    EXPECT_EQ(key.encrypt(plain.data(), 4, out, &produced), VResult::UNKNOWN);
    EXPECT_TRUE(log.has(kDebug, "VCrALSessionInstance::symmetricEncrypt: C_EncryptInit failed: Operation is active"));
}

TEST(CrALSDKSession, CloseOfAHandleTheLayerForgotStillClears)
{
    VCrALSessionInstance instance;
    ASSERT_EQ(instance.open(), VResult::SUCCESS);
    ASSERT_EQ(C_CloseSession(instance.sessionHandle()), CRAL_OK);
    LogCapture log("VF_CRAL_SDK");
    instance.close();
    EXPECT_FALSE(instance.isOpen());
    EXPECT_TRUE(log.has(kError, "VCrALSessionInstance::close: C_CloseSession failed: Session handle is invalid"));
}

// Releasing a key deletes it in the C layer; a second delete of its handle is refused there.
TEST(CrALSDKSession, ReleaseDeletesTheKey)
{
    VCrALSessionInstance instance;
    ASSERT_EQ(instance.open(), VResult::SUCCESS);
    CryptoMapping mapping{kMappingSymmetric, 0x10000, 0x2000, 0x2000000, 0xC0, 2};
    VSP<VCrALKeyInstance> record;
    ASSERT_EQ(instance.unwrapKey(mapping, kKey.data(), 16, record), VResult::SUCCESS);
    const std::uint32_t handle = record->keyHandle;
    {
        VSP<VCrALSessionInstance> shared(new VCrALSessionInstance);
        ASSERT_EQ(shared->open(), VResult::SUCCESS);
        VCrALKey key;
        key.assign(shared, record);
        EXPECT_TRUE(key.isBound());
    }
    EXPECT_EQ(C_DeleteKey(instance.sessionHandle(), handle), CRAL_KMM_INVALID);
}

} // namespace
