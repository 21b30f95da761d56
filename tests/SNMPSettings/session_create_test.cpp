// Opening sessions from stored settings, through a scripted store and through the registry
// store. Opening an SNMP session sends nothing, so these need no agent.

#include "Cmn/SNMPSDK2/VSNMPConfigStorageFactory.h"
#include "Cmn/SNMPSDK2/VSNMPSessionCreate.h"
#include "tests/SNMPSettings/SettingsTestSupport.h"
#include "tests/Startup/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace SettingsTest;
using namespace VeltrixFramework::SNMPSDK2;
using StartupTest::LogCapture;
using VeltrixFramework::Common::VSP;
using VeltrixFramework::Common::VString;
using VeltrixFramework::NetSDK::VIPAddress;
using ::testing::_;
using ::testing::Invoke;
using ::testing::Return;

class ScriptedStore : public VSNMPConfigStorage {
public:
    MOCK_METHOD(std::uint32_t, getSNMPVersion, (), (override));
    MOCK_METHOD(VSNMPResult, getSNMPSettings, (VSNMPv3USMSessionSettings&), (override));
    MOCK_METHOD(VSNMPResult, getSNMPSettings, (VSNMPv2cSessionSettings&), (override));
    MOCK_METHOD(VSNMPResult, getSNMPSettings, (VSNMPv1SessionSettings&), (override));
    MOCK_METHOD(VSNMPResult, setSNMPSettings, (const VSNMPv3USMSessionSettings&), (override));
    MOCK_METHOD(VSNMPResult, setSNMPSettings, (const VSNMPv2cSessionSettings&), (override));
    MOCK_METHOD(VSNMPResult, setSNMPSettings, (const VSNMPv1SessionSettings&), (override));
};

VIPAddress Address(const char16_t* text)
{
    VIPAddress address;
    EXPECT_TRUE(VIPAddress::parse(text, address));
    return address;
}

const VIPAddress kDevice = Address(u"198.18.0.11");

TEST(SessionCreate, EmptyStoreIsMisuse)
{
    LogCapture log("VF_SNMP_SDK2");
    VSNMPSession session;
    EXPECT_EQ(session.Create(kDevice, VSP<VSNMPConfigStorage>(), 1000, 1, true), VSNMPResult::MISUSE);
    EXPECT_TRUE(HasLine(log, kError, "VSNMPSession::Create: configurator is Null!"));
    EXPECT_FALSE(session.isOpen());
}

TEST(SessionCreate, UnknownStoredVersionIsUnknown)
{
    auto* store = new ScriptedStore;
    VSP<VSNMPConfigStorage> held(store);
    EXPECT_CALL(*store, getSNMPVersion()).WillOnce(Return(7u));
    EXPECT_CALL(*store, setSNMPSettings(::testing::An<const VSNMPv1SessionSettings&>())).Times(0);
    LogCapture log("VF_SNMP_SDK2");
    VSNMPSession session;
    EXPECT_EQ(session.Create(kDevice, held, 1000, 1, true), VSNMPResult::UNKNOWN);
    EXPECT_TRUE(HasLine(log, kError, "VSNMPSession::Create: unsupported SNMP version 7!"));
    EXPECT_TRUE(HasLine(log, kError, "VSNMPSession::Create: cannot open session, err = 'UNKNOWN'!"));
    EXPECT_FALSE(session.isOpen());
}

// A store whose getter fails hands its result on; nothing is opened.
TEST(SessionCreate, FailingGetterGivesItsResult)
{
    for (std::uint32_t version : {1u, 2u, 3u}) {
        SCOPED_TRACE("version " + std::to_string(version));
        auto* store = new ScriptedStore;
        VSP<VSNMPConfigStorage> held(store);
        EXPECT_CALL(*store, getSNMPVersion()).WillOnce(Return(version));
        ON_CALL(*store, getSNMPSettings(::testing::An<VSNMPv1SessionSettings&>()))
            .WillByDefault(Return(VSNMPResult::IO_ERROR));
        ON_CALL(*store, getSNMPSettings(::testing::An<VSNMPv2cSessionSettings&>()))
            .WillByDefault(Return(VSNMPResult::PROTOCOL_ERROR));
        ON_CALL(*store, getSNMPSettings(::testing::An<VSNMPv3USMSessionSettings&>()))
            .WillByDefault(Return(VSNMPResult::SECURITY_ERROR));
        EXPECT_CALL(*store, getSNMPSettings(::testing::An<VSNMPv1SessionSettings&>())).Times(version == 1 ? 1 : 0);
        EXPECT_CALL(*store, getSNMPSettings(::testing::An<VSNMPv2cSessionSettings&>())).Times(version == 2 ? 1 : 0);
        EXPECT_CALL(*store, getSNMPSettings(::testing::An<VSNMPv3USMSessionSettings&>())).Times(version == 3 ? 1 : 0);
        const VSNMPResult expected = version == 1   ? VSNMPResult::IO_ERROR
                                     : version == 2 ? VSNMPResult::PROTOCOL_ERROR
                                                    : VSNMPResult::SECURITY_ERROR;
        LogCapture log("VF_SNMP_SDK2");
        VSNMPSession session;
        EXPECT_EQ(session.Create(kDevice, held, 1000, 1, false), expected);
        EXPECT_TRUE(HasLine(log, kError, "VSNMPSession::Create: cannot read session settings!"));
        EXPECT_FALSE(session.isOpen());
    }
}

TEST(SessionCreate, StoredCommunityOpensTowardsTheDefaultPort)
{
    for (std::uint32_t version : {1u, 2u}) {
        SCOPED_TRACE("version " + std::to_string(version));
        auto* store = new ScriptedStore;
        VSP<VSNMPConfigStorage> held(store);
        EXPECT_CALL(*store, getSNMPVersion()).WillOnce(Return(version));
        ON_CALL(*store, getSNMPSettings(::testing::An<VSNMPv1SessionSettings&>()))
            .WillByDefault(Invoke([](VSNMPv1SessionSettings& s) {
                EXPECT_EQ(s.timeout, 1000) << "the store fills the version's defaults";
                EXPECT_EQ(s.retries, 5);
                s.community = VString(u"stored");
                return VSNMPResult::SUCCESS;
            }));
        ON_CALL(*store, getSNMPSettings(::testing::An<VSNMPv2cSessionSettings&>()))
            .WillByDefault(Invoke([](VSNMPv2cSessionSettings& s) {
                s.community = VString(u"stored");
                return VSNMPResult::SUCCESS;
            }));
        EXPECT_CALL(*store, getSNMPSettings(::testing::An<VSNMPv1SessionSettings&>())).Times(version == 1 ? 1 : 0);
        EXPECT_CALL(*store, getSNMPSettings(::testing::An<VSNMPv2cSessionSettings&>())).Times(version == 2 ? 1 : 0);
        LogCapture log("VF_SNMP_SDK2");
        VSNMPSession session;
        EXPECT_EQ(session.Create(kDevice, held, 700, 2, true), VSNMPResult::SUCCESS);
        EXPECT_TRUE(session.isOpen());
        EXPECT_EQ(session.peer().port(), 0) << "the library's default port, 161";
        EXPECT_TRUE(session.peer().address() == kDevice);
        EXPECT_FALSE(session.isBroadcast());
        EXPECT_TRUE(HasLine(log, kInfo, "VSNMPSession::Create: SUCCESS!"));
    }
}

TEST(SessionCreate, NothingStoredOpensPublicAndStoresIt)
{
    struct Case {
        const char* label;
        bool saveDefaults;
        VSNMPResult saveResult;
        bool alreadyOpen;
        VSNMPResult expected;
    };
    const Case cases[] = {
        {"without saving", false, VSNMPResult::SUCCESS, false, VSNMPResult::SUCCESS},
        {"saving", true, VSNMPResult::SUCCESS, false, VSNMPResult::SUCCESS},
        {"saving fails", true, VSNMPResult::IO_ERROR, false, VSNMPResult::SUCCESS},
        {"session already open, still saved", true, VSNMPResult::SUCCESS, true, VSNMPResult::MISUSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto* store = new ScriptedStore;
        VSP<VSNMPConfigStorage> held(store);
        EXPECT_CALL(*store, getSNMPVersion()).WillOnce(Return(0u));
        VString saved;
        std::int32_t savedTimeout = 0;
        ON_CALL(*store, setSNMPSettings(::testing::An<const VSNMPv1SessionSettings&>()))
            .WillByDefault(Invoke([&](const VSNMPv1SessionSettings& s) {
                saved = s.community;
                savedTimeout = s.timeout;
                return c.saveResult;
            }));
        EXPECT_CALL(*store, setSNMPSettings(::testing::An<const VSNMPv1SessionSettings&>()))
            .Times(c.saveDefaults ? 1 : 0);
        VSNMPSession session;
        if (c.alreadyOpen) {
            ASSERT_EQ(session.open(VSNMPv1SessionSettings(VString(u"x"), 1000, 1),
                                   VeltrixFramework::NetSDK::VEndpoint(Address(u"198.18.0.99"), 0),
                                   VIPAddress(false), false),
                      VSNMPResult::SUCCESS);
        }
        LogCapture log("VF_SNMP_SDK2");
        EXPECT_EQ(session.Create(kDevice, held, 800, 1, c.saveDefaults), c.expected);
        if (c.saveDefaults) {
            EXPECT_EQ(Narrow(saved), "public");
            EXPECT_EQ(savedTimeout, 800);
        }
        EXPECT_EQ(HasLine(log, kError, "VSNMPSession::Create: cannot save parameters, IO_ERROR!"),
                  c.saveResult == VSNMPResult::IO_ERROR);
        if (c.expected == VSNMPResult::SUCCESS) {
            EXPECT_TRUE(session.peer().address() == kDevice);
        } else {
            EXPECT_TRUE(HasLine(log, kError, "VSNMPSession::Create: cannot open session, err = 'MISUSE'!"));
        }
    }
}

class CreateFromRegistry : public RegistryRoot {};

// A version the store does not know reads as nothing stored: SNMPv1 "public" is opened, and
// saving the defaults overwrites the stored value.
TEST_F(CreateFromRegistry, UnknownStoredVersionOpensPublic)
{
    PutDword(u"SNMP", 7);
    VSP<VSNMPConfigStorage> store = VSNMPConfigStorageFactory::CreateDefault(VString(u"Veltrix"));
    ASSERT_TRUE(store);
    VSNMPSession session;
    EXPECT_EQ(session.Create(kDevice, store, 1000, 1, true), VSNMPResult::SUCCESS);
    EXPECT_TRUE(session.isOpen());
    EXPECT_EQ(Dword(u"SNMP"), 1u);
    VSNMPv1SessionSettings read;
    store->getSNMPSettings(read);
    EXPECT_EQ(Narrow(read.community), "public");
}

// Stored SNMPv3 settings come back with privacy, which the sessions refuse.
TEST_F(CreateFromRegistry, StoredV3IsRefusedBySessions)
{
    VSP<VSNMPConfigStorage> store = VSNMPConfigStorageFactory::CreateDefault(VString(u"Veltrix"));
    ASSERT_TRUE(store);
    VSNMPv3USMSessionSettings v3;
    v3.user.securityName = VString(u"operator");
    v3.user.securityLevel = VSNMPUSMUser::kAuthNoPriv;
    v3.user.authPassphrase = VString(u"authpass123");
    v3.user.privPassphrase = VString(u"privpass456");
    ASSERT_EQ(store->setSNMPSettings(v3), VSNMPResult::SUCCESS);
    LogCapture log("VF_SNMP_SDK2");
    VSNMPSession session;
    EXPECT_EQ(session.Create(kDevice, store, 1000, 1, true), VSNMPResult::SECURITY_ERROR);
    EXPECT_FALSE(session.isOpen());
    EXPECT_TRUE(log.hasText("you need to have advanced cryptography support in order to use privacy"));
    EXPECT_TRUE(HasLine(log, kError, "VSNMPSession::Create: cannot open session, err = 'SECURITY_ERROR'!"));
    EXPECT_EQ(Dword(u"SNMP"), 3u) << "a stored version is never overwritten";
}

} // namespace
