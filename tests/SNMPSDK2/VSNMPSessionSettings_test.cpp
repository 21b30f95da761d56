#include "Cmn/SNMPSDK2/VSNMPSessionSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "TestText.h"

using namespace VeltrixFramework::SNMPSDK2;
using snmpsdk2_test::Text;

TEST(VSNMPSessionSettings, Defaults)
{
    const VSNMPv1SessionSettings v1;
    const VSNMPv2cSessionSettings v2c;
    const VSNMPv3USMSessionSettings v3;
    for (const VSNMPSessionSettings* settings : {static_cast<const VSNMPSessionSettings*>(&v1),
                                                 static_cast<const VSNMPSessionSettings*>(&v2c),
                                                 static_cast<const VSNMPSessionSettings*>(&v3)}) {
        EXPECT_EQ(1000, settings->timeout) << typeid(*settings).name();
        EXPECT_EQ(5, settings->retries) << typeid(*settings).name();
    }
    EXPECT_TRUE(v1.community.isEmpty());
    EXPECT_TRUE(v2c.community.isEmpty());
    EXPECT_EQ(0u, v3.engineBoots);
    EXPECT_EQ(0u, v3.engineTime);
    EXPECT_TRUE(v3.securityEngineId.isEmpty());
    EXPECT_TRUE(v3.contextEngineId.isEmpty());
    EXPECT_TRUE(v3.contextName.isEmpty());

    const VSNMPUSMUser& user = v3.user;
    EXPECT_TRUE(user.securityName.isEmpty());
    EXPECT_EQ(VSNMPUSMUser::kNoAuthNoPriv, user.securityLevel);
    EXPECT_EQ(VSNMPUSMUser::kAuthMD5, user.authProtocol);
    EXPECT_EQ(VSNMPUSMUser::kPrivDES, user.privProtocol);
    EXPECT_EQ(VSNMPUSMUser::kPassphrase, user.authKeyKind);
    EXPECT_EQ(VSNMPUSMUser::kPassphrase, user.privKeyKind);
    EXPECT_TRUE(user.authPassphrase.isEmpty());
    EXPECT_TRUE(user.privPassphrase.isEmpty());
    EXPECT_TRUE(user.authKey.empty());
    EXPECT_TRUE(user.privKey.empty());

    const VSNMPv1SessionSettings given(u"private", 250, 2);
    EXPECT_EQ(u"private", Text(given.community));
    EXPECT_EQ(250, given.timeout);
    EXPECT_EQ(2, given.retries);
    const VSNMPSessionSettings base(30, 0);
    EXPECT_EQ(30, base.timeout);
    EXPECT_EQ(0, base.retries);
}

TEST(VSNMPSessionSettings, CopiesAreDeep)
{
    VSNMPv3USMSessionSettings original;
    original.timeout = 333;
    original.retries = 1;
    original.engineBoots = 7;
    original.engineTime = 9000;
    original.securityEngineId = u"engine-1";
    original.contextEngineId = u"context-1";
    original.contextName = u"ctx";
    original.user.securityName = u"operator";
    original.user.securityLevel = VSNMPUSMUser::kAuthPriv;
    original.user.authProtocol = VSNMPUSMUser::kAuthSHA1;
    original.user.privProtocol = VSNMPUSMUser::kPrivAES;
    original.user.authKeyKind = VSNMPUSMUser::kMasterKey;
    original.user.privKeyKind = VSNMPUSMUser::kLocalizedKey;
    original.user.authPassphrase = u"auth pass phrase";
    original.user.privPassphrase = u"priv pass phrase";
    original.user.authKey = {1, 2, 3};
    original.user.privKey = {4, 5, 6};

    VSNMPv3USMSessionSettings copy(original);
    copy.user.authKey[0] = 99;
    copy.user.privKey.push_back(7);
    copy.user.authPassphrase = u"changed";
    copy.securityEngineId.append(u"-x");
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3}), original.user.authKey);
    EXPECT_EQ((std::vector<std::uint8_t>{4, 5, 6}), original.user.privKey);
    EXPECT_EQ(u"auth pass phrase", Text(original.user.authPassphrase));
    EXPECT_EQ(u"engine-1", Text(original.securityEngineId));

    VSNMPv3USMSessionSettings assigned;
    assigned = original;
    EXPECT_EQ(333, assigned.timeout);
    EXPECT_EQ(1, assigned.retries);
    EXPECT_EQ(7u, assigned.engineBoots);
    EXPECT_EQ(9000u, assigned.engineTime);
    EXPECT_EQ(u"context-1", Text(assigned.contextEngineId));
    EXPECT_EQ(u"ctx", Text(assigned.contextName));
    EXPECT_EQ(u"operator", Text(assigned.user.securityName));
    EXPECT_EQ(VSNMPUSMUser::kAuthPriv, assigned.user.securityLevel);
    EXPECT_EQ(VSNMPUSMUser::kAuthSHA1, assigned.user.authProtocol);
    EXPECT_EQ(VSNMPUSMUser::kPrivAES, assigned.user.privProtocol);
    EXPECT_EQ(VSNMPUSMUser::kMasterKey, assigned.user.authKeyKind);
    EXPECT_EQ(VSNMPUSMUser::kLocalizedKey, assigned.user.privKeyKind);
    EXPECT_EQ(u"priv pass phrase", Text(assigned.user.privPassphrase));
    EXPECT_NE(original.user.authKey.data(), assigned.user.authKey.data());

    // The version is told by the type, whatever the community.
    std::unique_ptr<VSNMPSessionSettings> v1 = std::make_unique<VSNMPv1SessionSettings>(u"public", 1000, 5);
    std::unique_ptr<VSNMPSessionSettings> v2c = std::make_unique<VSNMPv2cSessionSettings>(u"public", 1000, 5);
    EXPECT_NE(nullptr, dynamic_cast<VSNMPv1SessionSettings*>(v1.get()));
    EXPECT_EQ(nullptr, dynamic_cast<VSNMPv2cSessionSettings*>(v1.get()));
    EXPECT_NE(nullptr, dynamic_cast<VSNMPv2cSessionSettings*>(v2c.get()));
    EXPECT_EQ(nullptr, dynamic_cast<VSNMPv1SessionSettings*>(v2c.get()));
}
