// The broadcast discovery without agents: the order in which replies are told apart, the
// mapping of link-local senders, the reply callback over library PDUs made here, the closed
// state, and a reactor too full to take every session. Nothing here sends a datagram.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Cmn/Common/VScopedLock.h"
#include "Cmn/SNMPSDK2/NetSNMPAdapter.h"
#include "Cmn/SNMPSDK2/VSNMPGlobalLock.h"
#include "Cmn/SNMPSDK2/VSNMPReactor.h"
#include "tests/SNMPDiscovery/DiscoveryTestHelpers.h"
#include "tests/Startup/LogCapture.h"

using namespace discovery_test;
using VeltrixFramework::Common::VScopedLock;
using VeltrixFramework::Common::VSP;

namespace {

// A key as the reply callback builds it: remote after mapping, and the scoped sender (empty
// text: the any-address of the remote's family).
VDiscoveryReplyKey Key(const std::string& remote, std::uint16_t port, const std::string& scoped = "")
{
    const VEndpoint remoteEndpoint = Endpoint(remote, port);
    return VDiscoveryReplyKey{remoteEndpoint,
                              scoped.empty() ? VEndpoint(0, remoteEndpoint.isV6()) : Endpoint(scoped, port)};
}

bool Same(const VDiscoveryReplyKey& a, const VDiscoveryReplyKey& b)
{
    const EndpointPairLess less;
    return !less(a, b) && !less(b, a);
}

struct SameOriginCase {
    const char* name;
    VDiscoveryReplyKey a;
    VDiscoveryReplyKey b;
    bool same;
};

TEST(EndpointPairLess, TellsOriginsApartByAddressesOnly)
{
    const SameOriginCase cases[] = {
        {"one IPv4 agent on two ports", Key("198.18.0.11", 161), Key("198.18.0.11", 1161), true},
        {"two IPv4 agents", Key("198.18.0.11", 161), Key("198.18.0.12", 161), false},
        {"IPv4 and IPv6", Key("198.18.0.11", 161), Key("2001:db8::11", 161), false},
        {"one global IPv6 agent on two ports", Key("2001:db8::11", 161), Key("2001:db8::11", 1161), true},
        {"unmapped link-local senders differing in scope", Key("fe80::b%2", 161, "fe80::b%2"),
         Key("fe80::b%3", 161, "fe80::b%3"), false},
        {"one mapped sender on two ports", Key("2001:db8::18:ff:fe00:b", 161, "fe80::18:ff:fe00:b%2"),
         Key("2001:db8::18:ff:fe00:b", 1161, "fe80::18:ff:fe00:b%2"), true},
        {"global address and mapped link-local of one agent", Key("2001:db8::18:ff:fe00:b", 161),
         Key("2001:db8::18:ff:fe00:b", 161, "fe80::18:ff:fe00:b%2"), false},
        {"one address mapped from two links", Key("2001:db8::b", 161, "fe80::b%2"), Key("2001:db8::b", 161, "fe80::b%3"),
         false},
        {"two mapped agents", Key("2001:db8::18:ff:fe00:b", 161, "fe80::18:ff:fe00:b%2"),
         Key("2001:db8::18:ff:fe00:c", 161, "fe80::18:ff:fe00:c%2"), false},
    };
    for (const SameOriginCase& c : cases) {
        EXPECT_EQ(Same(c.a, c.b), c.same) << c.name;
    }
}

// A set of keys mixing global replies with mapped link-local ones whose scoped senders sort
// the other way round than their mapped addresses: an order that compares the scoped senders
// of some pairs and the remote addresses of others goes round in a circle here.
TEST(EndpointPairLess, IsAStrictWeakOrder)
{
    const std::vector<VDiscoveryReplyKey> keys = {
        Key("2001:db8::5", 161),
        Key("2001:db8::9", 161, "fe80::1%2"),
        Key("2001:db8::1", 161, "fe80::9%2"),
        Key("2001:db8::9", 1161, "fe80::1%2"),
        Key("2001:db8::9", 161),
        Key("fe80::7%2", 161, "fe80::7%2"),
        Key("fe80::7%3", 161, "fe80::7%3"),
        Key("198.18.0.11", 161),
        Key("198.18.0.11", 162),
        Key("198.18.0.2", 161),
    };
    const EndpointPairLess less;
    for (std::size_t x = 0; x < keys.size(); ++x) {
        EXPECT_FALSE(less(keys[x], keys[x])) << "irreflexive at " << x;
        for (std::size_t y = 0; y < keys.size(); ++y) {
            if (less(keys[x], keys[y])) {
                EXPECT_FALSE(less(keys[y], keys[x])) << "asymmetric at " << x << ", " << y;
            }
            for (std::size_t z = 0; z < keys.size(); ++z) {
                if (less(keys[x], keys[y]) && less(keys[y], keys[z])) {
                    EXPECT_TRUE(less(keys[x], keys[z])) << "transitive at " << x << ", " << y << ", " << z;
                }
                if (Same(keys[x], keys[y]) && Same(keys[y], keys[z])) {
                    EXPECT_TRUE(Same(keys[x], keys[z])) << "equivalence transitive at " << x << ", " << y << ", " << z;
                }
            }
        }
    }
}

std::vector<VNetInterface> Interfaces()
{
    return {
        {Address("192.168.1.5"), Address("255.255.255.0"), 0},
        {Address("fe80::1"), VIPAddress(true), 4},
        {Address("2001:db8:1:2::10"), VIPAddress(true), 4},
        {Address("2001:db8:1:2::11"), VIPAddress(true), 4},
        {Address("fe80::2"), VIPAddress(true), 5},
        {Address("2001:db8:9:9::1"), VIPAddress(true), 6},
    };
}

struct MappingCase {
    const char* name;
    const char* sender;
    std::uint16_t port;
    const char* remote;       // the key's remote endpoint as text
    const char* scopedRemote; // the key's scoped remote endpoint as text
};

TEST(MakeDiscoveryReplyKey, GivesLinkLocalSendersTheirLinksGlobalPrefix)
{
    const MappingCase cases[] = {
        {"link-local sender on a link with a global address", "fe80::20c:29ff:fe00:1%4", 161,
         "[2001:db8:1:2:20c:29ff:fe00:1]:161", "[fe80::20c:29ff:fe00:1%4]:161"},
        {"the reply's own port is kept", "fe80::20c:29ff:fe00:1%4", 40000, "[2001:db8:1:2:20c:29ff:fe00:1]:40000",
         "[fe80::20c:29ff:fe00:1%4]:40000"},
        {"link without a global address", "fe80::20c:29ff:fe00:1%5", 161, "[fe80::20c:29ff:fe00:1%5]:161",
         "[fe80::20c:29ff:fe00:1%5]:161"},
        {"scope of no listed interface", "fe80::20c:29ff:fe00:1%7", 161, "[fe80::20c:29ff:fe00:1%7]:161",
         "[fe80::20c:29ff:fe00:1%7]:161"},
        {"link-local sender without scope: IPv4 records (index 0) never serve", "fe80::20c:29ff:fe00:1", 161,
         "[fe80::20c:29ff:fe00:1]:161", "[fe80::20c:29ff:fe00:1]:161"},
        {"global IPv6 sender", "2001:db8:1:2::99", 161, "[2001:db8:1:2::99]:161", "[::]"},
        {"IPv4 sender", "192.168.1.20", 161, "192.168.1.20:161", "0.0.0.0"},
        {"IPv4 link-local sender", "169.254.3.4", 161, "169.254.3.4:161", "0.0.0.0"},
    };
    const std::vector<VNetInterface> interfaces = Interfaces();
    for (const MappingCase& c : cases) {
        const VDiscoveryReplyKey key = MakeDiscoveryReplyKey(Endpoint(c.sender, c.port), interfaces);
        EXPECT_EQ(Text(key.remote), c.remote) << c.name;
        EXPECT_EQ(Text(key.scopedRemote), c.scopedRemote) << c.name;
        EXPECT_EQ(key.remote.address().scopeId() == 0, std::string(c.remote).find('%') == std::string::npos) << c.name;
    }
}

// A reply PDU as the library hands one to a session callback, with the sender as its
// transport data (none for an empty sender).
VSNMPPDU Reply(const std::string& sender, std::uint16_t port, std::int32_t status = 3)
{
    netsnmp_pdu* pdu = nullptr;
    {
        VScopedLock lock(VeltrixFramework::SNMPSDK2::VSNMPGlobalLock);
        InitNetSNMP();
        pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
        std::vector<oid> name(kHrPrinterStatus.data(), kHrPrinterStatus.data() + kHrPrinterStatus.size());
        name.push_back(1);
        const long value = status;
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_INTEGER, &value, sizeof value);
        if (!sender.empty()) {
            const VEndpoint from = Endpoint(sender, port);
            pdu->transport_data = std::malloc(from.sockAddrLength());
            std::memcpy(pdu->transport_data, from.sockAddr(), from.sockAddrLength());
            pdu->transport_data_length = static_cast<int>(from.sockAddrLength());
        }
    }
    VSNMPPDU reply;
    reply.attach(pdu);
    return reply;
}

class DiscoveryCallback : public ::testing::Test {
protected:
    bool call(VSNMPResult result, const VSNMPPDU& reply)
    {
        return callback(result, &session, 1, reply);
    }

    RecordingHandler handler;
    bool stopped = false;
    std::vector<VNetInterface> interfaces = Interfaces();
    VDiscoveryReplyMap replies;
    VSNMPDiscovery::VDiscoveryCallback callback{&handler, &stopped, &interfaces, &replies};
    VSNMPSession session; // closed: its local endpoint reads 0.0.0.0
};

struct CallbackStep {
    const char* name;
    VSNMPResult result;
    const char* sender; // "" for a reply without a sender
    std::uint16_t port;
    bool answer;        // what the callback gives back to the session
    std::size_t calls;  // handler calls so far
    std::size_t heard;  // origins recorded so far
    std::vector<std::string> lines; // what the step logs, whole lines in order
};

const std::string kNoSender = "VSNMPDiscovery::VDiscoveryCallback can't get pdu remote endpoint";

std::string From(const std::string& sender)
{
    return "VSNMPDiscovery::VDiscoveryCallback pdu from " + sender + " to 0.0.0.0";
}

std::string Failed(const std::string& result)
{
    return "VSNMPDiscovery::VDiscoveryCallback operation result: " + result;
}

std::vector<std::string> Messages(const StartupTest::LogCapture& log)
{
    std::vector<std::string> messages;
    for (const StartupTest::LogLine& line : log.lines()) {
        EXPECT_EQ(line.level, 0) << line.message;
        messages.push_back(line.message);
    }
    return messages;
}

TEST_F(DiscoveryCallback, HandsEachOriginOnceAndKeepsTheRequestOpen)
{
    const CallbackStep steps[] = {
        {"first IPv4 agent", VSNMPResult::SUCCESS, "198.18.0.11", 161, false, 1, 1, {From("198.18.0.11:161")}},
        {"the same agent again (retransmission)", VSNMPResult::SUCCESS, "198.18.0.11", 161, false, 1, 1,
         {From("198.18.0.11:161")}},
        {"the same agent from another port", VSNMPResult::SUCCESS, "198.18.0.11", 1161, false, 1, 1,
         {From("198.18.0.11:1161")}},
        {"second IPv4 agent", VSNMPResult::SUCCESS, "198.18.0.12", 161, false, 2, 2, {From("198.18.0.12:161")}},
        {"link-local agent on link 4", VSNMPResult::SUCCESS, "fe80::b%4", 161, false, 3, 3, {From("[fe80::b%4]:161")}},
        {"the same link-local agent again", VSNMPResult::SUCCESS, "fe80::b%4", 161, false, 3, 3,
         {From("[fe80::b%4]:161")}},
        {"the agent's global address, which the mapping also gives", VSNMPResult::SUCCESS, "2001:db8:1:2::b", 161,
         false, 4, 4, {From("[2001:db8:1:2::b]:161")}},
        {"the same interface part on link 5", VSNMPResult::SUCCESS, "fe80::b%5", 161, false, 5, 5,
         {From("[fe80::b%5]:161")}},
        {"a reply without a sender", VSNMPResult::SUCCESS, "", 0, false, 5, 5, {kNoSender}},
        {"a failed reply without a sender", VSNMPResult::PROTOCOL_ERROR, "", 0, false, 5, 5,
         {kNoSender, Failed("PROTOCOL_ERROR")}},
        {"a failed reply from a new agent", VSNMPResult::PROTOCOL_ERROR, "198.18.0.13", 161, false, 5, 5,
         {From("198.18.0.13:161"), Failed("PROTOCOL_ERROR")}},
        {"a security report from a new agent", VSNMPResult::SECURITY_ERROR, "198.18.0.13", 161, false, 5, 5,
         {From("198.18.0.13:161"), Failed("SECURITY_ERROR")}},
        {"the new agent's good reply afterwards", VSNMPResult::SUCCESS, "198.18.0.13", 161, false, 6, 6,
         {From("198.18.0.13:161")}},
        {"the time-out ends the request", VSNMPResult::TIMEOUT, "", 0, true, 6, 6, {}},
    };
    for (const CallbackStep& step : steps) {
        const VSNMPPDU reply = Reply(step.sender, step.port);
        StartupTest::LogCapture log("VF_SNMP_SDK2");
        const bool answer = call(step.result, reply);
        EXPECT_EQ(answer, step.answer) << step.name;
        EXPECT_EQ(handler.calls.size(), step.calls) << step.name;
        EXPECT_EQ(replies.size(), step.heard) << step.name;
        EXPECT_EQ(Messages(log), step.lines) << step.name;
    }
    EXPECT_FALSE(stopped);

    ASSERT_EQ(handler.calls.size(), 6u);
    EXPECT_EQ(handler.calls[2].remote, "[2001:db8:1:2::b]:161");
    EXPECT_EQ(handler.calls[2].scopedRemote, "[fe80::b%4]:161");
    EXPECT_EQ(handler.calls[3].remote, "[2001:db8:1:2::b]:161");
    EXPECT_EQ(handler.calls[3].scopedRemote, "[::]");
    EXPECT_EQ(handler.calls[4].remote, "[fe80::b%5]:161");
    for (const RecordingHandler::Call& call : handler.calls) {
        EXPECT_EQ(call.local, "0.0.0.0") << call.remote;
        EXPECT_EQ(call.name, (VSNMPOID{1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 1, 1})) << call.remote;
    }
}

TEST_F(DiscoveryCallback, AfterTheHandlerAsksToStopEveryLaterCallEndsItsRequest)
{
    handler.answer = [](std::size_t call) { return call == 2; };
    EXPECT_FALSE(call(VSNMPResult::SUCCESS, Reply("198.18.0.11", 161)));
    EXPECT_FALSE(stopped);
    const VSNMPPDU stopping = Reply("198.18.0.12", 161);
    {
        StartupTest::LogCapture log("VF_SNMP_SDK2");
        EXPECT_TRUE(call(VSNMPResult::SUCCESS, stopping));
        EXPECT_EQ(Messages(log), (std::vector<std::string>{From("198.18.0.12:161"),
                                                           "VSNMPDiscovery::VDiscoveryCallback: stopping discovery"}));
    }
    EXPECT_TRUE(stopped);
    const struct {
        const char* name;
        VSNMPResult result;
        const char* sender;
    } later[] = {
        {"a new agent", VSNMPResult::SUCCESS, "198.18.0.13"},
        {"an agent heard before", VSNMPResult::SUCCESS, "198.18.0.11"},
        {"a reply without a sender", VSNMPResult::SUCCESS, ""},
        {"a failed reply", VSNMPResult::PROTOCOL_ERROR, "198.18.0.14"},
        {"the time-out", VSNMPResult::TIMEOUT, ""},
    };
    for (const auto& step : later) {
        const VSNMPPDU reply = Reply(step.sender, 161);
        StartupTest::LogCapture log("VF_SNMP_SDK2");
        EXPECT_TRUE(call(step.result, reply)) << step.name;
        EXPECT_TRUE(Messages(log).empty()) << step.name << ": a stopped send still looks at its replies";
    }
    EXPECT_EQ(handler.calls.size(), 2u);
    EXPECT_EQ(replies.size(), 2u);
}

TEST(VSNMPDiscoveryClosed, OptionsAreStoredAndEverythingElseIsRefused)
{
    VSNMPDiscovery discovery;
    EXPECT_FALSE(discovery.isOpen());
    EXPECT_EQ(discovery.protocol(), 2);
    EXPECT_EQ(discovery.localPort(), 0);
    EXPECT_EQ(discovery.remotePort(), 0);

    EXPECT_EQ(discovery.setProtocol(7), VSNMPResult::SUCCESS);
    EXPECT_EQ(discovery.protocol(), 7);
    EXPECT_EQ(discovery.setProtocol(1), VSNMPResult::SUCCESS);
    EXPECT_EQ(discovery.setLocalPort(40161), VSNMPResult::SUCCESS);
    EXPECT_EQ(discovery.localPort(), 40161);
    EXPECT_EQ(discovery.setRemotePort(1161), VSNMPResult::SUCCESS);
    EXPECT_EQ(discovery.remotePort(), 1161);

    RecordingHandler handler;
    EXPECT_EQ(discovery.sendAsync(PrinterStatusRequest(), handler), VSNMPResult::MISUSE);
    VSNMPReactor reactor;
    EXPECT_EQ(discovery.registerSessions(reactor), VSNMPResult::MISUSE);
    EXPECT_EQ(reactor.size(), 0u);
}

TEST(VSNMPDiscoveryClosed, AnUnknownProtocolFailsTheOpenAndLeavesItClosed)
{
    for (const std::int32_t protocol : {-1, 3, 5}) {
        for (const std::int32_t mode : {0, 2}) {
            VSNMPDiscovery discovery;
            ASSERT_EQ(discovery.setProtocol(protocol), VSNMPResult::SUCCESS);
            EXPECT_EQ(discovery.open(VSNMPv2cSessionSettings(u"public", 1000, 0), mode), VSNMPResult::UNKNOWN)
                << "protocol " << protocol << ", mode " << mode;
            EXPECT_FALSE(discovery.isOpen());
            EXPECT_TRUE(discovery.sessions().empty());
            EXPECT_TRUE(discovery.interfaces().empty());
            EXPECT_EQ(discovery.setProtocol(0), VSNMPResult::SUCCESS);
        }
    }
}

// A community that every session refuses: each session is reported, the open answers the IPv4
// part's result and the discovery stays closed.
TEST(VSNMPDiscoveryClosed, AnOpenWhoseSessionsAllFailLeavesItClosed)
{
    VSNMPDiscovery discovery;
    StartupTest::LogCapture log("VF_SNMP_SDK2");
    EXPECT_EQ(discovery.open(VSNMPv1SessionSettings(u"", 1000, 0), 0), VSNMPResult::MISUSE);
    EXPECT_FALSE(discovery.isOpen());
    EXPECT_TRUE(discovery.sessions().empty());
    EXPECT_TRUE(
        log.hasLine(0, "[ERROR] VSNMPDiscovery::addSessions error: can't open session to 255.255.255.255 on interface 0.0.0.0"));
    EXPECT_TRUE(log.hasLine(0, "[ERROR] VSNMPDiscovery::addSessions error: can't open session to ff02::1 on interface ::"));
    EXPECT_EQ(discovery.setProtocol(0), VSNMPResult::SUCCESS);
    EXPECT_EQ(discovery.open(VSNMPv1SessionSettings(u"public", 1000, 0), 0), VSNMPResult::SUCCESS);
    EXPECT_EQ(discovery.sessions().size(), 1u);
}

// Opening sends nothing, and neither do these requests, which every session refuses.
TEST(VSNMPDiscoverySend, ARequestThatNoSessionTakesFailsTheSend)
{
    VSNMPDiscovery discovery;
    ASSERT_EQ(discovery.open(VSNMPv2cSessionSettings(u"public", 1000, 0), 0), VSNMPResult::SUCCESS);
    ASSERT_EQ(discovery.sessions().size(), 2u);
    RecordingHandler handler;
    VSNMPPDU response(VSNMPCommand::Response);
    ASSERT_TRUE(response.addVarBind(kHrPrinterStatus, VSNMPVariable(VSNMPVariableType::Null)));
    const struct {
        const char* name;
        VSNMPPDU request;
    } cases[] = {
        {"no PDU", VSNMPPDU()},
        {"a response as request", response},
    };
    for (const auto& c : cases) {
        StartupTest::LogCapture log("VF_SNMP_SDK2");
        EXPECT_EQ(discovery.sendAsync(c.request, handler), VSNMPResult::MISUSE) << c.name;
        // Each session's peer address and the endpoint its socket is bound to.
        EXPECT_TRUE(log.hasLine(0, "VSNMPDiscovery::sendAsync: error sending PDU to 255.255.255.255 on " +
                                       Text(discovery.sessions()[0]->getLocalEndpoint()) + ": MISUSE"))
            << c.name;
        EXPECT_TRUE(log.hasLine(0, "VSNMPDiscovery::sendAsync: error sending PDU to ff02::1 on " +
                                       Text(discovery.sessions()[1]->getLocalEndpoint()) + ": MISUSE"))
            << c.name;
    }
    VSNMPReactor reactor;
    ASSERT_EQ(discovery.registerSessions(reactor), VSNMPResult::SUCCESS);
    EXPECT_FALSE(reactor.run(50)) << "a refused send left a request pending";
    EXPECT_TRUE(handler.calls.empty());
}

// Opening sends nothing: the any-address sessions of both families only (mode 0).
TEST(VSNMPDiscoveryReactor, AReactorThatCannotTakeEverySessionIsReported)
{
    VSNMPDiscovery discovery;
    ASSERT_EQ(discovery.open(VSNMPv1SessionSettings(u"public", 1000, 0), 0), VSNMPResult::SUCCESS);
    ASSERT_EQ(discovery.sessions().size(), 2u);

    {
        VSNMPReactor reactor;
        EXPECT_EQ(discovery.registerSessions(reactor), VSNMPResult::SUCCESS);
        EXPECT_EQ(reactor.size(), 2u);
        // Registering again holds each session once.
        EXPECT_EQ(discovery.registerSessions(reactor), VSNMPResult::SUCCESS);
        EXPECT_EQ(reactor.size(), 2u);
    }

    // A reactor with room for one of the two.
    std::vector<std::unique_ptr<VSNMPSession>> others;
    VSNMPReactor reactor;
    for (std::size_t i = 0; i + 1 < VSNMPReactor::capacity(); ++i) {
        others.push_back(std::make_unique<VSNMPSession>());
        ASSERT_EQ(others.back()->open(VSNMPv1SessionSettings(u"public", 1000, 0), Endpoint("127.0.0.1", 9), VEndpoint(),
                                      false),
                  VSNMPResult::SUCCESS);
        ASSERT_TRUE(reactor.addSession(others.back().get()));
    }
    StartupTest::LogCapture log("VF_SNMP_SDK2");
    EXPECT_EQ(discovery.registerSessions(reactor), VSNMPResult::UNKNOWN);
    EXPECT_EQ(reactor.size(), VSNMPReactor::capacity());
    EXPECT_TRUE(log.hasLine(0, "[ERROR] VSNMPDiscovery::registerSessions: the reactor took no more sessions, 1 of 2 "
                               "left out"));
    // The session opened first is the one held.
    EXPECT_TRUE(reactor.removeSession(discovery.sessions()[0].get()));
    EXPECT_FALSE(reactor.removeSession(discovery.sessions()[1].get()));
}

} // namespace
