// The broadcast discovery against real agents in the namespace lab: snmpd and snmpsim agents
// answering 255.255.255.255 and ff02::1 on one link and on two, the mapping of link-local
// senders (and its absence on a link without a global address), the stop asked by a handler,
// and the sessions each protocol and mode opens with the refusals of an open discovery.
#include <gtest/gtest.h>

#include <net/if.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Cmn/SNMPSDK2/VSNMPReactor.h"
#include "tests/SNMPDiscovery/DiscoveryTestHelpers.h"
#include "tests/Startup/LogCapture.h"
#include "tests/lab/LabNetwork.h"
#include "tests/lab/LabSuite.h"

using namespace discovery_test;
using namespace TalvexLab;

namespace {

std::string SnmpdPrinter(int number)
{
    return "rocommunity public\n"
           "rocommunity6 public\n"
           "sysName printer-" + std::to_string(number) + "\n"
           "override .1.3.6.1.2.1.25.3.5.1.1.1 integer 3\n";
}

const char* const kSnmpdNonPrinter = "rocommunity public\n"
                                     "rocommunity6 public\n"
                                     "sysName switch\n";

const char* const kSnmpsimPrinter = "1.3.6.1.2.1.1.5.0|4|printer-sim\n"
                                    "1.3.6.1.2.1.25.3.5.1.1.1|2|3\n";

// What a host's IPv6 link-local reply is mapped to: the client's /64 on that link followed by
// the interface part of the host's link-local address.
std::string MappedAddress(const LabHost& host)
{
    std::string linkLocal = host.linkLocal();
    const std::string prefix = "fe80::";
    EXPECT_EQ(linkLocal.rfind(prefix, 0), 0u) << linkLocal;
    return "2001:db8:198:" + std::to_string(18 + host.link) + ":" + linkLocal.substr(prefix.size());
}

std::uint32_t ClientIndex(int link)
{
    return if_nametoindex(("eth" + std::to_string(link)).c_str());
}

// Pumps in slices of 250 ms until the reactor reports nothing pending, at most maxSlices
// times. Answers the slices that ended with requests still pending.
int Pump(VSNMPReactor& reactor, int maxSlices)
{
    int slices = 0;
    while (slices < maxSlices && reactor.run(250)) {
        ++slices;
    }
    return slices;
}

std::multiset<std::string> Sorted(const std::vector<std::string>& values)
{
    return std::multiset<std::string>(values.begin(), values.end());
}

// ---------------------------------------------------------------------------------------------
// Three printers (two snmpd, one snmpsim) and one agent that is no printer on the client's link.

const LabHost kPrinterA = SnmpdHost(0, 11, SnmpdPrinter(11));
const LabHost kPrinterB = SnmpdHost(0, 12, SnmpdPrinter(12));
const LabHost kPrinterC = SnmpsimHost(0, 13, kSnmpsimPrinter);
const LabHost kNonPrinter = SnmpdHost(0, 14, kSnmpdNonPrinter);

class OneLink : public LabSuite<OneLink> {
public:
    static std::vector<LabHost> LabHosts() { return {kPrinterA, kPrinterB, kPrinterC, kNonPrinter}; }
    static constexpr int kLabLinks = 1;
};

struct VersionCase {
    const char* name;
    std::function<VSNMPResult(VSNMPDiscovery&)> open;
};

const VersionCase kVersions[] = {
    // With retries every agent answers each retransmission again: still one call per agent.
    {"SNMPv1",
     [](VSNMPDiscovery& discovery) { return discovery.open(VSNMPv1SessionSettings(u"public", 1000, 1), 2); }},
    {"SNMPv2c",
     [](VSNMPDiscovery& discovery) { return discovery.open(VSNMPv2cSessionSettings(u"public", 700, 2), 2); }},
};

TEST_F(OneLink, EveryAgentIsHeardOncePerSendOverBothFamilies)
{
    InClient([] {
        const std::uint32_t eth0 = ClientIndex(0);
        for (const VersionCase& version : kVersions) {
            SCOPED_TRACE(version.name);
            VSNMPDiscovery discovery;
            ASSERT_EQ(version.open(discovery), VSNMPResult::SUCCESS);
            // Both families on the any-address and on eth0 (IPv6 by its link-local address).
            ASSERT_EQ(discovery.sessions().size(), 4u);

            RecordingHandler first;
            RecordingHandler second;
            {
                StartupTest::LogCapture log("VF_SNMP_SDK2");
                ASSERT_EQ(discovery.sendAsync(PrinterStatusRequest(), first), VSNMPResult::SUCCESS);
                // One line per session: its peer address with the scope, and its socket's endpoint.
                for (const auto& session : discovery.sessions()) {
                    const std::string line = "VSNMPDiscovery::sendAsync: sending PDU to " + Text(session->peer().address()) +
                                             " on " + Text(session->getLocalEndpoint());
                    EXPECT_TRUE(log.hasLine(0, line)) << line;
                }
                EXPECT_TRUE(log.hasLine(0, "VSNMPDiscovery::sendAsync: sending PDU to ff02::1%" + std::to_string(eth0) +
                                               " on " + Text(discovery.sessions()[3]->getLocalEndpoint())));
            }
            ASSERT_EQ(discovery.sendAsync(PrinterStatusRequest(), second), VSNMPResult::SUCCESS);
            VSNMPReactor reactor;
            ASSERT_EQ(discovery.registerSessions(reactor), VSNMPResult::SUCCESS);
            EXPECT_EQ(reactor.size(), 4u);
            EXPECT_LT(Pump(reactor, 40), 40) << "requests still pending after 10 s";
            EXPECT_FALSE(reactor.run(250));

            std::vector<std::string> expected;
            for (const LabHost* host : {&kPrinterA, &kPrinterB, &kPrinterC, &kNonPrinter}) {
                expected.push_back(host->ipv4());
                expected.push_back(MappedAddress(*host));
            }
            for (const RecordingHandler* handler : {&first, &second}) {
                EXPECT_EQ(Sorted(handler->remoteAddresses()), Sorted(expected));
                for (const RecordingHandler::Call& call : handler->calls) {
                    const bool v6 = call.remoteAddress.find(':') != std::string::npos;
                    EXPECT_EQ(call.remote, v6 ? "[" + call.remoteAddress + "]:161" : call.remoteAddress + ":161");
                    if (v6) {
                        // The sender as received: its link-local address on eth0.
                        const std::string interfacePart = call.remoteAddress.substr(std::string("2001:db8:198:18:").size());
                        EXPECT_EQ(call.scopedRemote, "[fe80::" + interfacePart + "%" + std::to_string(eth0) + "]:161");
                        // The IPv6 sessions are not bound to an address.
                        EXPECT_EQ(call.local, "::");
                    } else {
                        EXPECT_EQ(call.scopedRemote, "0.0.0.0");
                        EXPECT_TRUE(call.local == "0.0.0.0" || call.local == ClientIPv4(0)) << call.local;
                    }
                    const bool printer = call.remoteAddress != kNonPrinter.ipv4() &&
                                         call.remoteAddress != MappedAddress(kNonPrinter);
                    EXPECT_EQ(call.name.startsWith(kHrPrinterStatus) && !call.exception, printer) << call.remote;
                }
            }
        }
    });
}

TEST_F(OneLink, AfterTheHandlerStopsLaterRepliesEndTheirRequests)
{
    InClient([] {
        VSNMPDiscovery discovery;
        // A long time-out: the requests can only end early by the later replies.
        ASSERT_EQ(discovery.open(VSNMPv2cSessionSettings(u"public", 10000, 0), 2), VSNMPResult::SUCCESS);
        RecordingHandler handler;
        handler.answer = [](std::size_t) { return true; };
        ASSERT_EQ(discovery.sendAsync(PrinterStatusRequest(), handler), VSNMPResult::SUCCESS);
        VSNMPReactor reactor;
        ASSERT_EQ(discovery.registerSessions(reactor), VSNMPResult::SUCCESS);
        EXPECT_LT(Pump(reactor, 12), 12) << "requests still pending 3 s after the stop";
        EXPECT_FALSE(reactor.run(250));
        EXPECT_EQ(handler.calls.size(), 1u);
    });
}

struct LayoutCase {
    const char* name;
    std::int32_t protocol;
    std::int32_t mode;
    std::uint16_t remotePort;
    // Peer of each session in order (remote port 0 leaves the port to the library: 161);
    // "%eth0" stands for the client's eth0 index.
    std::vector<std::string> peers;
};

std::string WithIndex(std::string text, std::uint32_t eth0)
{
    const std::string token = "%eth0";
    const std::size_t at = text.find(token);
    if (at != std::string::npos) {
        text.replace(at, token.size(), "%" + std::to_string(eth0));
    }
    return text;
}

TEST_F(OneLink, EachProtocolAndModeOpensItsSessionsAndAnOpenDiscoveryRefusesChanges)
{
    const LayoutCase cases[] = {
        {"IPv4 per interface: the any-address and eth0, not the loopback", 0, 2, 0,
         {"255.255.255.255", "255.255.255.255"}},
        {"IPv6 per interface: the any-address and eth0's link-local address, not its global one", 1, 2, 0,
         {"[ff02::1]", "[ff02::1%eth0]"}},
        {"both families per interface", 2, 2, 0,
         {"255.255.255.255", "255.255.255.255", "[ff02::1]", "[ff02::1%eth0]"}},
        {"both families, any-address only", 2, 0, 0, {"255.255.255.255", "[ff02::1]"}},
        {"IPv6, any-address only", 1, 0, 0, {"[ff02::1]"}},
        {"the configured local address, whatever the protocol", 1, 1, 0, {"255.255.255.255"}},
        {"the configured local address with an unknown protocol", 5, 1, 0, {"255.255.255.255"}},
        {"another remote port", 2, 0, 1161, {"255.255.255.255:1161", "[ff02::1]:1161"}},
    };
    InClient([&] {
        const std::uint32_t eth0 = ClientIndex(0);
        for (const LayoutCase& c : cases) {
            SCOPED_TRACE(c.name);
            VSNMPDiscovery discovery;
            ASSERT_EQ(discovery.setProtocol(c.protocol), VSNMPResult::SUCCESS);
            ASSERT_EQ(discovery.setRemotePort(c.remotePort), VSNMPResult::SUCCESS);
            ASSERT_EQ(discovery.open(VSNMPv2cSessionSettings(u"public", 1000, 0), c.mode), VSNMPResult::SUCCESS);
            ASSERT_TRUE(discovery.isOpen());
            std::vector<std::string> peers;
            for (const auto& session : discovery.sessions()) {
                peers.push_back(Text(session->peer()));
                EXPECT_EQ(session->isBroadcast(), !session->peer().isV6());
            }
            std::vector<std::string> expected;
            for (const std::string& peer : c.peers) {
                expected.push_back(WithIndex(peer, eth0));
            }
            EXPECT_EQ(peers, expected);
            if (c.protocol == 0 && c.mode == 2) {
                // The per-interface IPv4 session sends from the interface's address.
                EXPECT_EQ(Text(discovery.sessions()[1]->getLocalEndpoint().address()), ClientIPv4(0));
            }

            EXPECT_EQ(discovery.setProtocol(0), VSNMPResult::MISUSE);
            EXPECT_EQ(discovery.setLocalPort(40161), VSNMPResult::MISUSE);
            EXPECT_EQ(discovery.setRemotePort(40161), VSNMPResult::MISUSE);
            EXPECT_EQ(discovery.protocol(), c.protocol);
            EXPECT_EQ(discovery.localPort(), 0);
            EXPECT_EQ(discovery.remotePort(), c.remotePort);
            EXPECT_EQ(discovery.open(VSNMPv2cSessionSettings(u"public", 1000, 0), c.mode), VSNMPResult::MISUSE);
            EXPECT_EQ(discovery.open(VSNMPv1SessionSettings(u"public", 1000, 0), 0), VSNMPResult::MISUSE);
            EXPECT_EQ(discovery.sessions().size(), c.peers.size());
        }

        // An unknown protocol in per-interface mode opens nothing; the discovery stays closed
        // and can be set and opened afterwards.
        VSNMPDiscovery discovery;
        ASSERT_EQ(discovery.setProtocol(5), VSNMPResult::SUCCESS);
        EXPECT_EQ(discovery.open(VSNMPv2cSessionSettings(u"public", 1000, 0), 2), VSNMPResult::UNKNOWN);
        EXPECT_FALSE(discovery.isOpen());
        EXPECT_TRUE(discovery.sessions().empty());
        EXPECT_EQ(discovery.setProtocol(0), VSNMPResult::SUCCESS);
        EXPECT_EQ(discovery.open(VSNMPv2cSessionSettings(u"public", 1000, 0), 2), VSNMPResult::SUCCESS);

        // A community the sessions refuse leaves the discovery closed.
        VSNMPDiscovery refused;
        EXPECT_EQ(refused.open(VSNMPv1SessionSettings(u"", 1000, 0), 2), VSNMPResult::MISUSE);
        EXPECT_FALSE(refused.isOpen());
        EXPECT_TRUE(refused.sessions().empty());
        EXPECT_TRUE(refused.interfaces().empty());
    });
}

// ---------------------------------------------------------------------------------------------
// The client on two links, an agent on each.

const LabHost kFirstLink = SnmpdHost(0, 11, SnmpdPrinter(11));
const LabHost kSecondLink = SnmpsimHost(1, 21, kSnmpsimPrinter);

class TwoLinks : public LabSuite<TwoLinks> {
public:
    static std::vector<LabHost> LabHosts() { return {kFirstLink, kSecondLink}; }
    static constexpr int kLabLinks = 2;
};

TEST_F(TwoLinks, AgentsOnBothLinksAreHeardOverBothFamilies)
{
    InClient([] {
        VSNMPDiscovery discovery;
        ASSERT_EQ(discovery.open(VSNMPv2cSessionSettings(u"public", 1000, 1), 2), VSNMPResult::SUCCESS);
        std::vector<std::string> peers;
        for (const auto& session : discovery.sessions()) {
            peers.push_back(Text(session->peer()));
        }
        const std::string eth0 = std::to_string(ClientIndex(0));
        const std::string eth1 = std::to_string(ClientIndex(1));
        EXPECT_EQ(peers, (std::vector<std::string>{"255.255.255.255", "255.255.255.255", "255.255.255.255", "[ff02::1]",
                                                   "[ff02::1%" + eth0 + "]", "[ff02::1%" + eth1 + "]"}));

        RecordingHandler handler;
        ASSERT_EQ(discovery.sendAsync(PrinterStatusRequest(), handler), VSNMPResult::SUCCESS);
        VSNMPReactor reactor;
        ASSERT_EQ(discovery.registerSessions(reactor), VSNMPResult::SUCCESS);
        EXPECT_LT(Pump(reactor, 20), 20);

        EXPECT_EQ(Sorted(handler.remoteAddresses()),
                  Sorted({kFirstLink.ipv4(), kSecondLink.ipv4(), MappedAddress(kFirstLink), MappedAddress(kSecondLink)}));
        for (const RecordingHandler::Call& call : handler.calls) {
            if (call.remoteAddress == kSecondLink.ipv4()) {
                // Only eth1's own session reaches the second link.
                EXPECT_EQ(call.local, ClientIPv4(1));
            }
            if (call.remoteAddress == MappedAddress(kSecondLink)) {
                EXPECT_EQ(call.scopedRemote, "[" + kSecondLink.linkLocal() + "%" + eth1 + "]:161");
            }
            if (call.remoteAddress == MappedAddress(kFirstLink)) {
                EXPECT_EQ(call.scopedRemote, "[" + kFirstLink.linkLocal() + "%" + eth0 + "]:161");
            }
            EXPECT_TRUE(call.name.startsWith(kHrPrinterStatus) && !call.exception) << call.remote;
        }
    });
}

// ---------------------------------------------------------------------------------------------
// A link on which the client has no global IPv6 address.

const LabHost kLinkLocalOnly = SnmpdHost(0, 11, SnmpdPrinter(11));

class NoGlobalAddress : public LabSuite<NoGlobalAddress> {
public:
    static std::vector<LabHost> LabHosts() { return {kLinkLocalOnly}; }
    static constexpr int kLabLinks = 1;
};

TEST_F(NoGlobalAddress, ALinkLocalReplyKeepsItsAddressAndScope)
{
    std::string output;
    ASSERT_EQ(lab_->execInClient({"ip", "-6", "addr", "del", ClientIPv6(0) + "/64", "dev", "eth0"}, &output), 0)
        << output;
    InClient([] {
        VSNMPDiscovery discovery;
        ASSERT_EQ(discovery.setProtocol(1), VSNMPResult::SUCCESS);
        ASSERT_EQ(discovery.open(VSNMPv2cSessionSettings(u"public", 1000, 1), 2), VSNMPResult::SUCCESS);
        RecordingHandler handler;
        ASSERT_EQ(discovery.sendAsync(PrinterStatusRequest(), handler), VSNMPResult::SUCCESS);
        VSNMPReactor reactor;
        ASSERT_EQ(discovery.registerSessions(reactor), VSNMPResult::SUCCESS);
        EXPECT_LT(Pump(reactor, 20), 20);

        const std::string received = "[" + kLinkLocalOnly.linkLocal() + "%" + std::to_string(ClientIndex(0)) + "]:161";
        ASSERT_EQ(handler.calls.size(), 1u);
        EXPECT_EQ(handler.calls[0].remote, received);
        EXPECT_EQ(handler.calls[0].scopedRemote, received);
    });
    // Put back for any later test of the suite.
    lab_->execInClient({"ip", "-6", "addr", "add", ClientIPv6(0) + "/64", "dev", "eth0", "nodad"}, &output);
}

} // namespace
