// The multiplexor and its handlers against real agents in the namespace lab: a printer's data
// served by snmpsim (printer check, MAC walk, GET-NEXT of the system texts), the same agent
// over SNMPv1 (where a walk past the end is a noSuchName error at an index), and snmpd with a
// small send limit, which answers tooBig until the PDUs are halved. The PDUs travel through
// real sessions, pumped by the reactor until the multiplexor is idle.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Cmn/NetSDK/VEndpoint.h"
#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/SNMPSDK2/VSNMPCallback.h"
#include "Cmn/SNMPSDK2/VSNMPMACAddressHandler.h"
#include "Cmn/SNMPSDK2/VSNMPPrinterCheckHandler.h"
#include "Cmn/SNMPSDK2/VSNMPReactor.h"
#include "Cmn/SNMPSDK2/VSNMPRequestMultiplexor.h"
#include "Cmn/SNMPSDK2/VSNMPSession.h"
#include "Cmn/SNMPSDK2/VSNMPSimpleGetNextHandler.h"
#include "Cmn/SNMPSDK2/VSNMPStaticOIDs.h"
#include "Cmn/SNMPSDK2/VTickTimer.h"
#include "tests/lab/LabNetwork.h"
#include "tests/lab/LabSuite.h"

namespace {

using namespace VeltrixFramework::SNMPSDK2;
using VeltrixFramework::Common::VString;
using VeltrixFramework::NetSDK::VEndpoint;
using VeltrixFramework::NetSDK::VIPAddress;
using namespace TalvexLab;

const LabHost kPrinter = SnmpsimHost(0, 11,
                                     "1.3.6.1.2.1.1.1.0|4|Lab printer 11\n"
                                     "1.3.6.1.2.1.1.5.0|4|printer-11\n"
                                     "1.3.6.1.2.1.1.6.0|4|Bench 1\n"
                                     "1.3.6.1.2.1.2.1.0|2|2\n"
                                     "1.3.6.1.2.1.2.2.1.2.1|4|lo\n"
                                     "1.3.6.1.2.1.2.2.1.2.2|4|eth0\n"
                                     "1.3.6.1.2.1.2.2.1.6.1|4|\n"
                                     "1.3.6.1.2.1.2.2.1.6.2|4x|02180000000b\n"
                                     "1.3.6.1.2.1.25.3.5.1.1.1|2|3\n"
                                     "1.3.6.1.2.1.43.5.1.1.1.1|2|1\n"
                                     "1.3.6.1.2.1.43.5.1.1.16.1|4|Lab printer\n");

const std::uint32_t kBigObjects = 6;

// snmpd refuses to send more than 600 bytes, so a GET-NEXT of several 250-byte objects is
// answered tooBig until the multiplexor has halved it enough.
std::string BigAgentConfig()
{
    std::string config = "[snmp] sendMessageMaxSize 600\nrocommunity public\nsysName big-agent\n";
    for (std::uint32_t i = 1; i <= kBigObjects; ++i) {
        config += "override .1.3.6.1.4.1.99999.1." + std::to_string(i) + ".0 octet_str \"" +
                  std::string(250, static_cast<char>('a' + i)) + "\"\n";
    }
    return config;
}
const LabHost kBigAgent = SnmpdHost(0, 12, BigAgentConfig());

VEndpoint AgentEndpoint(const LabHost& host)
{
    const std::string text = host.ipv4();
    VIPAddress address;
    EXPECT_TRUE(VIPAddress::parse(std::u16string(text.begin(), text.end()).c_str(), address)) << text;
    return VEndpoint(address, 161);
}

std::string Narrow(const VString& text)
{
    std::string out;
    for (const char16_t* p = text.c_str(); *p != 0; ++p) {
        out += *p < 0x80 ? static_cast<char>(*p) : '?';
    }
    return out;
}

// Sends the multiplexor's PDUs on one session and feeds it every reply, as the device
// information filler does: the reactor is pumped in slices until nothing is outstanding.
class SessionPump : public VSNMPCallback {
public:
    SessionPump(VSNMPSession& session, VSNMPRequestMultiplexor& multiplexor)
        : session_(session), multiplexor_(multiplexor)
    {
    }

    bool operator()(VSNMPResult result, VSNMPSession*, std::uint32_t requestId, const VSNMPPDU& response) override
    {
        if (result != VSNMPResult::SUCCESS) {
            ++failures;
            multiplexor_.forgetRequest(requestId);
            return true;
        }
        std::vector<VSNMPPDU> next;
        multiplexor_.processResponse(response, next);
        send(next);
        return true;
    }

    void send(std::vector<VSNMPPDU>& pdus)
    {
        for (VSNMPPDU& pdu : pdus) {
            ++sent;
            if (session_.sendAsync(pdu, this) != VSNMPResult::SUCCESS) {
                ++failures;
                multiplexor_.forgetRequest(pdu.requestId());
            }
        }
    }

    // makeRequests, then pumps until the multiplexor is idle or 15 s have passed.
    void run()
    {
        std::vector<VSNMPPDU> first;
        multiplexor_.makeRequests(first);
        send(first);
        VSNMPReactor reactor;
        reactor.addSession(&session_);
        VTickTimer timer;
        while (!multiplexor_.isIdle() && timer.elapsed() < 15000) {
            reactor.run(250);
        }
        reactor.removeSession(&session_);
    }

    int sent = 0;
    int failures = 0;

private:
    VSNMPSession& session_;
    VSNMPRequestMultiplexor& multiplexor_;
};

class MultiplexorLab : public LabSuite<MultiplexorLab> {
public:
    static std::vector<LabHost> LabHosts() { return {kPrinter, kBigAgent}; }
};

TEST_F(MultiplexorLab, PrinterCheckMACWalkAndSystemTextsFromOneAgent)
{
    InClient([] {
        VSNMPSession session;
        ASSERT_EQ(VSNMPResult::SUCCESS,
                  session.open(VSNMPv2cSessionSettings(u"public", 1000, 2), AgentEndpoint(kPrinter), VEndpoint(), false));
        VSNMPRequestMultiplexor mux;
        VSNMPPrinterCheckHandler printer;
        VSNMPMACAddressHandler mac;
        VSNMPSimpleGetNextHandler description(VSNMPStaticOIDs::SysDescr);
        VSNMPSimpleGetNextHandler name(VSNMPStaticOIDs::SysName);
        VSNMPSimpleGetNextHandler location(VSNMPStaticOIDs::SysLocation);
        VSNMPPrinterCheckHandler::addRequest(printer, mux);
        description.addRequest(mux);
        name.addRequest(mux);
        location.addRequest(mux);
        VSNMPMACAddressHandler::addRequest(mac, mux);

        SessionPump pump(session, mux);
        pump.run();

        EXPECT_TRUE(mux.isIdle());
        EXPECT_EQ(0, pump.failures);
        // One PDU for everything, one more for the second row of the walk (the first row is
        // the loopback interface without an address).
        EXPECT_EQ(2, pump.sent);
        EXPECT_TRUE(printer.result);
        EXPECT_EQ("02 18 00 00 00 0B", Narrow(mac.macText));
        ASSERT_EQ(1u, description.values.size());
        EXPECT_EQ("Lab printer 11", Narrow(SNMPValueToText(description.values[0])));
        ASSERT_EQ(1u, name.values.size());
        EXPECT_EQ("printer-11", Narrow(SNMPValueToText(name.values[0])));
        ASSERT_EQ(1u, location.values.size());
        EXPECT_EQ("Bench 1", Narrow(location.values[0].toString()));
    });
}

TEST_F(MultiplexorLab, SNMPv1NoSuchNameAtAnIndexDropsOnlyThatIdentifier)
{
    InClient([] {
        VSNMPSession session;
        ASSERT_EQ(VSNMPResult::SUCCESS,
                  session.open(VSNMPv1SessionSettings(u"public", 1000, 2), AgentEndpoint(kPrinter), VEndpoint(), false));
        // The second identifier lies after every object of the agent: SNMPv1 answers the
        // GET-NEXT with noSuchName at index 2.
        const VSNMPOID asked[3] = {VSNMPStaticOIDs::SysName, VSNMPOID{1, 3, 6, 1, 6}, VSNMPStaticOIDs::SysLocation};
        VSNMPRequestMultiplexor mux;
        VSNMPSimpleGetNextHandler handler(asked, 3);
        VSNMPPrinterCheckHandler printer;
        VSNMPPrinterCheckHandler::addRequest(printer, mux);
        handler.addRequest(mux);

        SessionPump pump(session, mux);
        pump.run();

        EXPECT_TRUE(mux.isIdle());
        EXPECT_EQ(0, pump.failures);
        EXPECT_EQ(2, pump.sent);
        EXPECT_TRUE(printer.result) << "the printer check is asked again, not failed";
        ASSERT_EQ(2u, handler.oids.size());
        ASSERT_EQ(2u, handler.values.size());
        EXPECT_EQ("printer-11", Narrow(SNMPValueToText(handler.values[0])));
        EXPECT_EQ("Bench 1", Narrow(handler.values[1].toString()));
    });
}

TEST_F(MultiplexorLab, TooBigAnswersAreHalvedUntilTheAgentCanSendThem)
{
    InClient([] {
        VSNMPSession session;
        ASSERT_EQ(VSNMPResult::SUCCESS,
                  session.open(VSNMPv2cSessionSettings(u"public", 1000, 2), AgentEndpoint(kBigAgent), VEndpoint(),
                               false));
        std::vector<VSNMPOID> asked;
        for (std::uint32_t i = 1; i <= kBigObjects; ++i) {
            asked.push_back(VSNMPOID{1, 3, 6, 1, 4, 1, 99999, 1, i});
        }
        VSNMPRequestMultiplexor mux;
        VSNMPSimpleGetNextHandler big(asked.data(), static_cast<std::uint32_t>(asked.size()));
        VSNMPSimpleGetNextHandler name(VSNMPStaticOIDs::SysName);
        big.addRequest(mux);
        name.addRequest(mux);

        SessionPump pump(session, mux);
        pump.run();

        EXPECT_TRUE(mux.isIdle());
        EXPECT_EQ(0, pump.failures);
        EXPECT_GT(pump.sent, 3) << "the first PDU and its halves were too big";
        ASSERT_EQ(kBigObjects, big.values.size());
        for (std::uint32_t i = 0; i < kBigObjects; ++i) {
            EXPECT_EQ(std::string(250, static_cast<char>('a' + i + 1)), Narrow(big.values[i].toString())) << i;
        }
        ASSERT_EQ(1u, name.values.size());
        EXPECT_EQ("big-agent", Narrow(SNMPValueToText(name.values[0])));
    });
}

} // namespace
