// The interface listing on a real network stack: the client namespace of the lab, with one link
// up (IPv4, link-local and global IPv6) and one link down.
#include <gtest/gtest.h>

#include <net/if.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Win/NetSDK/VNetInterface.h"
#include "tests/lab/LabNetwork.h"
#include "tests/NetSDK/NetTestText.h"

using namespace VeltrixFramework::NetSDK;
using namespace TalvexLab;

namespace {

std::vector<std::string> Sorted(const std::vector<VNetInterface>& list)
{
    std::vector<std::string> out;
    for (const VNetInterface& i : list)
        out.push_back(Narrow(i.address.toString()) + " " + Narrow(i.netmask.toString()) + " " +
                      std::to_string(i.index));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(LocalInterfacesInALab, ExactlyTheRecordsOfTheLinksThatAreUp)
{
    LabNetwork lab({});
    TALVEX_LAB_UP(lab);
    // A second link that stays down, with addresses of both families.
    std::string output;
    ASSERT_EQ(lab.execInClient({"ip", "link", "add", "down0", "type", "veth", "peer", "name", "down1"}, &output), 0)
        << output;
    ASSERT_EQ(lab.execInClient({"ip", "addr", "add", "198.18.9.1/24", "dev", "down0"}, &output), 0) << output;
    ASSERT_EQ(lab.execInClient({"ip", "-6", "addr", "add", "2001:db8:9::1/64", "dev", "down0", "nodad"}, &output), 0)
        << output;

    ASSERT_TRUE(lab.runInClient([&] {
        const unsigned lo = if_nametoindex("lo");
        const unsigned eth0 = if_nametoindex("eth0");
        ASSERT_NE(eth0, 0u);

        std::vector<VNetInterface> list;
        ASSERT_EQ(GetLocalInterfaces(list), VNetResult::SUCCESS);
        const std::vector<std::string> expected = {
            "127.0.0.1 255.0.0.0 0",
            "198.18.0.1 255.255.255.0 0",
            "2001:db8:198:18::1 :: " + std::to_string(eth0),
            "::1 :: " + std::to_string(lo),
            ClientLinkLocal(0) + " :: " + std::to_string(eth0),
        };
        std::vector<std::string> sortedExpected = expected;
        std::sort(sortedExpected.begin(), sortedExpected.end());
        EXPECT_EQ(Sorted(list), sortedExpected);
        // IPv4 records first, then IPv6.
        ASSERT_EQ(list.size(), 5u);
        EXPECT_FALSE(list[0].address.isV6());
        EXPECT_FALSE(list[1].address.isV6());
        for (std::size_t i = 2; i < list.size(); ++i)
            EXPECT_EQ(list[i].address.scopeId(), 0u);

        VIPAddress global;
        ASSERT_TRUE(FindInterfaceByIndex(list, eth0, global));
        EXPECT_EQ(Narrow(global.toString()), ClientIPv6(0));
        VIPAddress none;
        EXPECT_FALSE(FindInterfaceByIndex(list, if_nametoindex("down0"), none));
    }));
}

} // namespace
