// Addresses and endpoints: the text grammars, the shortest IPv6 form, classification and order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Cmn/NetSDK/VEndpoint.h"
#include "Cmn/NetSDK/VIPAddress.h"
#include "tests/NetSDK/NetTestText.h"

using VeltrixFramework::Common::VString;
using VeltrixFramework::NetSDK::VEndpoint;
using VeltrixFramework::NetSDK::VIPAddress;

namespace {

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

VIPAddress Parsed(const std::string& text)
{
    VIPAddress address;
    EXPECT_TRUE(VIPAddress::parse(Wide(text).c_str(), address)) << text;
    return address;
}

VIPAddress V6(std::initializer_list<unsigned> groups, std::uint32_t scope = 0)
{
    std::uint8_t bytes[16] = {};
    int i = 0;
    for (unsigned g : groups) {
        bytes[2 * i] = static_cast<std::uint8_t>(g >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(g);
        ++i;
    }
    VIPAddress address;
    VIPAddress::fromBytes(bytes, 16, scope, address);
    return address;
}

VIPAddress V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    const std::uint8_t bytes[4] = {a, b, c, d};
    VIPAddress address;
    VIPAddress::fromBytes(bytes, 4, address);
    return address;
}

struct ParseCase {
    const char* text;
    bool accepted;
    const char* shown; // the address written back (with scope), when accepted
};

const ParseCase kParseCases[] = {
    // IPv4: strict dotted quad
    {"192.168.1.1", true, "192.168.1.1"},
    {"0.0.0.0", true, "0.0.0.0"},
    {"255.255.255.255", true, "255.255.255.255"},
    {"192.168.1", false, nullptr},
    {"1.2.3.4.5", false, nullptr},
    {"1.2.3.4.", false, nullptr},
    {"1..2.3", false, nullptr},
    {"0x7f.0.0.1", false, nullptr},
    {"010.0.0.1", false, nullptr},
    {"08.1.1.1", false, nullptr},
    {"256.1.1.1", false, nullptr},
    {"1.2.3.256", false, nullptr},
    {"09.1.1.1", true, "9.1.1.1"},
    {"1.2.3.4 trailing words", true, "1.2.3.4"},
    {"1.2.3.4\tx", true, "1.2.3.4"},
    {"1.2.3.4x", false, nullptr},
    {" 1.2.3.4", false, nullptr},
    {"", false, nullptr},
    // IPv6 forms
    {"::", true, "::"},
    {"::1", true, "::1"},
    {"1::", true, "1::"},
    {"::ffff:1.2.3.4", true, "::ffff:1.2.3.4"},
    {"1:2:3:4:5:6:7:8", true, "1:2:3:4:5:6:7:8"},
    {"FE80::ABCD", true, "fe80::abcd"},
    {"00001::1", true, "1::1"},
    {"1:2:3:4:5:6:1.2.3.4", true, "1:2:3:4:5:6:102:304"},
    {"1::2::3", false, nullptr},
    {":1::2", false, nullptr},
    {":", false, nullptr},
    {"1:2:3:4:5:6:7:8:9", false, nullptr},
    {"1:2:3:4:5:6:7:8:", false, nullptr},
    {"1:2:3:4:5:6:7", false, nullptr},
    {"1:2:3:4::5:6:7:8", false, nullptr},
    {"12345::1", false, nullptr},
    {"::1.2.3", false, nullptr},
    {"1:2:3:4:5:6:7:1.2.3.4", false, nullptr},
    {"g::1", false, nullptr},
    // brackets and zones
    {"[fe80::1%4]", true, "fe80::1%4"},
    {"fe80::1%4", true, "fe80::1%4"},
    {"[::1]", true, "::1"},
    {"fe80::1%eth0", true, "fe80::1"},
    {"fe80::1%2147483648", true, "fe80::1%2147483648"},
    {"fe80::1%4294967295", true, "fe80::1%4294967295"},
    {"fe80::1%4294967296", true, "fe80::1"}, // beyond 32 bits: no index, as a name
    {"fe80::1%99999999999999999999", true, "fe80::1"},
    {"fe80::1%-1", true, "fe80::1"},
    {"fe80::1%", false, nullptr},
    {"[fe80::1", false, nullptr},
    {"[fe80::1%]", false, nullptr},
    {"[]", false, nullptr},
    {"[", false, nullptr},
    {"fe80::1]", false, nullptr},
};

TEST(VIPAddressParse, CaseTable)
{
    for (const ParseCase& c : kParseCases) {
        const VIPAddress before = V4(7, 7, 7, 7);
        VIPAddress address = before;
        const bool accepted = VIPAddress::parse(Wide(c.text).c_str(), address);
        EXPECT_EQ(accepted, c.accepted) << "text '" << c.text << "'";
        if (accepted && c.accepted) {
            EXPECT_EQ(Narrow(address.toString(true)), c.shown) << "text '" << c.text << "'";
        }
        if (!accepted) {
            EXPECT_TRUE(address == before) << "a refused text changed the output: '" << c.text << "'";
        }
    }
}

TEST(VIPAddressParse, FamilyOnlyForms)
{
    VIPAddress address;
    EXPECT_FALSE(VIPAddress::parse(u"::1", false, address));
    EXPECT_FALSE(VIPAddress::parse(u"10.0.0.1", true, address));
    ASSERT_TRUE(VIPAddress::parse(u"10.0.0.1", false, address));
    EXPECT_FALSE(address.isV6());
    ASSERT_TRUE(VIPAddress::parse(u"[fe80::2%7]", true, address));
    EXPECT_TRUE(address.isV6());
    EXPECT_EQ(address.scopeId(), 7u);
    EXPECT_FALSE(VIPAddress::parse(static_cast<const char16_t*>(nullptr), address));
}

struct TextCase {
    VIPAddress address;
    const char* text;
};

TEST(VIPAddressText, ShortestForm)
{
    const TextCase cases[] = {
        {V6({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
        {V6({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        {V6({1, 0, 0, 0, 0, 0, 0, 0}), "1::"},
        {V6({1, 0, 0, 1, 0, 0, 0, 1}), "1:0:0:1::1"},
        {V6({1, 0, 0, 2, 0, 0, 3, 4}), "1::2:0:0:3:4"},
        {V6({1, 0, 1, 0, 1, 0, 1, 0}), "1:0:1:0:1:0:1:0"},
        {V6({0, 0, 0, 0, 0, 0xffff, 0x0a01, 0x0203}), "::ffff:10.1.2.3"},
        {V6({0, 0, 0, 0, 0, 0, 0x0a01, 0x0203}), "::10.1.2.3"},
        {V6({0, 0, 0, 0, 0, 0, 1, 2}), "::0.1.0.2"},
        {V6({0, 0, 0, 0, 0, 0xfffe, 0x0a01, 0x0203}), "::fffe:a01:203"},
        {V6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},
        {V6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 3), "fe80::1%3"},
        {V6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 0), "fe80::1"},
        {V4(10, 0, 0, 5), "10.0.0.5"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Narrow(c.address.toString(true)), c.text);
    EXPECT_EQ(Narrow(V6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 3).toString(false)), "fe80::1");
}

TEST(VIPAddressText, RoundTripsThroughParse)
{
    for (const char* text : {"2001:db8:198:18::11", "::ffff:198.18.0.11", "fe80::18:ff:fe00:1%12", "ff02::1"}) {
        VIPAddress address = Parsed(text);
        EXPECT_EQ(Narrow(address.toString(true)), text);
    }
}

TEST(VIPAddressText, EveryScopeSurvivesItsText)
{
    const struct {
        std::uint32_t scope;
        const char* text;
    } cases[] = {
        {1, "fe80::1%1"},
        {0x7FFFFFFFu, "fe80::1%2147483647"},
        {0x80000000u, "fe80::1%2147483648"},
        {0xFFFFFFFFu, "fe80::1%4294967295"},
    };
    for (const auto& c : cases) {
        const VIPAddress address = V6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, c.scope);
        const std::string text = Narrow(address.toString(true));
        EXPECT_EQ(text, c.text);
        for (const std::string& form : {text, "[" + text + "]"}) {
            VIPAddress back;
            ASSERT_TRUE(VIPAddress::parse(Wide(form).c_str(), back)) << form;
            EXPECT_TRUE(back == address) << form << " came back with scope " << back.scopeId();
        }
        EXPECT_EQ(Narrow(VEndpoint(address, 161).toString()), "[" + std::string(c.text) + "]:161");
    }
}

TEST(VIPAddress, Construction)
{
    const VIPAddress allNodes(1, 0xff02000000000000ull, 0);
    EXPECT_TRUE(allNodes == Parsed("ff02::1"));
    EXPECT_EQ(Narrow(VIPAddress::Broadcast().toString()), "255.255.255.255");
    EXPECT_TRUE(VIPAddress(true).isAny());
    EXPECT_TRUE(VIPAddress(false).isAny());
    EXPECT_EQ(VIPAddress(true).size(), 16u);
    EXPECT_EQ(VIPAddress(false).size(), 4u);

    const std::uint8_t bytes[16] = {0xfe, 0x80};
    VIPAddress out = V4(1, 1, 1, 1);
    EXPECT_FALSE(VIPAddress::fromBytes(bytes, 5, out));
    EXPECT_FALSE(VIPAddress::fromBytes(bytes, 4, 9, out));
    EXPECT_TRUE(out == V4(1, 1, 1, 1));
    ASSERT_TRUE(VIPAddress::fromBytes(bytes, 16, 9, out));
    EXPECT_EQ(out.scopeId(), 9u);
}

struct ClassCase {
    const char* text;
    bool any, broadcast, loopback, linkLocal, v4Compatible;
};

TEST(VIPAddress, Classification)
{
    const ClassCase cases[] = {
        {"0.0.0.0", true, false, false, false, true},
        {"255.255.255.255", false, true, false, false, true},
        {"127.1.2.3", false, false, true, false, true},
        {"169.254.9.9", false, false, false, true, true},
        {"169.255.0.1", false, false, false, false, true},
        {"198.18.0.11", false, false, false, false, true},
        {"::", true, false, false, false, false},
        {"::1", false, false, true, false, false},
        {"::2", false, false, false, false, true},
        {"::1.2.3.4", false, false, false, false, true},
        {"::ffff:1.2.3.4", false, false, false, false, false},
        {"fe80::1", false, false, false, true, false},
        {"febf::1", false, false, false, true, false},
        {"fec0::1", false, false, false, false, false},
        {"ff02::1", false, false, false, false, false},
    };
    for (const ClassCase& c : cases) {
        const VIPAddress a = Parsed(c.text);
        EXPECT_EQ(a.isAny(), c.any) << c.text;
        EXPECT_EQ(a.isBroadcast(), c.broadcast) << c.text;
        EXPECT_EQ(a.isLoopback(), c.loopback) << c.text;
        EXPECT_EQ(a.isLinkLocal(), c.linkLocal) << c.text;
        EXPECT_EQ(a.isV4Compatible(), c.v4Compatible) << c.text;
    }
}

TEST(VIPAddress, ToV4)
{
    const struct {
        const char* text;
        bool ok;
        std::uint32_t value;
    } cases[] = {
        {"10.1.2.3", true, 0x0a010203u},
        {"::ffff:10.1.2.3", true, 0x0a010203u},
        {"::10.1.2.3", true, 0x0a010203u},
        {"::1", false, 0},
        {"2001:db8::1", false, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t value = 0;
        EXPECT_EQ(Parsed(c.text).toV4(value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(VIPAddress, ScopeAndPrefix)
{
    VIPAddress v4 = Parsed("10.0.0.1");
    EXPECT_FALSE(v4.setScopeId(3));
    EXPECT_EQ(v4.scopeId(), 0u);

    VIPAddress linkLocal = Parsed("fe80::18:ff:fe00:b%5");
    const VIPAddress global = Parsed("2001:db8:198:18::1");
    EXPECT_FALSE(v4.copyPrefix64(global));
    EXPECT_FALSE(linkLocal.copyPrefix64(v4));
    ASSERT_TRUE(linkLocal.copyPrefix64(global));
    EXPECT_EQ(Narrow(linkLocal.toString(true)), "2001:db8:198:18:18:ff:fe00:b%5");
}

TEST(VIPAddress, EqualityAndOrder)
{
    std::vector<VIPAddress> sorted = {Parsed("10.0.0.2"), Parsed("::1"), Parsed("10.0.0.1")};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Narrow(sorted[0].toString()), "10.0.0.1");
    EXPECT_EQ(Narrow(sorted[1].toString()), "10.0.0.2");
    EXPECT_EQ(Narrow(sorted[2].toString()), "::1");

    const VIPAddress scope1 = Parsed("fe80::1%1"), scope2 = Parsed("fe80::1%2");
    EXPECT_FALSE(scope1 == scope2);
    EXPECT_TRUE(scope1 < scope2);
    EXPECT_FALSE(scope2 < scope1);
    // Address bytes compare unsigned: 200.x sorts after 10.x.
    EXPECT_TRUE(Parsed("10.0.0.1") < Parsed("200.0.0.1"));
    EXPECT_TRUE(Parsed("255.255.255.255") < Parsed("::"));
    // IPv4 equality reads only the 4 address bytes.
    EXPECT_TRUE(Parsed("1.2.3.4") == V4(1, 2, 3, 4));
}

TEST(VIPAddress, ResolveOfALiteral)
{
    VIPAddress out;
    ASSERT_TRUE(VIPAddress::resolve(VString(u"[fe80::5%2]"), out));
    EXPECT_EQ(Narrow(out.toString()), "fe80::5%2");
}

// Endpoints

TEST(VEndpoint, Text)
{
    const struct {
        VEndpoint endpoint;
        const char* text;
    } cases[] = {
        {VEndpoint(Parsed("10.0.0.5"), 161), "10.0.0.5:161"},
        {VEndpoint(Parsed("10.0.0.5"), 0), "10.0.0.5"},
        {VEndpoint(Parsed("fe80::1%4"), 161), "[fe80::1%4]:161"},
        {VEndpoint(Parsed("::1"), 0), "[::1]"},
        {VEndpoint(65535, true), "[::]:65535"},
        {VEndpoint(162, false), "0.0.0.0:162"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(c.endpoint.toString()), c.text);
}

TEST(VEndpoint, SocketAddressForms)
{
    const VEndpoint v6(Parsed("fe80::1%4"), 161);
    EXPECT_TRUE(v6.isV6());
    EXPECT_EQ(v6.sockAddrLength(), 28u);
    EXPECT_EQ(v6.port(), 161);
    EXPECT_TRUE(v6.address() == Parsed("fe80::1%4"));
    const auto* raw6 = reinterpret_cast<const sockaddr_in6*>(v6.sockAddr());
    EXPECT_EQ(raw6->sin6_family, AF_INET6);
    EXPECT_EQ(raw6->sin6_port, htons(161));
    EXPECT_EQ(raw6->sin6_scope_id, 4u);
    EXPECT_EQ(raw6->sin6_flowinfo, 0u);

    const VEndpoint v4(Parsed("198.18.0.11"), 161);
    EXPECT_FALSE(v4.isV6());
    EXPECT_EQ(v4.sockAddrLength(), 16u);
    const auto* raw4 = reinterpret_cast<const sockaddr_in*>(v4.sockAddr());
    EXPECT_EQ(raw4->sin_family, AF_INET);
    EXPECT_EQ(raw4->sin_addr.s_addr, htonl(0xc6120000u | 11u));

    VEndpoint out(7, false);
    EXPECT_FALSE(VEndpoint::fromSockAddr(v4.sockAddr(), 28, out)) << "IPv4 offered with the IPv6 length";
    EXPECT_FALSE(VEndpoint::fromSockAddr(v6.sockAddr(), 16, out)) << "IPv6 offered with the IPv4 length";
    EXPECT_EQ(out.port(), 7);
    ASSERT_TRUE(VEndpoint::fromSockAddr(v6.sockAddr(), 28, out));
    EXPECT_EQ(Narrow(out.toString()), "[fe80::1%4]:161");
}

TEST(VEndpoint, Order)
{
    const VEndpoint low(Parsed("10.0.0.1"), 2000), high(Parsed("10.0.0.1"), 161 + 40000);
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    // Port in host order: 256 (0x0100) sorts after 2 (0x0002) even though its network bytes do not.
    EXPECT_TRUE(VEndpoint(Parsed("10.0.0.1"), 2) < VEndpoint(Parsed("10.0.0.1"), 256));
    EXPECT_TRUE(VEndpoint(Parsed("10.0.0.1"), 65535) < VEndpoint(Parsed("::"), 1));
    EXPECT_FALSE(VEndpoint(Parsed("::"), 1) < VEndpoint(Parsed("10.0.0.1"), 65535));
}

} // namespace
