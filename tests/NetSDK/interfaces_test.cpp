// Local interfaces over a scripted interface listing: which records are kept, the global
// address of an interface index, and what a failed listing leaves.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/Winsock.h"
#include "Win/NetSDK/VNetInterface.h"
#include "tests/fakes/FakeInterfaceList.h"
#include "tests/NetSDK/NetTestText.h"

using namespace VeltrixFramework::NetSDK;
using VeltrixFramework::Common::VString;

namespace {

sockaddr_storage Sock(const char* text)
{
    sockaddr_storage storage{};
    if (text == nullptr)
        return storage;
    if (std::strchr(text, ':') != nullptr) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &v6->sin6_addr);
        if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr))
            v6->sin6_scope_id = 99; // the host fills it; the records must not carry it
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        inet_pton(AF_INET, text, &v4->sin_addr);
    }
    return storage;
}

Platform::InterfaceAddress Record(const char* name, unsigned index, unsigned flags, const char* address,
                                  const char* netmask)
{
    Platform::InterfaceAddress r;
    r.name = name;
    r.index = index;
    r.flags = flags;
    r.address = Sock(address);
    r.netmask = Sock(netmask);
    return r;
}

constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

std::vector<std::string> Texts(const std::vector<VNetInterface>& list)
{
    std::vector<std::string> out;
    for (const VNetInterface& i : list)
        out.push_back(Narrow(i.address.toString()) + " " + Narrow(i.netmask.toString()) + " " +
                      std::to_string(i.index));
    return out;
}

class LocalInterfaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        lister.records = {
            Record("lo", 1, kUp | IFF_LOOPBACK, "127.0.0.1", "255.0.0.0"),
            Record("lo", 1, kUp | IFF_LOOPBACK, "::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
            Record("eth0", 2, kUp | IFF_BROADCAST, "198.18.0.1", "255.255.255.0"),
            Record("eth0", 2, kUp | IFF_BROADCAST, "fe80::18:ff:fe00:1", "ffff:ffff:ffff:ffff::"),
            Record("eth0", 2, kUp | IFF_BROADCAST, "2001:db8:198:18::1", "ffff:ffff:ffff:ffff::"),
            Record("eth1", 3, IFF_BROADCAST, "198.18.5.1", "255.255.255.0"),
            Record("eth1", 3, IFF_BROADCAST, "2001:db8:5::1", "ffff:ffff:ffff:ffff::"),
            // Up but without carrier: listed for IPv4 (administratively up), not for IPv6.
            Record("eth2", 4, IFF_UP, "198.18.6.1", "255.255.255.0"),
            Record("eth2", 4, IFF_UP, "2001:db8:6::1", "ffff:ffff:ffff:ffff::"),
            // An IPv4 address without a netmask is skipped.
            Record("tun0", 5, kUp | IFF_POINTOPOINT, "10.8.0.1", nullptr),
        };
    }

    fakes::FakeInterfaceList lister;
};

TEST_F(LocalInterfaces, RecordsOfBothFamilies)
{
    std::vector<VNetInterface> list(2);
    ASSERT_EQ(GetLocalInterfaces(list), VNetResult::SUCCESS);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{
                               "127.0.0.1 255.0.0.0 0",
                               "198.18.0.1 255.255.255.0 0",
                               "198.18.6.1 255.255.255.0 0",
                               "::1 :: 1",
                               "fe80::18:ff:fe00:1 :: 2",
                               "2001:db8:198:18::1 :: 2",
                           }));
    EXPECT_EQ(list[4].address.scopeId(), 0u);

    ASSERT_EQ(GetLocalInterfaces(true, list), VNetResult::SUCCESS);
    EXPECT_EQ(list.size(), 3u);
    ASSERT_EQ(GetLocalInterfaces(false, list), VNetResult::SUCCESS);
    EXPECT_EQ(list.size(), 3u);
    for (const VNetInterface& i : list)
        EXPECT_FALSE(i.address.isV6());
}

TEST_F(LocalInterfaces, GlobalAddressOfAnIndexWhateverTheOrder)
{
    for (bool linkLocalFirst : {true, false}) {
        VNetInterface linkLocal{}, global{}, v4{};
        ASSERT_TRUE(VIPAddress::parse(u"fe80::1", linkLocal.address));
        ASSERT_TRUE(VIPAddress::parse(u"2001:db8::1", global.address));
        ASSERT_TRUE(VIPAddress::parse(u"10.0.0.1", v4.address));
        linkLocal.index = global.index = 7;
        std::vector<VNetInterface> list = linkLocalFirst ? std::vector<VNetInterface>{v4, linkLocal, global}
                                                         : std::vector<VNetInterface>{v4, global, linkLocal};
        VIPAddress found;
        ASSERT_TRUE(FindInterfaceByIndex(list, 7, found));
        EXPECT_EQ(Narrow(found.toString()), "2001:db8::1");

        // Index 0 matches the IPv4 record's index, but an IPv4 record is never the answer.
        VIPAddress untouched;
        ASSERT_TRUE(VIPAddress::parse(u"9.9.9.9", untouched));
        EXPECT_FALSE(FindInterfaceByIndex(list, 0, untouched));
        EXPECT_EQ(Narrow(untouched.toString()), "9.9.9.9");
        EXPECT_FALSE(FindInterfaceByIndex({linkLocal}, 7, untouched));
    }
}

TEST_F(LocalInterfaces, FailedIPv6ListingKeepsTheIPv4Records)
{
    lister.failCall(2, Platform::WSAENOBUFS); // the IPv6 listing alone
    std::vector<VNetInterface> list;
    EXPECT_EQ(GetLocalInterfaces(list), VNetResult::UNKNOWN);
    EXPECT_EQ(list.size(), 3u) << "the IPv4 records stay in the list";
}

TEST_F(LocalInterfaces, FailedIPv4ListingSkipsIPv6)
{
    lister.error = Platform::WSAENOBUFS;
    std::vector<VNetInterface> list;
    EXPECT_EQ(GetLocalInterfaces(list), VNetResult::UNKNOWN);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(GetLocalInterfacesV6(list), VNetResult::UNKNOWN);
}

} // namespace
