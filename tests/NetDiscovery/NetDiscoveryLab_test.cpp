// The network discovery against real agents in the namespace lab: the broadcast search over one
// link in both families (each printer once per family with its data, the non-printer never
// asked, information mask 0, a cancel callback that stops at once), the search by address in
// SNMPv1, SNMPv2c and SNMPv3 (printer, non-printer, link-local address, unknown name, unknown
// version, the USM levels and refusals).
#include <gtest/gtest.h>

#include <netdb.h>

#include <chrono>
#include <string>
#include <vector>

#include "Platform/Winsock.h"
#include "tests/NetDiscovery/NetDiscoveryTestHelpers.h"
#include "tests/Startup/LogCapture.h"
#include "tests/fakes/FakeResolver.h"
#include "tests/lab/LabSuite.h"

using namespace net_discovery_test;
using namespace TalvexLab;
using VeltrixFramework::SNMPSDK2::VSNMPv3USMSessionSettings;
using VeltrixFramework::SNMPSDK2::VSNMPUSMUser;

namespace {

constexpr int kTrace = 0;      // log4cplus TRACE, the framework's level 0
constexpr int kDebug = 10000;  // level 1
constexpr int kWarn = 30000;   // level 3

// The search engine's settings: kind 1, both families, 3000 ms per request.
constexpr std::uint32_t kTimeout = 3000;

// Three printers (two snmpd, the first with SNMPv3 users, one snmpsim) and a switch.
const LabHost kPrinterA = SnmpdPrinter(0, 11, true);
const LabHost kPrinterB = SnmpdPrinter(0, 12);
const LabHost kPrinterC = SnmpsimPrinter(0, 13);
// Answers the broadcast like the printers but must never be delivered, so it stays out of
// kPrinters below.
const LabHost kSwitch = SnmpdSwitch(0, 14);
const LabHost* const kPrinters[] = {&kPrinterA, &kPrinterB, &kPrinterC};

// The fixture for all tests that need the lab's agents. Searches run inside InClient, in the
// client's namespace, while packet counters are read through a command executed there.
class PrinterLink : public LabSuite<PrinterLink> {
public:
    static std::vector<LabHost> LabHosts() { return {kPrinterA, kPrinterB, kPrinterC, kSwitch}; }

    // The SNMP messages an snmpd agent has received (snmpInPkts), read from the lab's client.
    static long PacketsReceived(const LabHost& host)
    {
        // Receives the command's printed text, which is both parsed as the counter and shown if
        // the command fails.
        std::string output;
        // The options make the output a bare number: -Oqv prints the value alone, and the empty -m
        // loads no MIB files, hence the numeric identifier. Each try waits one second, with up to
        // three retries.
        const int status = lab_->execInClient({"snmpget", "-v2c", "-c", "public", "-m", "", "-Oqv", "-t", "1", "-r",
                                               "3", host.ipv4(), "1.3.6.1.2.1.11.1.0"},
                                              &output);
        // EXPECT is used because the fatal ASSERT forms need a function returning void. After a
        // failure the text is still parsed, and atol gives 0 for text without a number.
        EXPECT_EQ(status, 0) << output;
        return std::atol(output.c_str());
    }
};

// Runs one complete broadcast search and returns what it delivered. It must be called within
// InClient, as the agents are reached from the client's namespace. Family 0 searches IPv4 and 2
// searches both families.
Collector SearchWithMask(std::uint32_t family, std::uint32_t version, std::uint32_t infoMask)
{
    VNetDiscovery discovery = Discovery(family, version, kTimeout);
    Collector sink;
    discovery.forEachDevice(sink, 0, infoMask);
    return sink;
}

// Checks a record against the texts derived from the host's number, so data mixed up between two
// printers shows. Number 12 means "Laser 12", "SN-12", "Room 12" and "printer-12".
void ExpectPrinterData(const VNetDeviceInfo& device, const LabHost& host)
{
    const std::string n = std::to_string(host.number);
    EXPECT_EQ(Narrow(device.getDeviceId()), "MFG:Acme;MDL:Laser " + n + ";CMD:PCL;");
    EXPECT_EQ(Narrow(device.getModel()), "Laser " + n);
    EXPECT_EQ(Narrow(device.getManufacturer()), "Acme");
    EXPECT_EQ(Narrow(device.getSerialNumber()), "SN-" + n);
    EXPECT_EQ(Narrow(device.getMacAddress()), MacText(host));
    EXPECT_EQ(Narrow(device.getLocation()), "Room " + n);
    EXPECT_EQ(Narrow(device.getSystemDescription()), "Lab printer " + n);
    EXPECT_EQ(Narrow(device.getSystemName()), "printer-" + n);
    // Only a count other than zero is required, since nothing in the host description gives the
    // exact number.
    EXPECT_NE(device.getInterfaceCount(), 0u);
}

TEST_F(PrinterLink, BroadcastDeliversEachPrinterOnceWithItsData)
{
    const struct {
        const char* name;
        std::uint32_t version;
    } versions[] = {{"SNMPv1", VNetDiscovery::SNMPv1}, {"SNMPv2c", VNetDiscovery::SNMPv2c}};
    for (const auto& version : versions) {
        SCOPED_TRACE(version.name);
        // A new capture for each version, so the line about the non-printer must come from this
        // version's own search.
        StartupTest::LogCapture log("VF_DISCOVERY_SDK");
        Collector sink;
        InClient([&] { sink = SearchWithMask(0, version.version, NetInfoAll); });
        // Four agents are on the link; the switch is dropped, which leaves three.
        EXPECT_EQ(sink.devices.size(), 3u);
        for (const LabHost* host : kPrinters) {
            SCOPED_TRACE(host->name());
            const std::vector<VNetDeviceInfo> found = sink.at(host->ipv4());
            // Guards the access to found[0] and at the same time rules out a printer delivered
            // twice.
            ASSERT_EQ(found.size(), 1u);
            ExpectPrinterData(found[0], *host);
            EXPECT_EQ(Narrow(found[0].getLinkLocalAddress()), "");
        }
        EXPECT_TRUE(log.hasLine(kWarn, "DiscoverySDK DiscoveryFunctor: not a printer"));
    }
}

TEST_F(PrinterLink, TheNonPrinterIsNeverAskedAndMaskZeroAsksNobody)
{
    // Between the two searches only the broadcasts reach an agent that is not followed up, and
    // they are the same in number for both: compare what the agents received.
    const auto measure = [](std::uint32_t infoMask, Collector& sink, long& toSwitch, long& toPrinter) {
        // The counters only grow over an agent's life, so each search is measured as the
        // difference of two readings.
        const long switchBefore = PacketsReceived(kSwitch);
        const long printerBefore = PacketsReceived(kPrinterB);
        InClient([&] { sink = SearchWithMask(0, VNetDiscovery::SNMPv2c, infoMask); });
        // A reading is itself an SNMP message to the agent, so the difference holds a little more
        // than the search's traffic. Both searches carry the same addition, which drops out when
        // they are compared.
        toSwitch = PacketsReceived(kSwitch) - switchBefore;
        toPrinter = PacketsReceived(kPrinterB) - printerBefore;
    };
    Collector full;
    Collector bare;
    long switchFull = 0, printerFull = 0, switchBare = 0, printerBare = 0;
    measure(NetInfoAll, full, switchFull, printerFull);
    measure(0, bare, switchBare, printerBare);

    // Asking for all information must cost the switch no more messages than asking for none.
    EXPECT_EQ(switchFull, switchBare) << "the non-printer was asked more than the broadcast";
    // The switch received nothing but broadcasts, so it serves as the yardstick: a printer with
    // the same count got no unicast request.
    EXPECT_EQ(printerBare, switchBare) << "information mask 0 sent a unicast request";
    // Shows that the counters do notice follow-up requests; without it the two equalities could
    // hold for a search that asks nobody.
    EXPECT_GT(printerFull, printerBare);

    // Mask 0: every printer once, with its address texts and nothing else.
    EXPECT_EQ(full.devices.size(), 3u);
    ASSERT_EQ(bare.devices.size(), 3u);
    for (const LabHost* host : kPrinters) {
        SCOPED_TRACE(host->name());
        const std::vector<VNetDeviceInfo> found = bare.at(host->ipv4());
        ASSERT_EQ(found.size(), 1u);
        // The local address may be missing, but if present it has to be the client's own on this
        // link.
        EXPECT_TRUE(Narrow(found[0].getLocalAddress()).empty() || Narrow(found[0].getLocalAddress()) == ClientIPv4(0));
        EXPECT_EQ(Narrow(found[0].getSystemName()), "");
        EXPECT_EQ(Narrow(found[0].getDeviceId()), "");
        EXPECT_EQ(Narrow(found[0].getSerialNumber()), "");
        EXPECT_EQ(Narrow(found[0].getMacAddress()), "");
        EXPECT_EQ(found[0].getInterfaceCount(), 0u);
    }
}

TEST_F(PrinterLink, BothFamiliesDeliverEachPrinterOncePerFamily)
{
    Collector sink;
    InClient([&] { sink = SearchWithMask(2, VNetDiscovery::SNMPv2c, NetInfoAll); });
    // Three printers in two families make six records; the families are not merged.
    EXPECT_EQ(sink.devices.size(), 6u);
    // The checks run in the client too, because the scope of a link-local address has meaning only
    // in the namespace whose interface it names.
    InClient([&] {
        for (const LabHost* host : kPrinters) {
            SCOPED_TRACE(host->name());
            const std::vector<VNetDeviceInfo> v4 = sink.at(host->ipv4());
            ASSERT_EQ(v4.size(), 1u);
            ExpectPrinterData(v4[0], *host);
            EXPECT_EQ(Narrow(v4[0].getLinkLocalAddress()), "");
            // The link-local answer is followed up at the mapped global address.
            const std::vector<VNetDeviceInfo> v6 = sink.at(host->mappedIPv6());
            ASSERT_EQ(v6.size(), 1u);
            ExpectPrinterData(v6[0], *host);
            // The record keeps the address that answered the multicast beside the global one used
            // for the follow-up.
            EXPECT_EQ(Narrow(v6[0].getLinkLocalAddress()), ScopedLinkLocal(*host));
        }
    });
}

TEST_F(PrinterLink, ACallbackThatSaysNoEndsTheSearchAfterOneSlice)
{
    InClient([] {
        // Each request would live 6 s; the callback's first answer ends the search.
        VNetDiscovery discovery = Discovery(2, VNetDiscovery::SNMPv2c, 6000);
        CountingCallback callback(0);
        // setCallback returns the callback it replaces: null at first, and this callback when it
        // is removed at the end. The second argument is the slice in milliseconds between
        // questions.
        EXPECT_EQ(discovery.setCallback(&callback, 250), nullptr);
        Collector sink;
        // A steady clock, so that a change of the system time cannot distort the measurement.
        const auto start = std::chrono::steady_clock::now();
        discovery.forEachDevice(sink, 0, NetInfoAll);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(callback.questions, 1);
        // Below the 6000 ms a request would live, so an end within this limit cannot come from the
        // request running out.
        EXPECT_LT(took, std::chrono::milliseconds(5000));
        // Detaches the callback before it goes out of scope, since it is destroyed earlier than
        // the discovery object.
        EXPECT_EQ(discovery.setCallback(nullptr, 0), &callback);
    });
}

TEST_F(PrinterLink, ACallbackThatGoesOnIsAskedBetweenSlicesUntilTheEnd)
{
    InClient([] {
        VNetDiscovery discovery = Discovery(0, VNetDiscovery::SNMPv1, 1500);
        // Far more approvals than this search will ask for, so the callback never ends it.
        CountingCallback callback(1000);
        discovery.setCallback(&callback, 100);
        Collector sink;
        discovery.forEachDevice(sink, 0, NetInfoAll);
        EXPECT_EQ(sink.devices.size(), 3u);
        // The broadcast alone lives 1.5 s.
        EXPECT_GE(callback.questions, 5);
    });
}

TEST_F(PrinterLink, SNMPv3HasNoBroadcast)
{
    InClient([] {
        StartupTest::LogCapture log("VF_DISCOVERY_SDK");
        VNetDiscovery discovery(1, u"public", 2);
        discovery.setVersion(VNetDiscovery::SNMPv3);
        discovery.setV3Credentials(VSNMPv3Credentials());
        Collector sink;
        discovery.forEachDevice(sink, 0, NetInfoAll);
        EXPECT_TRUE(sink.devices.empty());
        // The text says [ERROR], yet the line is written at the framework's lowest level, so a
        // capture looking only at higher levels would miss it.
        EXPECT_TRUE(log.hasLine(kTrace, "[ERROR] VNetDiscovery::forEachDevice: SNMPv3 does not support broadcast discovery"));
        // One line in total also means that no search was started and reported on afterwards.
        EXPECT_EQ(log.lines().size(), 1u);
    });
}

// ---------------------------------------------------------------------------------------------
// By address

TEST_F(PrinterLink, ByAddressAPrinterGivesItsRecord)
{
    InClient([] {
        const struct {
            const char* name;
            std::uint32_t version;
            std::string address;
            std::string linkLocal;
        } cases[] = {
            {"SNMPv1, IPv4", VNetDiscovery::SNMPv1, kPrinterA.ipv4(), ""},
            {"SNMPv2c, IPv6", VNetDiscovery::SNMPv2c, kPrinterA.ipv6(), ""},
            {"SNMPv1, link-local with the client's scope", VNetDiscovery::SNMPv1, ScopedLinkLocal(kPrinterA),
             ScopedLinkLocal(kPrinterA)},
            {"SNMPv2c, snmpsim", VNetDiscovery::SNMPv2c, kPrinterC.ipv4(), ""},
        };
        // All cases use family 2, so the address text alone has to decide between IPv4 and IPv6.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            VNetDiscovery discovery = Discovery(2, c.version, kTimeout);
            VNetDeviceInfo device;
            // A marker to show that a search by address leaves the caller's local address as it
            // was.
            device.setLocalAddress(u"kept");
            // A failed ASSERT inside the lambda returns from the lambda alone, which skips the
            // remaining addresses.
            ASSERT_TRUE(discovery.findDeviceByIP(Wide(c.address).c_str(), device, NetInfoAll));
            EXPECT_EQ(Narrow(device.getAddress()), c.address);
            // Filled only if the address asked for is itself link-local; for global addresses it
            // stays empty.
            EXPECT_EQ(Narrow(device.getLinkLocalAddress()), c.linkLocal);
            EXPECT_EQ(Narrow(device.getLocalAddress()), "kept");
            ExpectPrinterData(device, c.address == kPrinterC.ipv4() ? kPrinterC : kPrinterA);
        }
    });
}

TEST_F(PrinterLink, ByAddressANonPrinterGivesFalse)
{
    InClient([] {
        StartupTest::LogCapture log("VF_DISCOVERY_SDK");
        VNetDiscovery discovery = Discovery(2, VNetDiscovery::SNMPv1, kTimeout);
        VNetDeviceInfo device;
        EXPECT_FALSE(discovery.findDeviceByIP(Wide(kSwitch.ipv4()).c_str(), device, NetInfoAll));
        // Here the refusal comes from the filler's own printer check at debug level, whereas the
        // broadcast search reports its non-printers from the functor as a warning.
        EXPECT_TRUE(log.hasLine(kDebug, "VNetDeviceInfoFiller::getDeviceInfo: not a printer"));
        // The address texts stay, nothing else.
        EXPECT_EQ(Narrow(device.getAddress()), kSwitch.ipv4());
        EXPECT_EQ(Narrow(device.getSystemName()), "");
    });
}

TEST_F(PrinterLink, ByAddressAnUnknownNameOrVersionGivesFalse)
{
    InClient([] {
        // Three categories are captured because the conversion message goes to VF_SNMP_SDK,
        // although VNetDiscovery writes it; the other two have to stay silent.
        StartupTest::LogCapture snmp("VF_SNMP_SDK");
        StartupTest::LogCapture sessions("VF_SNMP_SDK2");
        StartupTest::LogCapture discoveryLog("VF_DISCOVERY_SDK");
        VNetDiscovery discovery = Discovery(2, VNetDiscovery::SNMPv1, kTimeout);
        VNetDeviceInfo device;
        // Starts as true, so the false expected below can only come from the call.
        bool found = true;
        {
            // A resolver that knows no name, answering at once.
            fakes::FakeResolver noNames;
            // The lookup fails at once with "name not known", so the test needs no name server and
            // waits for no timeout.
            noNames.answer = EAI_NONAME;
            found = discovery.findDeviceByIP(u"printer.lab.invalid", device, NetInfoAll);
            EXPECT_EQ(noNames.liveLists, 0);
        }
        EXPECT_FALSE(found);
        EXPECT_TRUE(snmp.hasLine(kTrace, "VNetDiscovery::findDeviceByIP: can't convert 'printer.lab.invalid' to IP address"));
        // No session was opened: the record is untouched and nothing else was said.
        EXPECT_EQ(Narrow(device.getAddress()), "");
        EXPECT_EQ(snmp.lines().size(), 1u);
        EXPECT_TRUE(sessions.lines().empty());
        EXPECT_TRUE(discoveryLog.lines().empty());

        // Drops the conversion message, so the checks below see only what the unknown version
        // produces.
        snmp.clear();
        // The address is now a valid one, so the version must be what makes the search fail, and
        // it does so without a line in any of the three categories.
        discovery.setVersion(7);
        EXPECT_FALSE(discovery.findDeviceByIP(Wide(kPrinterA.ipv4()).c_str(), device, NetInfoAll));
        EXPECT_EQ(Narrow(device.getAddress()), "");
        EXPECT_TRUE(snmp.lines().empty());
        EXPECT_TRUE(sessions.lines().empty());
        EXPECT_TRUE(discoveryLog.lines().empty());
    });
}

TEST_F(PrinterLink, ByAddressSNMPv3)
{
    // Fills the fields one by one, so a case can hold a state or protocol number outside the known
    // values. Both passphrases are set every time, even where the state does not use them.
    const auto credentials = [](std::uint32_t state, const char16_t* user, std::uint32_t auth, std::uint32_t priv) {
        VSNMPv3Credentials c;
        c.state = state;
        c.userName = user;
        c.authProtocol = auth;
        c.privProtocol = priv;
        c.authPassphrase = u"labpass123";
        c.privPassphrase = u"labpriv123";
        return c;
    };
    const std::string openFailed = "VNetDiscovery::findDeviceByIP: cannot open session to " + kPrinterA.ipv4() + ": SECURITY_ERROR";
    // The user labmd5 is set up for MD5 without privacy, so SHA1 or a privacy protocol fails when
    // the session opens. State 5 stops earlier, in fillSettings, and never reaches the session.
    // Authentication protocol 9 still succeeds, because the MD5 it falls back to is what this user
    // has.
    const struct {
        const char* name;
        VSNMPv3Credentials credentials;
        bool found;
        std::vector<std::string> lines; // every line of VF_DISCOVERY_SDK
    } cases[] = {
        {"noAuthNoPriv", credentials(0, u"labnoauth", 0, 0), true, {}},
        {"MD5 authNoPriv", credentials(1, u"labmd5", 0, 0), true, {}},
        {"authPriv as the search engine builds it",
         VSNMPv3Credentials(u"labmd5", 0, 1, u"labpass123", u"labpriv123"), false, {openFailed}},
        {"SHA1 authNoPriv", credentials(1, u"labmd5", 1, 0), false, {openFailed}},
        {"state 5", credentials(5, u"labmd5", 0, 0), false,
         {"[ERROR] VNetDiscovery::fillSettings: Wrong state of DiscoverySDK::VSNMPv3Credentials object",
          "VNetDiscovery::findDevicesInternal: cannot fill settings"}},
        {"privacy protocol 9", credentials(2, u"labmd5", 0, 9), false,
         {"[ERROR] VNetDiscovery::fillSettings: Wrong Private protocol", openFailed}},
        {"authentication protocol 9 falls back to MD5", credentials(1, u"labmd5", 9, 0), true,
         {"[ERROR] VNetDiscovery::fillSettings: Wrong Authentication protocol"}},
    };
    InClient([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            StartupTest::LogCapture log("VF_DISCOVERY_SDK");
            VNetDiscovery discovery = Discovery(2, VNetDiscovery::SNMPv3, kTimeout);
            discovery.setV3Credentials(c.credentials);
            VNetDeviceInfo device;
            EXPECT_EQ(discovery.findDeviceByIP(Wide(kPrinterA.ipv4()).c_str(), device, NetInfoAll), c.found);
            if (c.found) {
                ExpectPrinterData(device, kPrinterA);
            }
            std::vector<std::string> lines;
            for (const StartupTest::LogLine& line : log.lines()) {
                // Every captured line must be at trace level, including those whose text starts
                // with [ERROR].
                EXPECT_EQ(line.level, kTrace) << line.message;
                lines.push_back(line.message);
            }
            // Compares the full list in order, so an extra line fails the case as surely as a
            // missing one.
            EXPECT_EQ(lines, c.lines);
        }
    });
}

// Needs no agent and no namespace, hence a plain TEST: it only looks at the settings computed from
// the credentials.
TEST(NetDiscoverySettings, SNMPv3SettingsFromTheCredentials)
{
    VNetDiscovery discovery(1, u"public", 2);
    VSNMPv3Credentials credentials(u"user", 0, 1, u"authphrase", u"privphrase");
    discovery.setV3Credentials(credentials);
    VSNMPv3USMSessionSettings settings;
    ASSERT_TRUE(discovery.fillSettings(settings, 3000));
    // The total time is shared among the first try and two retries: 3000 / 3 = 1000 ms each.
    EXPECT_EQ(settings.timeout, 1000);
    EXPECT_EQ(settings.retries, 2);
    // No state was passed to the constructor, so authPriv is what it chooses; protocol numbers 0
    // and 1 become MD5 and AES.
    EXPECT_EQ(settings.user.securityLevel, VSNMPUSMUser::kAuthPriv);
    EXPECT_EQ(settings.user.authProtocol, VSNMPUSMUser::kAuthMD5);
    EXPECT_EQ(settings.user.privProtocol, VSNMPUSMUser::kPrivAES);
    EXPECT_EQ(Narrow(settings.user.securityName), "user");
    EXPECT_EQ(Narrow(settings.user.authPassphrase), "authphrase");
    EXPECT_EQ(Narrow(settings.user.privPassphrase), "privphrase");
    EXPECT_EQ(settings.user.authKeyKind, VSNMPUSMUser::kPassphrase);
    // Only passphrases are handed on; the key and the engine identifier stay empty in the
    // settings.
    EXPECT_TRUE(settings.user.authKey.empty());
    EXPECT_TRUE(settings.securityEngineId.isEmpty());

    // noAuthNoPriv keeps the name alone; 500 ms gives 166 ms per try.
    credentials.state = VSNMPv3Credentials::NoAuthNoPriv;
    discovery.setV3Credentials(credentials);
    // The same settings object is filled again on purpose: empty passphrases below show that
    // values from the first call are removed. The division drops the remainder, so 500 / 3 gives
    // 166.
    ASSERT_TRUE(discovery.fillSettings(settings, 500));
    EXPECT_EQ(settings.timeout, 166);
    EXPECT_EQ(settings.user.securityLevel, VSNMPUSMUser::kNoAuthNoPriv);
    EXPECT_TRUE(settings.user.authPassphrase.isEmpty());
    EXPECT_TRUE(settings.user.privPassphrase.isEmpty());
}

} // namespace
