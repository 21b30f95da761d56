// The device information filler on hand-built responses: the identifiers of the first PDU and
// their order, how each answer lands in the record, the first usable device identifier, the
// failure of one exchange, the printer check, a preset serial number and the kind filter.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Cmn/DiscoverySDK/Inner/VNetDeviceInfoFiller.h"
#include "Cmn/DiscoverySDK/VNetInfoMask.h"
#include "Cmn/SNMPSDK2/VSNMPStaticOIDs.h"
#include "tests/NetSDK/NetTestText.h"
#include "tests/SNMPMultiplexor/ScriptedResponder.h"
#include "tests/Startup/LogCapture.h"

using namespace mux_test;
using VeltrixFramework::Common::Net::VNetDeviceInfo;
using VeltrixFramework::DiscoverySDK::NetInfoAll;
using VeltrixFramework::DiscoverySDK::Inner::VNetDeviceInfoFiller;

namespace {

constexpr int kDebug = 10000; // log4cplus DEBUG, the framework's level 1

// Joins a column identifier and one index into the full instance the agent stores. The default
// index 0 suits scalars such as sysDescr; table columns pass their row, so IfPhysAddress with 2 is
// the second interface.
VSNMPOID Instance(const VSNMPOID& column, std::uint32_t index = 0) { return Oid(column, {index}); }

const std::string kDeviceId = "MFG:Acme;MDL:Laser 100;CMD:PCL;";
// The length is given because the bytes contain zeros: built from the literal alone, the string
// would end after the first two bytes. The record shows it as "02 18 00 00 00 0B".
const std::string kMac = std::string("\x02\x18\x00\x00\x00\x0b", 6);

// A printer with every object the filler reads.
FakeAgent Printer()
{
    // Objects are keyed by full instance, while the filler asks GetNext on bare columns, so each
    // answer is the next stored object after the column asked for.
    FakeAgent agent;
    agent.objects[Instance(VSNMPStaticOIDs::SysDescr)] = Octets("Lab printer");
    agent.objects[Instance(VSNMPStaticOIDs::SysName)] = Octets("printer-11");
    agent.objects[Instance(VSNMPStaticOIDs::SysLocation)] = Octets("Room 11");
    agent.objects[Instance(VSNMPStaticOIDs::IfNumber)] = VSNMPVariable(2);
    // The empty address in row 1 forces a second step of the MAC walk. A complete fill therefore
    // takes two exchanges, which the tests that count requests depend on.
    agent.objects[Instance(VSNMPStaticOIDs::IfPhysAddress, 1)] = Octets("");
    agent.objects[Instance(VSNMPStaticOIDs::IfPhysAddress, 2)] = Octets(kMac);
    // Of the serial number and device identifier columns only one each has a row here, so the
    // filler has to pick the value out of several candidates.
    agent.objects[Instance(VSNMPStaticOIDs::SerialNumber[1], 1)] = Octets("SN-0011");
    agent.objects[Instance(VSNMPStaticOIDs::DeviceId[2], 1)] = Octets(kDeviceId);
    agent.objects[Instance(VSNMPStaticOIDs::ExtendedDeviceId, 1)] = Octets("EXT:1;");
    return agent;
}

// Sets the address alone, so whatever else a test finds in the record came from the agent's
// answers.
VNetDeviceInfo Prototype()
{
    VNetDeviceInfo device;
    device.setAddress(u"198.18.0.11");
    return device;
}

// Sends the filler's PDUs to respond one at a time, feeding every answer back; an invalid
// answer stands for an exchange that timed out.
struct FillerPump {
    // Held by reference: the tests read the outcome from the same filler once the pump has run.
    VNetDeviceInfoFiller& filler;
    std::function<VSNMPPDU(const VSNMPPDU&)> respond;
    // The identifiers of each request in sending order; its size also tells how many exchanges
    // took place.
    std::vector<std::vector<VSNMPOID>> sent;

    // Works as a first-in, first-out queue: setup supplies the first PDU, each answer may add
    // follow-ups at the back, and the loop ends when nothing is left to send.
    void run()
    {
        std::vector<VSNMPPDU> pending;
        filler.setup(pending);
        // The limit of 50 requests ends the test if a filler keeps asking, for instance because a
        // walk never leaves its column.
        while (!pending.empty() && sent.size() < 50) {
            // The request is moved out before its slot is erased, because its identifier is still
            // needed when the exchange fails.
            VSNMPPDU request = std::move(pending.front());
            pending.erase(pending.begin());
            sent.push_back(RequestOids(request));
            const VSNMPPDU response = respond(request);
            if (!response.isValid()) {
                // A failure is reported by request identifier, and the loop then goes on with
                // whatever else is queued.
                filler.requestFailed(request.requestId());
                continue;
            }
            // Follow-ups get a vector of their own: the filler may empty the one it is handed, as
            // later tests expect, and passing pending would then lose queued requests.
            std::vector<VSNMPPDU> next;
            filler.processResponse(response, next);
            for (VSNMPPDU& pdu : next) {
                pending.push_back(std::move(pdu));
            }
        }
    }
};

// Runs the filler against the agent until nothing is left to send.
void Fill(VNetDeviceInfoFiller& filler, const FakeAgent& agent)
{
    // The lambda refers to the agent without copying it, which holds because the pump does not
    // outlive this call.
    FillerPump pump{filler, [&](const VSNMPPDU& request) { return agent.answer(request); }, {}};
    pump.run();
}

TEST(DeviceInfoFiller, FirstPDUCarriesEveryItemInOrder)
{
    const std::vector<VSNMPOID> items = {
        VSNMPStaticOIDs::DeviceId[0],     VSNMPStaticOIDs::DeviceId[1],     VSNMPStaticOIDs::DeviceId[2],
        VSNMPStaticOIDs::ExtendedDeviceId, VSNMPStaticOIDs::SerialNumber[0], VSNMPStaticOIDs::SerialNumber[1],
        VSNMPStaticOIDs::SerialNumber[2], VSNMPStaticOIDs::SysDescr,        VSNMPStaticOIDs::SysName,
        VSNMPStaticOIDs::SysLocation,     VSNMPStaticOIDs::IfNumber,        VSNMPStaticOIDs::IfPhysAddress,
    };
    // The printer check goes in front of all other identifiers and leaves their order unchanged.
    std::vector<VSNMPOID> withCheck = {VSNMPStaticOIDs::PrinterMIB};
    withCheck.insert(withCheck.end(), items.begin(), items.end());
    // Each mask bit selects items. 507 is 0x1fb, the low nine bits without 0x4, and 0x90 combines
    // the two bits 0x80 and 0x10, which here yield sysName and the MAC column.
    const struct {
        const char* name;
        std::uint32_t infoMask;
        bool printerCheck;
        std::vector<VSNMPOID> expected;
    } cases[] = {
        {"mask 507", NetInfoAll, false, items},
        {"mask 507 with the printer check", NetInfoAll, true, withCheck},
        {"sysName and the MAC walk", 0x90, false, {VSNMPStaticOIDs::SysName, VSNMPStaticOIDs::IfPhysAddress}},
        {"the printer check alone", 0, true, {VSNMPStaticOIDs::PrinterMIB}},
        // Bit 0x4 asks for nothing.
        {"bit 0x4 alone", 0x4, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VNetDeviceInfoFiller filler(1, c.infoMask, Prototype(), c.printerCheck);
        // Starts with two stale PDUs, so the expected size of one, or none, also shows that setup
        // replaces the contents instead of appending.
        std::vector<VSNMPPDU> out(2);
        filler.setup(out);
        if (c.expected.empty()) {
            EXPECT_TRUE(out.empty());
            EXPECT_TRUE(filler.isComplete());
            continue;
        }
        // Has to stop the test on a mismatch, since the next lines read the first element.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].command(), VSNMPCommand::GetNext);
        EXPECT_EQ(Text(RequestOids(out[0])), Text(c.expected));
        // With a request outstanding the filler must not report completion; only an answer or a
        // failure can bring it there.
        EXPECT_FALSE(filler.isComplete());
    }
    // Nothing at all to ask: complete at once, the device is the prototype.
    VNetDeviceInfoFiller empty(1, 0, Prototype(), false);
    std::vector<VSNMPPDU> out(1);
    empty.setup(out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(empty.isComplete());
    VNetDeviceInfo device;
    EXPECT_TRUE(empty.getDeviceInfo(device));
    EXPECT_EQ(Narrow(device.getAddress()), "198.18.0.11");
}

TEST(DeviceInfoFiller, EveryAnswerLandsInItsField)
{
    // The printer check may add a question but must not change the record, so both runs share one
    // set of expectations.
    for (const bool printerCheck : {false, true}) {
        SCOPED_TRACE(printerCheck ? "with the printer check" : "without the printer check");
        const FakeAgent agent = Printer();
        VNetDeviceInfoFiller filler(1, NetInfoAll, Prototype(), printerCheck);
        Fill(filler, agent);
        ASSERT_TRUE(filler.isComplete());
        VNetDeviceInfo device;
        ASSERT_TRUE(filler.getDeviceInfo(device));
        EXPECT_EQ(Narrow(device.getAddress()), "198.18.0.11");
        EXPECT_EQ(Narrow(device.getDeviceId()), kDeviceId);
        // Model and manufacturer are not asked for separately: they are cut from the MDL and MFG
        // fields of the device identifier.
        EXPECT_EQ(Narrow(device.getModel()), "Laser 100");
        EXPECT_EQ(Narrow(device.getManufacturer()), "Acme");
        EXPECT_EQ(Narrow(device.getExtendedDeviceId()), "EXT:1;");
        EXPECT_EQ(Narrow(device.getSerialNumber()), "SN-0011");
        EXPECT_EQ(Narrow(device.getSystemDescription()), "Lab printer");
        EXPECT_EQ(Narrow(device.getSystemName()), "printer-11");
        EXPECT_EQ(Narrow(device.getLocation()), "Room 11");
        // Comes from the IfNumber object, not from counting the rows the walk visited.
        EXPECT_EQ(device.getInterfaceCount(), 2u);
        // The first row has no address; the walk goes on to the second.
        EXPECT_EQ(Narrow(device.getMacAddress()), "02 18 00 00 00 0B");
    }
}

TEST(DeviceInfoFiller, TheFirstDeviceIdNamingAModelOrMakerWins)
{
    // The texts first and second are what DeviceId[0] and DeviceId[1] answer. An answer qualifies
    // if it names a model or a maker, so "CMD:PCL;" is passed over while "MDL:Laser 100;" wins
    // with an empty manufacturer.
    const struct {
        const char* name;
        std::string first, second;
        std::string deviceId, model, manufacturer;
        bool accepted;
    } cases[] = {
        {"an empty first answer", "", kDeviceId, kDeviceId, "Laser 100", "Acme", true},
        {"a first answer without MDL and MFG", "CMD:PCL;", kDeviceId, kDeviceId, "Laser 100", "Acme", true},
        {"a model alone suffices", "MDL:Laser 100;", kDeviceId, "MDL:Laser 100;", "Laser 100", "", true},
        // Neither qualifies: the fields stay empty and the kind filter refuses the device.
        {"no usable answer", "", "CMD:PCL;", "", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAgent agent = Printer();
        // The third column would otherwise offer a usable identifier and turn the "no usable
        // answer" case into an accepted device.
        agent.objects.erase(Instance(VSNMPStaticOIDs::DeviceId[2], 1));
        agent.objects[Instance(VSNMPStaticOIDs::DeviceId[0], 1)] = Octets(c.first);
        agent.objects[Instance(VSNMPStaticOIDs::DeviceId[1], 1)] = Octets(c.second);
        VNetDeviceInfoFiller filler(1, NetInfoAll, Prototype(), false);
        Fill(filler, agent);
        VNetDeviceInfo device;
        EXPECT_EQ(filler.getDeviceInfo(device), c.accepted);
        EXPECT_EQ(Narrow(device.getDeviceId()), c.deviceId);
        EXPECT_EQ(Narrow(device.getModel()), c.model);
        EXPECT_EQ(Narrow(device.getManufacturer()), c.manufacturer);
    }
}

TEST(DeviceInfoFiller, OneFailedExchangeFailsTheDevice)
{
    // The first exchange is answered; the MAC walk's next step times out.
    const FakeAgent agent = Printer();
    VNetDeviceInfoFiller filler(1, NetInfoAll, Prototype(), false);
    // Counts calls from inside the lambda. The increment comes first, so call 1 is answered and
    // call 2 returns an invalid PDU, which the pump reports as a failure.
    int exchanges = 0;
    FillerPump pump{filler,
                    [&](const VSNMPPDU& request) { return ++exchanges == 1 ? agent.answer(request) : VSNMPPDU(); },
                    {}};
    pump.run();
    // Two requests confirm that the failure hit the walk's second step and not the first PDU.
    ASSERT_EQ(pump.sent.size(), 2u);
    // Complete means nothing more is awaited, not that it succeeded; getDeviceInfo gives the
    // verdict.
    EXPECT_TRUE(filler.isComplete());
    StartupTest::LogCapture log("VF_DISCOVERY_SDK");
    VNetDeviceInfo device;
    EXPECT_FALSE(filler.getDeviceInfo(device));
    EXPECT_TRUE(log.hasLine(kDebug, "VNetDeviceInfoFiller::getDeviceInfo: request failed"));
    // After a failed exchange the record stays untouched, even the prototype's address, unlike a
    // refusal by kind, which still fills it.
    EXPECT_EQ(Narrow(device.getAddress()), "");

    // A late answer to a request of a failed device is forgotten and asks nothing more.
    VNetDeviceInfoFiller second(1, NetInfoAll, Prototype(), false);
    std::vector<VSNMPPDU> first;
    second.setup(first);
    ASSERT_EQ(first.size(), 1u);
    // The answer is built before the failure is reported, so it is a good reply that merely
    // arrives too late.
    const VSNMPPDU answer = agent.answer(first[0]);
    second.requestFailed(0xdead); // some other exchange of the device failed
    // Starts with one element, so an empty vector afterwards shows that processResponse cleared
    // it.
    std::vector<VSNMPPDU> next(1);
    second.processResponse(answer, next);
    EXPECT_TRUE(next.empty());
    EXPECT_TRUE(second.isComplete());
    EXPECT_FALSE(second.getDeviceInfo(device));
}

TEST(DeviceInfoFiller, ANonPrinterIsAskedNothingFurther)
{
    // The agent's next object after the Printer-MIB root lies outside it.
    FakeAgent agent = Printer();
    // Erasing invalidates the iterator of the removed entry, so the loop steps on with the one
    // erase returns and advances by itself only for entries it keeps.
    for (auto it = agent.objects.begin(); it != agent.objects.end();) {
        it = it->first.startsWith(VSNMPStaticOIDs::PrinterMIB) ? agent.objects.erase(it) : std::next(it);
    }
    // Lies just behind the Printer-MIB root 1.3.6.1.2.1.43, so GetNext on the root still gets a
    // real object, only one from another subtree.
    agent.objects[Oid({1, 3, 6, 1, 2, 1, 44, 1})] = VSNMPVariable(1);
    VNetDeviceInfoFiller filler(1, NetInfoAll, Prototype(), true);
    FillerPump pump{filler, [&](const VSNMPPDU& request) { return agent.answer(request); }, {}};
    pump.run();
    // The MAC walk would go on to the second row: it is not asked.
    EXPECT_EQ(pump.sent.size(), 1u);
    EXPECT_TRUE(filler.isComplete());
    StartupTest::LogCapture log("VF_DISCOVERY_SDK");
    VNetDeviceInfo device;
    EXPECT_FALSE(filler.getDeviceInfo(device));
    EXPECT_TRUE(log.hasLine(kDebug, "VNetDeviceInfoFiller::getDeviceInfo: not a printer"));
}

TEST(DeviceInfoFiller, PresetFieldsAreKept)
{
    const FakeAgent agent = Printer();
    // The agent offers a different serial number and MAC address, so the checks below can tell a
    // kept value from an answered one.
    VNetDeviceInfo prototype = Prototype();
    prototype.setSerialNumber(u"PRESET-1");
    prototype.setMacAddress(u"00 11 22 33 44 55");
    VNetDeviceInfoFiller filler(1, NetInfoAll, prototype, false);
    Fill(filler, agent);
    VNetDeviceInfo device;
    ASSERT_TRUE(filler.getDeviceInfo(device));
    EXPECT_EQ(Narrow(device.getSerialNumber()), "PRESET-1");
    EXPECT_EQ(Narrow(device.getMacAddress()), "00 11 22 33 44 55");
    // A field that was not preset is still filled, which shows that the exchange really ran.
    EXPECT_EQ(Narrow(device.getModel()), "Laser 100");
}

TEST(DeviceInfoFiller, KindFilter)
{
    // The kind is judged from the device identifier: kDeviceId has no MODE field, so mask 0x4
    // refuses it, while "MODE:PCL,FAX;" passes. An empty sysDescr refuses kind 1 only when it was
    // asked for, and clearing bit 0x2 leaves it out.
    const struct {
        const char* name;
        std::string sysDescr;
        std::string deviceId;
        std::uint32_t kindMask;
        std::uint32_t infoMask;
        bool accepted;
    } cases[] = {
        {"an empty sysDescr with kind 1", "", kDeviceId, 1, NetInfoAll, false},
        {"an empty sysDescr with a fax kind", "", "MFG:Acme;MDL:F1;MODE:FAX;", 0x4, NetInfoAll, true},
        {"an empty sysDescr not asked", "", kDeviceId, 1, NetInfoAll & ~0x2u, true},
        {"a printer for a fax kind", "Lab printer", kDeviceId, 0x4, NetInfoAll, false},
        {"a fax for a fax kind", "Lab fax", "MFG:Acme;MDL:F1;MODE:PCL,FAX;", 0x4, NetInfoAll, true},
        // Without the device id nothing tells the kind: every device is kept.
        {"no device id asked", "Lab printer", kDeviceId, 0x4, NetInfoAll & ~0x1u, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAgent agent = Printer();
        agent.objects[Instance(VSNMPStaticOIDs::SysDescr)] = Octets(c.sysDescr);
        // Replaces the text in the only device identifier column this agent fills, so no other
        // column can decide the case.
        agent.objects[Instance(VSNMPStaticOIDs::DeviceId[2], 1)] = Octets(c.deviceId);
        VNetDeviceInfoFiller filler(c.kindMask, c.infoMask, Prototype(), false);
        Fill(filler, agent);
        VNetDeviceInfo device;
        EXPECT_EQ(filler.getDeviceInfo(device), c.accepted);
        // The record is filled even when the kind is refused.
        EXPECT_EQ(Narrow(device.getSystemName()), "printer-11");
    }
}

} // namespace
