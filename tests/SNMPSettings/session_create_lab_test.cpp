// Sessions opened from stored settings against a real agent in the namespace lab.

#include "Cmn/SNMPSDK2/VSNMPConfigStorageFactory.h"
#include "Cmn/SNMPSDK2/VSNMPSessionCreate.h"
#include "tests/SNMPSessions/SessionTestHelpers.h"
#include "tests/SNMPSettings/SettingsTestSupport.h"
#include "tests/lab/LabNetwork.h"

#include <gtest/gtest.h>

namespace {

using namespace SettingsTest;
using namespace TalvexLab;
using namespace VeltrixFramework::SNMPSDK2;
using sessions_test::FirstValueText;
using sessions_test::kSysName0;
using sessions_test::Request;
using VeltrixFramework::Common::VSP;
using VeltrixFramework::Common::VString;

const LabHost kPrinter = SnmpsimHost(0, 11,
                                     "1.3.6.1.2.1.1.1.0|4|Lab printer 11\n"
                                     "1.3.6.1.2.1.1.5.0|4|printer-11\n");

class CreateLab : public RegistryRoot {};

TEST_F(CreateLab, EmptyStoreOpensPublicToTheAgentAndStoresIt)
{
    LabNetwork lab({kPrinter});
    TALVEX_LAB_UP(lab);
    VSP<VSNMPConfigStorage> store = VSNMPConfigStorageFactory::CreateDefault(
        VString(u"Veltrix"));
    ASSERT_TRUE(store);
    ASSERT_EQ(store->getSNMPVersion(), 0u);

    std::string sysName;
    VSNMPResult created = VSNMPResult::UNKNOWN;
    VSNMPResult sent = VSNMPResult::UNKNOWN;
    ASSERT_TRUE(lab.runInClient([&] {
        VSNMPSession session;
        created = session.Create(sessions_test::Address(kPrinter.ipv4()), store, 1000,
                                                    1, true);
        if (created != VSNMPResult::SUCCESS) {
            return;
        }
        VSNMPPDU response;
        sent = session.sendSync(Request(VSNMPCommand::Get, {kSysName0}), response);
        sysName = FirstValueText(response);
    }));
    EXPECT_EQ(created, VSNMPResult::SUCCESS);
    EXPECT_EQ(sent, VSNMPResult::SUCCESS);
    EXPECT_EQ(sysName, "printer-11");
    EXPECT_EQ(store->getSNMPVersion(), 1u);
    VSNMPv1SessionSettings stored;
    store->getSNMPSettings(stored);
    EXPECT_EQ(Narrow(stored.community), "public");
}

TEST_F(CreateLab, BroadcastTargetOpensForBroadcast)
{
    LabNetwork lab({kPrinter});
    TALVEX_LAB_UP(lab);
    VSP<VSNMPConfigStorage> store = VSNMPConfigStorageFactory::CreateDefault(
        VString(u"Veltrix"));
    ASSERT_TRUE(store);
    ASSERT_EQ(store->setSNMPSettings(VSNMPv2cSessionSettings(VString(u"public"), 1000, 1)),
              VSNMPResult::SUCCESS);
    bool broadcast = false;
    std::string sysName;
    ASSERT_TRUE(lab.runInClient([&] {
        VSNMPSession session;
        if (session.Create(sessions_test::Address("255.255.255.255"), store, 1000, 1,
                                              false) != VSNMPResult::SUCCESS) {
            return;
        }
        broadcast = session.isBroadcast();
        VSNMPPDU response;
        if (session.sendSync(Request(VSNMPCommand::Get, {kSysName0}), response) ==
            VSNMPResult::SUCCESS) {
            sysName = FirstValueText(response);
        }
    }));
    EXPECT_TRUE(broadcast);
    EXPECT_EQ(sysName, "printer-11") << "the one agent on the link answers the broadcast";
}

} // namespace
