// The SNMP reads of the network device protocol against real agents in the namespace lab: an
// snmpsim printer with the maker's objects, an snmpd agent (loopback first in its interface
// table, no private objects), an snmpd agent that answers only its own community, and a host
// without an agent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/Registry.h"
#include "deviceiolib/DeviceIOConstants.h"
#include "deviceiolib/DeviceProtocolNetwork.h"
#include "tests/DeviceIO/DeviceIOTestSupport.h"
#include "tests/SNMPSDK2/LogLines.h"
#include "tests/Startup/LogCapture.h"
#include "tests/lab/LabNetwork.h"
#include "tests/lab/LabSuite.h"

using namespace DeviceIOLib;
using namespace deviceio_test;
using namespace TalvexLab;
using VeltrixFramework::Common::VString;

namespace {

// These are the numeric levels log4cplus gives to INFO and ERROR. The checks hand them to HasLine
// together with the expected text.
constexpr int kInfo = 20000;
constexpr int kError = 40000;
// The two sentences run together without a blank in the logged line as well, so tidying the text
// here would stop the match.
const std::string kTimedOut = "Request timed out.Device is offline or Cable unplugged";

// Each record is an identifier, a type tag and a value. The tag is the ASN.1 type number: 2
// integer, 4 octet string, 5 NULL, 66 Gauge32, 67 TimeTicks; an x after it means the value is
// written in hex. The records ascend, and the GetNext checks below depend on which object follows
// which, so a record put in between can change what they read.
const LabHost kPrinter = SnmpsimHost(0, 11,
                                     "1.3.6.1.2.1.1.3.0|67|3000000000\n"
                                     "1.3.6.1.2.1.1.6.0|4|Room 11\n"
                                     "1.3.6.1.2.1.2.2.1.6.1|4x|00000ab0c0ff\n"
                                     "1.3.6.1.2.1.2.2.1.6.2|4x|020000000002\n"
                                     "1.3.6.1.4.1.587.11.5.1.1.1.4.0|4|SN-0011\n"
                                     "1.3.6.1.4.1.587.11.5.1.1.1.26.0|4|MFG:Lab;MDL:Printer 11;\n"
                                     "1.3.6.1.4.1.587.11.5.1.1.9.15.0|4x|0102030405060708\n"
                                     "1.3.6.1.4.1.587.11.5.11.53.31.1.60.0|2|-5\n"
                                     "1.3.6.1.4.1.587.11.5.11.53.33.4.1.2.1.1|5|\n"
                                     "1.3.6.1.4.1.587.11.5.11.64.1.2.1.9.1|4|printer11.png\n"
                                     "1.3.6.1.4.1.587.99.1.0|4x|c328\n"
                                     "1.3.6.1.4.1.587.99.2.0|4|\n"
                                     "1.3.6.1.4.1.587.99.3.0|66|4294967295\n");
// In snmpd, rocommunity covers requests over IPv4 only. The rocommunity6 line is what lets the
// IPv6 read in StatusBlockAndIPv6Peer get its answer.
const LabHost kPlainAgent = SnmpdHost(0, 12,
                                      "rocommunity public\n"
                                      "rocommunity6 public\n"
                                      "sysLocation Room 12\n");
// An agent drops a request with a community it does not know, so a wrong one shows up as a
// time-out and not as an error status.
const LabHost kPrivateAgent = SnmpdHost(0, 13,
                                        "rocommunity s3cret\n"
                                        "rocommunity6 s3cret\n"
                                        "sysLocation Locked room\n");
const LabHost kSilent = PlainHost(0, 14);

class DeviceIOSnmpLab : public LabSuite<DeviceIOSnmpLab> {
public:
    static std::vector<LabHost> LabHosts() { return {kPrinter, kPlainAgent, kPrivateAgent, kSilent}; }

protected:
    // GoogleTest makes a new fixture object for each test, so a community stored in the registry
    // by one test is gone before the next, and the files a device's constructor writes stay in the
    // temporary folder.
    PrivateUserData user_;
};

// An empty community means that no override is given, so the device looks in the registry and
// falls back to "public". Tests that expect a time-out mostly pass 0 retries, which spares them a
// second wait.
DeviceProtocolNetwork Device(const std::string& host, std::int32_t retries = 1, const std::string& community = "")
{
    // The second and third arguments choose the registry entry for the community: the value ZERQ
    // under Software\Veltrix\SNMPCommunityName. The time-out of 3000 ms is the lowest one the
    // class keeps as given.
    return DeviceProtocolNetwork(W(host), u"Veltrix", u"ZERQ", W(community), retries, 3000);
}

using TextGetter = DEVICEPROTOCOL_RESULT (DeviceProtocolNetwork::*)(VString&);

TEST_F(DeviceIOSnmpLab, EachTextGetterReadsItsObject)
{
    // Up time shows the conversion to a signed 32-bit number: the agent holds 3000000000, and
    // 3000000000 - 4294967296 = -1294967296. The MAC address is turned from six octets into
    // upper-case hex without separators, and comes from the first of the two interfaces.
    const struct {
        const char* name;
        TextGetter getter;
        const char* expected;
        const char* line;
    } cases[] = {
        {"device id", &DeviceProtocolNetwork::GetDeviceID, "MFG:Lab;MDL:Printer 11;",
         "Get Device ID success. Device id = MFG:Lab;MDL:Printer 11;"},
        {"location", &DeviceProtocolNetwork::GetDeviceLocation, "Room 11",
         "Get Device Location success. Device Location = Room 11"},
        {"serial", &DeviceProtocolNetwork::GetSerialNumber, "SN-0011",
         "Get Serial Number success. Serial Number = SN-0011"},
        {"boot count", &DeviceProtocolNetwork::GetBootCount, "-5", "Get Boot Count success. Boot Count = -5"},
        {"up time", &DeviceProtocolNetwork::GetUpTime, "-1294967296",
         "Get Up Time success. UpTime = -1294967296"},
        {"MAC", &DeviceProtocolNetwork::GetMACAddress, "00000AB0C0FF",
         "Get GetMACAddress success. MAC address = 00000AB0C0FF"},
        {"picture name", &DeviceProtocolNetwork::GetDeviceImageName, "printer11.png",
         "Get GetDeviceImageName success. FileName = printer11.png"},
    };
    InClient([&] {
        for (const auto& c : cases) {
            // The device is made before the capture starts, because its constructor logs a line
            // with the host name that does not belong to the getter. A new pair for each case also
            // keeps one getter's line from satisfying the check of another.
            DeviceProtocolNetwork device = Device(kPrinter.ipv4());
            StartupTest::LogCapture log("DeviceIOLib");
            VString text = u"before";
            // The inner parentheses are needed: a call binds tighter than the .* operator.
            EXPECT_EQ((device.*c.getter)(text), DEVICEPROTOCOL_SUCCESS) << c.name;
            EXPECT_EQ(N(text), c.expected) << c.name;
            EXPECT_TRUE(snmp_test::HasLine(log, kInfo, c.line)) << c.name;
        }
    });
}

TEST_F(DeviceIOSnmpLab, StatusBlockAndIPv6Peer)
{
    InClient([&] {
        DeviceProtocolNetwork device = Device(kPrinter.ipv4());
        std::uint8_t status[8] = {};
        ASSERT_EQ(device.GetDeviceStatusCode(status), DEVICEPROTOCOL_SUCCESS);
        const std::uint8_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(std::memcmp(status, expected, 8), 0);

        // An IPv6 device is asked from a socket of its own family.
        DeviceProtocolNetwork v6 = Device(kPlainAgent.ipv6());
        VString location;
        EXPECT_EQ(v6.GetDeviceLocation(location), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(N(location), "Room 12");
    });
}

TEST_F(DeviceIOSnmpLab, ValueOperationsConvertWhateverTypeCame)
{
    InClient([&] {
        DeviceProtocolNetwork device = Device(kPrinter.ipv4());
        StartupTest::LogCapture log("DeviceIOLib");
        // The 7 differs from each expected result, so a call that reports success without storing
        // a number would be noticed.
        std::int32_t number = 7;
        ASSERT_EQ(device.GetSNMPValueInt(kOidBootCount, &number), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(number, -5);
        // This line shows the value as unsigned: -5 + 4294967296 = 4294967291. The GetNext line
        // below prints its value signed, so the two operations need different expectations for
        // negative numbers.
        EXPECT_TRUE(snmp_test::HasLine(log, kInfo, "GetSNMPValueInt success. Value = 4294967291"));
        ASSERT_EQ(device.GetSNMPNextValueInt(u"1.3.6.1.4.1.587.99.2.0", &number), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(number, -1); // the Gauge32 4294967295 after it
        EXPECT_TRUE(snmp_test::HasLine(log, kInfo, "GetSNMPNextValueInt success. Value = -1"));
        // A text read as a number gives 0, a number read as text the empty text.
        ASSERT_EQ(device.GetSNMPValueInt(kOidLocation, &number), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(number, 0);
        VString text = u"before";
        ASSERT_EQ(device.GetSNMPValueString(kOidBootCount, text), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(N(text), "");
        // Octets that are not UTF-8 give the empty text.
        text = u"before";
        // The object holds C3 28. C3 opens a two-byte UTF-8 sequence, but 28 cannot continue one,
        // so the conversion fails while the call still reports success.
        ASSERT_EQ(device.GetSNMPValueString(u"1.3.6.1.4.1.587.99.1.0", text), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(N(text), "");
        text = u"before";
        // The printer has no object under this identifier, so the next one in order is the
        // location, 1.3.6.1.2.1.1.6.0.
        ASSERT_EQ(device.GetSNMPNextValueString(u"1.3.6.1.2.1.1.5", text), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(N(text), "Room 11");

        std::uint8_t* bytes = nullptr;
        std::int32_t length = -1;
        // On success with octets the call hands over an array that the caller owns and must free
        // with delete[].
        ASSERT_EQ(device.GetSNMPValueBinary(u"1.3.6.1.4.1.587.99.1.0", &bytes, &length), DEVICEPROTOCOL_SUCCESS);
        // The length has to be asserted, not just expected, before the bytes are indexed.
        ASSERT_EQ(length, 2);
        EXPECT_EQ(bytes[0], 0xC3);
        EXPECT_EQ(bytes[1], 0x28);
        delete[] bytes;
        // No octets: success with both outputs untouched.
        bytes = nullptr;
        length = -1;
        ASSERT_EQ(device.GetSNMPValueBinary(u"1.3.6.1.4.1.587.99.2.0", &bytes, &length), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(bytes, nullptr);
        EXPECT_EQ(length, -1);
        // The successor of the first interface's address is the second one's, 02 00 00 00 00 02:
        // six octets, the first being 02.
        ASSERT_EQ(device.GetSNMPNextValueBinary(u"1.3.6.1.2.1.2.2.1.6.1", &bytes, &length), DEVICEPROTOCOL_SUCCESS);
        ASSERT_EQ(length, 6);
        EXPECT_EQ(bytes[0], 0x02);
        delete[] bytes;
    });
}

TEST_F(DeviceIOSnmpLab, MissingObjectsAndValuelessAnswers)
{
    InClient([&] {
        {
            // Version 1 answers noSuchName: a time-out for a Get, the caller's text untouched.
            DeviceProtocolNetwork device = Device(kPlainAgent.ipv4());
            StartupTest::LogCapture log("DeviceIOLib");
            VString text = u"before";
            EXPECT_EQ(device.GetDeviceID(text), DEVICEPROTOCOL_TIMEOUT);
            EXPECT_EQ(N(text), "before");
            EXPECT_TRUE(snmp_test::HasLine(log, kError, kTimedOut));
            // A GetNext past the end of the agent's view: an error status, no line.
            log.clear();
            // The result differs from that of the Get above: running off the end is INVALID_DATA,
            // while a missing object in a Get is a time-out. Clearing the log first keeps the
            // earlier error line out of the check for silence.
            EXPECT_EQ(device.GetSNMPNextValueString(u"1.3.6.1.6.3.99.99", text), DEVICEPROTOCOL_INVALID_DATA);
            EXPECT_EQ(N(text), "before");
            EXPECT_TRUE(log.lines().empty());
            // The first interface is the loopback, without a physical address.
            text = u"before";
            EXPECT_EQ(device.GetMACAddress(text), DEVICEPROTOCOL_SUCCESS);
            EXPECT_EQ(N(text), "");
        }
        {
            DeviceProtocolNetwork device = Device(kPrinter.ipv4());
            StartupTest::LogCapture log("DeviceIOLib");
            VString text = u"before";
            EXPECT_EQ(device.GetExtDeviceID(text), DEVICEPROTOCOL_INVALID_DATA); // a NULL value
            EXPECT_EQ(N(text), "before");
            EXPECT_FALSE(log.has(kError, ""));
            // The identifier asked for is the printer's last record, so nothing follows it.
            EXPECT_EQ(device.GetSNMPNextValueString(u"1.3.6.1.4.1.587.99.3.0", text), DEVICEPROTOCOL_INVALID_DATA);
        }
    });
}

TEST_F(DeviceIOSnmpLab, UnparsableIdentifierAsksNobody)
{
    InClient([&] {
        // The host has no agent: a request sent would time out.
        DeviceProtocolNetwork device = Device(kSilent.ipv4(), 0);
        std::int32_t number = 7;
        VString text = u"before";
        // The four forms are an empty identifier, a part that is not a number, a symbolic name and
        // an empty part between two dots. INVALID_DATA proves that the parser refused them, since
        // a request to this host would have ended in DEVICEPROTOCOL_TIMEOUT.
        for (const char16_t* oid : {u"", u"1.3.six.1", u"sysName.0", u"1..3"}) {
            EXPECT_EQ(device.GetSNMPValueInt(oid, &number), DEVICEPROTOCOL_INVALID_DATA) << N(oid);
            EXPECT_EQ(device.GetSNMPNextValueString(oid, text), DEVICEPROTOCOL_INVALID_DATA) << N(oid);
        }
        EXPECT_EQ(number, 7);
        EXPECT_EQ(N(text), "before");
    });
}

TEST_F(DeviceIOSnmpLab, CommunityFromTheRegistryOrTheOverride)
{
    Platform::Registry::Key key = 0;
    ASSERT_EQ(Platform::Registry::CreateKey(Platform::Registry::CurrentUser, u"Software\\Veltrix\\SNMPCommunityName",
                                            Platform::Registry::AccessWrite, &key),
              Platform::Registry::Success);
    // The value is UTF-16 with the low byte first and a two-byte zero at its end: 6 × 2 + 2 = 14
    // bytes. Type 1 in the call below is REG_SZ.
    const std::uint8_t secret[] = {'s', 0, '3', 0, 'c', 0, 'r', 0, 'e', 0, 't', 0, 0, 0};
    ASSERT_EQ(Platform::Registry::SetValue(key, u"ZERQ", 1, secret, sizeof secret), Platform::Registry::Success);
    InClient([&] {
        VString text;
        EXPECT_EQ(Device(kPrivateAgent.ipv4()).GetDeviceLocation(text), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(N(text), "Locked room");
        // The override wins over the registry: this agent does not know it.
        EXPECT_EQ(Device(kPrivateAgent.ipv4(), 0, "public").GetDeviceLocation(text), DEVICEPROTOCOL_TIMEOUT);
        // The same override succeeds with the agent that accepts "public", so the time-out above
        // comes from the community and not from the override being unusable.
        EXPECT_EQ(Device(kPlainAgent.ipv4(), 0, "public").GetDeviceLocation(text), DEVICEPROTOCOL_SUCCESS);
    });
    // A value too large for the community buffer: "public", which this agent refuses.
    std::vector<std::uint8_t> large(300, 'x');
    // The key stays open across the first round of reads because its handle is needed again here
    // to replace the value.
    ASSERT_EQ(Platform::Registry::SetValue(key, u"ZERQ", 1, large.data(), 300), Platform::Registry::Success);
    Platform::Registry::CloseKey(key);
    InClient([&] {
        VString text;
        // The two results belong together: the agent that wants the stored community stays silent
        // and the one that wants "public" answers, which shows what was sent.
        EXPECT_EQ(Device(kPrivateAgent.ipv4(), 0).GetDeviceLocation(text), DEVICEPROTOCOL_TIMEOUT);
        EXPECT_EQ(Device(kPlainAgent.ipv4(), 0).GetDeviceLocation(text), DEVICEPROTOCOL_SUCCESS);
    });
}

} // namespace
