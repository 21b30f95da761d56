// The broadcast search's host sessions against many agents in the namespace lab: fifteen
// printers through the queue of ten host sessions, a printer whose mapped IPv6 address does
// not exist, ten printers beside 56 broadcast sessions (the reactor's last free places), and
// 64 broadcast sessions, which leave no room for any host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Cmn/SNMPSDK2/VSNMPDiscovery.h"
#include "Cmn/SNMPSDK2/VSNMPSessionSettings.h"
#include "tests/NetDiscovery/NetDiscoveryTestHelpers.h"
#include "tests/Startup/LogCapture.h"
#include "tests/lab/LabSuite.h"

using namespace net_discovery_test;
using namespace TalvexLab;

namespace {

constexpr int kDebug = 10000; // log4cplus DEBUG, the framework's level 1
constexpr int kWarn = 30000;  // log4cplus WARN, the framework's level 3

void ExpectEachOnce(const Collector& sink, const std::vector<LabHost>& hosts)
{
    EXPECT_EQ(sink.devices.size(), hosts.size());
    for (const LabHost& host : hosts) {
        const std::vector<VNetDeviceInfo> found = sink.at(host.ipv4());
        ASSERT_EQ(found.size(), 1u) << host.name();
        EXPECT_EQ(Narrow(found[0].getSystemName()), "printer-" + std::to_string(host.number));
        EXPECT_EQ(Narrow(found[0].getMacAddress()), MacText(host));
    }
}

std::vector<LabHost> Printers(int count)
{
    std::vector<LabHost> hosts;
    for (int i = 0; i < count; ++i) {
        hosts.push_back(SnmpdPrinter(0, 11 + i));
    }
    return hosts;
}

// ---------------------------------------------------------------------------------------------

class FifteenPrinters : public LabSuite<FifteenPrinters> {
public:
    static std::vector<LabHost> LabHosts() { return Printers(15); }
};

TEST_F(FifteenPrinters, AllComeThroughTheQueueOfTenHostSessions)
{
    Collector sink;
    InClient([&] { sink = Search(0, VNetDiscovery::SNMPv2c, 3000); });
    ExpectEachOnce(sink, Printers(15));
}

// ---------------------------------------------------------------------------------------------

const LabHost kMapped = SnmpdPrinter(0, 11);
const LabHost kUnmapped = Unmapped(SnmpdPrinter(0, 12));

class UnmappedPrinter : public LabSuite<UnmappedPrinter> {
public:
    static std::vector<LabHost> LabHosts() { return {kMapped, kUnmapped}; }
};

TEST_F(UnmappedPrinter, ItsIPv6HostTimesOutAndItsIPv4RecordIsDelivered)
{
    StartupTest::LogCapture log("VF_DISCOVERY_SDK");
    Collector sink;
    InClient([&] { sink = Search(2, VNetDiscovery::SNMPv2c, 1500); });
    // The time-out completes the host: its filler reports the failed exchange.
    EXPECT_TRUE(log.hasLine(kDebug, "VNetDeviceInfoFiller::getDeviceInfo: request failed"));
    EXPECT_EQ(sink.devices.size(), 3u);
    EXPECT_EQ(sink.at(kMapped.ipv4()).size(), 1u);
    EXPECT_EQ(sink.at(kMapped.mappedIPv6()).size(), 1u);
    EXPECT_EQ(sink.at(kUnmapped.ipv4()).size(), 1u);
    EXPECT_TRUE(sink.at(kUnmapped.mappedIPv6()).empty());
}

// ---------------------------------------------------------------------------------------------

class ManyBroadcastSessions : public LabSuite<ManyBroadcastSessions> {
public:
    static std::vector<LabHost> LabHosts() { return Printers(10); }

    // Links first to last in the client, each a veth pair of which one end has an IPv4 address
    // of its own, so that the IPv4 broadcast opens one more session per link. (A veth pair
    // rather than a dummy link: not every kernel has the dummy driver.)
    static void AddDummyLinks(int first, int last)
    {
        for (int i = first; i <= last; ++i) {
            const std::string name = "dl" + std::to_string(i);
            std::string output;
            ASSERT_EQ(lab_->execInClient({"ip", "link", "add", name, "type", "veth", "peer", "name", name + "p"}, &output),
                      0)
                << output;
            ASSERT_EQ(lab_->execInClient({"ip", "link", "set", name + "p", "up"}, &output), 0) << output;
            ASSERT_EQ(lab_->execInClient({"ip", "addr", "add", "10.254." + std::to_string(i) + ".1/24", "dev", name},
                                         &output),
                      0)
                << output;
            ASSERT_EQ(lab_->execInClient({"ip", "link", "set", name, "up"}, &output), 0) << output;
        }
    }

    // The broadcast sessions an IPv4 search opens now.
    static std::size_t IPv4BroadcastSessions()
    {
        std::size_t count = 0;
        InClient([&] {
            VeltrixFramework::SNMPSDK2::VSNMPDiscovery discovery;
            ASSERT_EQ(discovery.setProtocol(0), VeltrixFramework::SNMPSDK2::VSNMPResult::SUCCESS);
            ASSERT_EQ(discovery.open(VeltrixFramework::SNMPSDK2::VSNMPv2cSessionSettings(u"public", 500, 0), 2),
                      VeltrixFramework::SNMPSDK2::VSNMPResult::SUCCESS);
            count = discovery.sessions().size();
        });
        return count;
    }
};

TEST_F(ManyBroadcastSessions, HostsUseTheLastFreePlacesAndNoneAreLeftAtSixtyFour)
{
    // The any-address, eth0 and 54 dummy links: 56 sessions, 8 places left for host sessions.
    AddDummyLinks(1, 54);
    ASSERT_EQ(IPv4BroadcastSessions(), 56u);
    Collector sink;
    InClient([&] { sink = Search(0, VNetDiscovery::SNMPv2c, 3000); });
    ExpectEachOnce(sink, Printers(10));

    // Eight more: the reactor is full with broadcast sessions alone, and the first printer's
    // answer stops the broadcast.
    AddDummyLinks(55, 62);
    ASSERT_EQ(IPv4BroadcastSessions(), 64u);
    StartupTest::LogCapture log("VF_DISCOVERY_SDK");
    InClient([&] { sink = Search(0, VNetDiscovery::SNMPv2c, 1500); });
    EXPECT_TRUE(sink.devices.empty());
    EXPECT_TRUE(log.hasLine(kWarn, "DiscoverySDK DiscoveryFunctor: Too many sessions on the reactor !!!"));
}

} // namespace
