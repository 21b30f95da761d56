// The wrapper without network: USB rows over the fake USB layer (port names, maker spellings,
// the extended identifier and firmware vendor commands), the scanner port from the fake
// still-image service, the USB port probes, the IPv6 address test, the cancel callback, and
// the lab agents' data files against their tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Cmn/Common/VSP.h"
#include "Cmn/USBSDK/VUSBDeviceRecord.h"
#include "Platform/ComApartment.h"
#include "Talvex/UsbDeviceRows.h"
#include "Talvex/VFWrapper.h"
#include "tests/Talvex/TalvexTestSupport.h"
#include "tests/Talvex/WrapperAgents.h"
#include "tests/USBSDK/UsbTopology.h"
#include "tests/fakes/FakeStillImage.h"
#include "tests/fakes/usb/FakeUsb.h"

using talvextest::Utf8;
using VeltrixFramework::Common::VSP;
using VeltrixFramework::Common::VString;
using VeltrixFramework::Common::USB::VUSBDeviceInfo;
using VeltrixFramework::USBSDK::VUSBDeviceRecord;
using VeltrixFramework::USBSDK::VUSBMiscInfoValue;
using VeltrixFramework::USBSDK::Inner::VUSBDeviceInfoImpl;

namespace {

// The cases below expect the digits after "vid_" and "pid_" to come through in the case written
// here, so this path must stay lower-case and the next one upper-case. The ids also agree with the
// numbers UsbRecord sets.
const std::u16string kPrinterPath = u"\\\\?\\usb#vid_04b8&pid_0005#1-1:1.0#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
const std::u16string kUpperCasePath = u"\\\\?\\usb#vid_04B8&pid_000A#1-2:1.0#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// Copies by the string's length rather than up to a terminator, so replies with an embedded zero
// byte arrive whole.
std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A fake USB layer with printing interfaces (and scanner ports) that open, answering the
// vendor commands and identifier control from scripted replies.
class FakePorts {
public:
    // The handler captures this and reads the reply maps on each request, so a test may change a
    // reply between two calls, but the object must stay where it was built. A request with no
    // scripted entry fails.
    FakePorts() : scope_(fake)
    {
        fake.onTransfer = [this](const FakeUsb::Request& request) {
            FakeUsb::Reply reply;
            if (request.call == FakeUsb::Call::VendorGetCommand && !request.input.empty()) {
                // The key is the path plus the first input byte, the request code. An absent entry
                // makes the command fail, while an entry holding no bytes is a command that
                // succeeds with an empty reply; the status probe test uses the latter.
                const auto found = vendor.find({request.path, request.input[0]});
                if (found == vendor.end()) {
                    reply.result = Platform::Usb::GenFailure;
                } else {
                    reply.bytes = found->second;
                }
            } else if (request.call == FakeUsb::Call::GetDeviceId) {
                const auto found = identifiers.find(request.path);
                if (found == identifiers.end()) {
                    reply.result = Platform::Usb::GenFailure;
                } else {
                    // An identifier is preceded by a two-byte length, high byte first, that counts
                    // itself: 19 characters give {0, 21}. The high byte is fixed at 0, so a
                    // scripted identifier may have at most 253 characters.
                    reply.bytes = {0, static_cast<std::uint8_t>(found->second.size() + 2)};
                    reply.bytes.insert(reply.bytes.end(), found->second.begin(), found->second.end());
                }
            } else if (request.call == FakeUsb::Call::UsbscanDescriptor) {
                const auto found = descriptors.find(request.path);
                if (found == descriptors.end()) {
                    // A port without a scripted descriptor can still be opened; only the
                    // descriptor request fails. NoScannerWithoutStillImage relies on this to get a
                    // scanner with ids 0.
                    reply.result = Platform::Usb::InvalidFunction;
                } else {
                    reply.bytes = found->second;
                }
            } else {
                reply.result = Platform::Usb::InvalidFunction;
            }
            return reply;
        };
    }

    // A path the layer opens.
    void port(const std::u16string& path)
    {
        // Scanner ports are added as printing interfaces too, with the one path serving as both
        // instance id and interface path.
        FakeUsb::Node node;
        node.instanceId = path;
        node.interfaceKind = Platform::Usb::ListKind::PrintInterfaces;
        node.interfacePath = path;
        fake.addNode(node);
    }
    int vendorCommands() const
    {
        // Counts requests by kind whether or not they were answered, so a failing extended read
        // still adds one.
        int n = 0;
        for (const FakeUsb::Request& r : fake.requests) {
            n += r.call == FakeUsb::Call::VendorGetCommand ? 1 : 0;
        }
        return n;
    }

    FakeUsb::FakeUsbService fake;
    std::map<std::pair<std::u16string, std::uint8_t>, std::vector<std::uint8_t>> vendor; // by path and request
    // Scripted without the length bytes, which the handler puts in front.
    std::map<std::u16string, std::string> identifiers;
    std::map<std::u16string, std::vector<std::uint8_t>> descriptors;

private:
    // Declared after fake because it is constructed from it; members are destroyed in reverse
    // order, so the scope ends before the service and the reply maps go away.
    fakes::ScopedService<Platform::Usb::Service> scope_;
};

// The defaults describe a device on port 12 with a two-word maker, so a case names only what it
// changes. An empty optional leaves that entry out of the record altogether.
struct UsbRecordSpec {
    std::u16string identifier{};
    std::u16string product = u"Desk 12";
    std::u16string manufacturer = u"Acme Corp";
    std::u16string path = kPrinterPath;
    std::optional<std::u16string> baseName = u"USB";
    std::optional<std::uint32_t> portNumber = 12;
    std::optional<std::u16string> portNumberText{};
};

// Builds the record by hand, without enumerating devices. The new object is handed to a VSP on
// return and is not deleted here.
VUSBDeviceInfo UsbRecord(const UsbRecordSpec& spec)
{
    auto* info = new VUSBDeviceInfoImpl();
    info->vendorId = 0x04B8;
    info->productId = 0x0005;
    info->serialNumber = u"SN-USB";
    info->product = spec.product.c_str();
    info->manufacturer = spec.manufacturer.c_str();
    info->ieee1284Id = spec.identifier.c_str();
    info->found = true;
    info->devicePath = spec.path.c_str();
    if (spec.baseName) {
        VUSBMiscInfoValue& base = info->miscInfo[VString(u"Base Name")];
        base.kind = VUSBMiscInfoValue::Text;
        base.text = spec.baseName->c_str();
    }
    // Only the number is set, so the entry keeps its default kind, unlike the two text entries.
    if (spec.portNumber) {
        info->miscInfo[VString(u"Port Number")].number = *spec.portNumber;
    }
    // Uses the same key as the numeric form and is written later, so with both set the entry ends
    // up as text. The text case therefore clears portNumber.
    if (spec.portNumberText) {
        VUSBMiscInfoValue& number = info->miscInfo[VString(u"Port Number")];
        number.kind = VUSBMiscInfoValue::Text;
        number.text = spec.portNumberText->c_str();
    }
    return VUSBDeviceInfo(VUSBDeviceRecord(VSP<VUSBDeviceInfoImpl>(info)));
}

// Each case feeds one record to GetPrinterInfo and compares the row's fields and the number of
// vendor commands sent. The count shows that a command is sent only when the identifier calls for
// it, even where a reply is scripted.
TEST(UsbRows, FromTheRecordAndTheVendorCommands)
{
    struct Case {
        const char* name;
        UsbRecordSpec record;
        std::string extendedReply, firmwareReply; // empty: the command fails
        // Expected.
        std::string port, model, vendor, productname, ext, firmware;
        // 0 without a usable EXT in the identifier, 1 with EXT, 2 with both EXT and FWV.
        int vendorCommands;
    };
    // The port number is padded to three digits, so 12 gives "USB012" and 7 gives "USB007". The
    // maker is cut at its first blank unless that blank comes first, and the product name is
    // maker, blank, model. For firmware, "FW_1.23_b build 4" loses everything up to the first
    // underscore, then everything from the blank, leaving "1.23_b". One maker, recognised in three
    // exact spellings, has model and maker taken from MDL and MFG instead of the USB strings.
    const Case cases[] = {
        {"port 12 and a two-word maker", {.identifier = u"MFG:Acme;MDL:Desk 12;CMD:PCL;"}, "", "", "USB012", "Desk 12",
         "Acme", "Acme Desk 12", "", "", 0},
        {"a maker beginning with a blank is not cut",
         {.identifier = u"MFG:Acme;CMD:PCL;", .manufacturer = u" Acme Corp"}, "", "", "USB012", "Desk 12",
         " Acme Corp", " Acme Corp Desk 12", "", "", 0},
        {"a port number held as text", {.identifier = u"CMD:PCL;", .portNumber = {}, .portNumberText = u"7"}, "", "",
         "USB007", "Desk 12", "Acme", "Acme Desk 12", "", "", 0},
        {"EXT at the start reads nothing", {.identifier = u"EXT;MFG:Acme;CMD:PCL;FWV;"}, "X:1;", "FW_1.0", "USB012",
         "Desk 12", "Acme", "Acme Desk 12", "", "", 0},
        {"EXT later reads the extended identifier", {.identifier = u"MFG:Acme;CMD:PCL,EXT;"}, "X:1;TOUT30;", "FW_1.0",
         "USB012", "Desk 12", "Acme", "Acme Desk 12", "X:1;TOUT30;", "", 1},
        {"FWV: what follows the first _, cut at a blank", {.identifier = u"MFG:Acme;CMD:EXT;FWV;"}, "X:1;",
         "FW_1.23_b build 4", "USB012", "Desk 12", "Acme", "Acme Desk 12", "X:1;", "1.23_b", 2},
        {"FWV without _", {.identifier = u"MFG:Acme;CMD:EXT;FWV;"}, "X:1;", "FW1.23", "USB012", "Desk 12", "Acme",
         "Acme Desk 12", "X:1;", "", 2},
        {"FWV with _ last", {.identifier = u"MFG:Acme;CMD:EXT;FWV;"}, "X:1;", "FW_", "USB012", "Desk 12", "Acme",
         "Acme Desk 12", "X:1;", "", 2},
        {"a failing extended read leaves ext empty", {.identifier = u"MFG:Acme;CMD:EXT;"}, "", "", "USB012",
         "Desk 12", "Acme", "Acme Desk 12", "", "", 1},
        {"Brother: model and maker from the identifier", {.identifier = u"MFG:Brother;MDL:HL-1 x;CMD:PCL;"}, "", "",
         "USB012", "HL-1 x", "Brother", "Brother HL-1 x", "", "", 0},
        {"BROTHER", {.identifier = u"MFG:BROTHER;MDL:X2;"}, "", "", "USB012", "X2", "BROTHER", "BROTHER X2", "", "", 0},
        {"brother, a two-word maker", {.identifier = u"MFG:brother inc;MDL:x3;"}, "", "", "USB012", "x3", "brother",
         "brother x3", "", "", 0},
        {"Brother without MDL: no model", {.identifier = u"MFG:Brother;CMD:PCL;"}, "", "", "USB012", "", "Brother",
         "Brother ", "", "", 0},
        {"BROther keeps the USB strings", {.identifier = u"MFG:BROther;MDL:Y;"}, "", "", "USB012", "Desk 12", "Acme",
         "Acme Desk 12", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so the request count starts at zero and no reply carries over.
        // It must exist before the wrapper is asked for a row.
        FakePorts ports;
        ports.port(kPrinterPath);
        if (!c.extendedReply.empty()) {
            // The zero byte and the text behind it check that the extended identifier ends at the
            // terminator: "X:1;" is expected, not "X:1;" followed by junk. The zero is appended as
            // a separate string because a literal would end there.
            ports.vendor[{kPrinterPath, 0xE0}] = Bytes(c.extendedReply + std::string(1, '\0') + "junk");
        }
        if (!c.firmwareReply.empty()) {
            ports.vendor[{kPrinterPath, 0x56}] = Bytes(c.firmwareReply);
        }
        VFWrapper wrapper;
        const DeviceListEntry row = wrapper.GetPrinterInfo(UsbRecord(c.record));
        EXPECT_EQ(Utf8(row.ipaddress), c.port);
        EXPECT_EQ(Utf8(row.port), c.port);
        // With an empty model this is just the bracketed port, such as "[USB012]".
        EXPECT_EQ(Utf8(row.listedprintername), "[" + c.port + "]" + c.model);
        for (const std::u16string* field : {&row.devicename, &row.drivername, &row.modelname, &row.printername,
                                            &row.lookupname}) {
            EXPECT_EQ(Utf8(*field), c.model);
        }
        EXPECT_EQ(Utf8(row.vendor), c.vendor);
        EXPECT_EQ(Utf8(row.productname), c.productname);
        EXPECT_EQ(Utf8(row.ext), c.ext);
        EXPECT_EQ(Utf8(row.firmwareversion), c.firmware);
        EXPECT_EQ(ports.vendorCommands(), c.vendorCommands);
        EXPECT_EQ(Utf8(row.deviceid), Utf8(c.record.identifier));
        EXPECT_EQ(Utf8(row.devicepath), Utf8(kPrinterPath));
        EXPECT_EQ(Utf8(row.vid), "0x04b8");
        EXPECT_EQ(Utf8(row.pid), "0x0005");
        EXPECT_EQ(Utf8(row.iotype), "Local");
        EXPECT_EQ(Utf8(row.iodetail), "printer");
        EXPECT_EQ(Utf8(row.serialnumber), "SN-USB");
        EXPECT_EQ(row.mode, 1);
        // Joined so that one comparison shows all four fields empty.
        EXPECT_EQ(Utf8(row.status) + Utf8(row.macaddress) + Utf8(row.ipv6address) + Utf8(row.scannerport), "");
        EXPECT_EQ(ports.fake.openHandles(), 0) << "every handle closed";
        // The port is shared for the vendor commands.
        for (const auto& open : ports.fake.opens) {
            // GetUSBPortInfo, by contrast, opens with share 0. Cases that send no vendor command
            // may have no opens, and then this loop checks nothing.
            EXPECT_EQ(open.share, Platform::Usb::ShareRead | Platform::Usb::ShareWrite);
        }
    }
}

// Two devices hang on one controller and only the one with a port number may appear. Both
// SearchAllPrinters overloads are run, and "local" and "LOCAL" both find it, so letter case in the
// mode does not matter.
TEST(UsbRows, ARecordWithoutAPortNumberMakesNoRow)
{
    UsbTest::Topology usb;
    FakeUsb::Hub& root = usb.controller(u"usb1");
    usb.device(root, {.identifier = u"MFG:Acme;MDL:Kept;CMD:PCL;", .portNumber = 4});
    usb.device(root, {.identifier = u"MFG:Acme;MDL:No port;CMD:PCL;", .portNumber = std::nullopt});
    VFWrapper wrapper;
    std::list<DeviceListEntry> rows;
    wrapper.SearchAllPrinters(u"public", u"local", rows, nullptr);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Utf8(rows.front().ipaddress), "USB004");
    EXPECT_EQ(Utf8(rows.front().modelname), "Printer 5") << "the USB product string";
    std::vector<std::unique_ptr<DeviceListEntry>> owned;
    wrapper.SearchAllPrinters(u"public", u"LOCAL", owned, nullptr, 3000, true);
    ASSERT_EQ(owned.size(), 1u);
    EXPECT_EQ(Utf8(owned.front()->ipaddress), "USB004");
    // Mode texts that name nothing search nothing.
    for (const char16_t* mode : {u"USB", u"", u"Local "}) {
        // Emptied first so that the row found above cannot be taken for a result of this search.
        // "Local " with its trailing blank shows that the mode text is not trimmed.
        owned.clear();
        wrapper.SearchAllPrinters(u"public", mode, owned, nullptr, 3000, true);
        EXPECT_TRUE(owned.empty()) << Utf8(mode);
    }
}

TEST(UsbScannerPort, TheFirstStillImageScannerWithTheRowsIds)
{
    const std::u16string scan0 = u"\\\\.\\Usbscan0", scan1 = u"\\\\.\\Usbscan1", other = u"\\\\.\\Other2";
    // The ids are stored low byte first: B8 04 is 0x04B8 and 05 00 is 0x0005.
    const std::vector<std::uint8_t> ids04b8_0005 = {0xB8, 0x04, 0x05, 0x00, 0x00, 0x01, 0x09, 0x04};
    const struct {
        const char* name;
        std::vector<std::u16string> scanners; // in list order
        std::u16string vid, pid;
        std::string port;
    } cases[] = {
        {"matching ids", {scan0}, u"0x04b8", u"0x0005", Utf8(scan0)},
        {"two with the ids: the first", {scan1, scan0}, u"0x04b8", u"0x0005", Utf8(scan1)},
        {"a port without Usbscan is passed over", {other}, u"0x04b8", u"0x0005", ""},
        {"upper-case digits never match", {scan0}, u"0x04B8", u"0x0005", ""},
        {"other ids", {scan0}, u"0x04b8", u"0x0006", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePorts ports;
        fakes::FakeStillImage stillImage;
        // Every scanner gets the same matching descriptor, so a case that expects no port fails on
        // the port name or the row's id text, not on the device's ids.
        for (const std::u16string& port : c.scanners) {
            ports.port(port);
            ports.descriptors[port] = ids04b8_0005;
            stillImage.devices.push_back({port, u"Acme", u"Scanner", u"Acme Scanner"});
        }
        DeviceListEntry row;
        row.vid = c.vid;
        row.pid = c.pid;
        // Preset so that the cases without a match prove the field is cleared and not merely left
        // alone.
        row.scannerport = u"stale";
        FormatUSBIds(row);
        EXPECT_EQ(Utf8(row.scannerport), c.port);
        EXPECT_EQ(ports.fake.openHandles(), 0);
    }
}

// Covers three ways to end up without a usable scanner: no still-image library, a library that
// reports an error, and a scanner whose descriptor cannot be read.
TEST(UsbScannerPort, NoScannerWithoutStillImage)
{
    FakePorts ports;
    ports.port(u"\\\\.\\Usbscan0");
    DeviceListEntry row;
    row.vid = u"0x0000";
    row.pid = u"0x0000";
    // The host's service: no still-image library on this host.
    std::list<STIScannerRecord> records;
    ProbeSTIScanner(records);
    EXPECT_TRUE(records.empty());
    FormatUSBIds(row);
    EXPECT_EQ(Utf8(row.scannerport), "");
    {
        fakes::FakeStillImage stillImage;
        stillImage.devices.push_back({u"\\\\.\\Usbscan0", u"", u"", u""});
        // A device is listed as well, so the empty result comes from the error and not from an
        // empty list.
        stillImage.error = Platform::StillImage::ProcNotFound;
        ProbeSTIScanner(records);
        EXPECT_TRUE(records.empty());
        // A scanner whose descriptor cannot be read has ids 0, and "0x0000" rows do not take it
        // unless their ids are that.
        stillImage.error = Platform::StillImage::Success;
        ProbeSTIScanner(records);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().vendorId, 0u);
        EXPECT_EQ(records.front().productId, 0u);
    }
    // Checked after failed and successful probes alike, so each path must give back the apartment
    // it entered.
    EXPECT_EQ(Platform::ComApartmentCount(), 0u) << "the probe leaves its apartment";
}

// The key is searched with case respected, so "VID_" is not found by "vid_" and gives an empty
// text. The digits keep their case, and a text that ends early gives what is left, as "4b" gives
// "0x4b".
TEST(UsbPathIds, FourCharactersAfterTheKey)
{
    const struct {
        std::u16string text, key;
        std::string expected;
    } cases[] = {
        {kPrinterPath, u"vid_", "0x04b8"}, {kPrinterPath, u"pid_", "0x0005"}, {kUpperCasePath, u"vid_", "0x04B8"},
        {u"USB\\VID_04B8", u"vid_", ""},  {u"x#vid_4b", u"vid_", "0x4b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8(FormatPathId(c.text, c.key)), c.expected) << Utf8(c.text);
    }
}

TEST(UsbPortProbe, IdentifierExtendedIdentifierAndStatus)
{
    FakePorts ports;
    ports.port(kPrinterPath);
    // The single byte E9 must come out as the two UTF-8 bytes C3 A9, which shows that the reply is
    // converted and not copied.
    ports.identifiers[kPrinterPath] = "MFG:Acme;MDL:Desk\xE9;";
    // The text ends at the zero byte, so the final 'z' must not show up.
    ports.vendor[{kPrinterPath, 0xE0}] = {'X', 0xE9, ':', '1', 0, 'z'};
    EXPECT_EQ(Utf8(GetUSBPortInfo(kPrinterPath, USBPORT_DEVICE_ID)), "MFG:Acme;MDL:Desk\xC3\xA9;")
        << "code-page text without the length";
    EXPECT_EQ(ports.fake.opens.back().share, 0u) << "opened exclusively";
    EXPECT_EQ(Utf8(GetUSBPortInfo(kPrinterPath, USBPORT_EXT_DEVICE_ID)), "X\xC3\xA9:1");
    EXPECT_EQ(Utf8(GetUSBPortInfo(kPrinterPath, 3)), "");

    // The result and the text are separate: a byte that maps to no text still returns true and
    // leaves the caller's string as it was, and only an empty reply returns false.
    const struct {
        std::vector<std::uint8_t> reply;
        bool result;
        std::string status;
    } statuses[] = {
        {{0x31}, true, "Normal"}, {{0x02}, true, "Warning"}, {{0x14}, true, "Error"},
        {{0x03}, true, "kept"},   {{0x08}, true, "kept"},   {{}, false, "kept"},
    };
    for (const auto& s : statuses) {
        // Here 0x02 is the request code; the 0x02 among the replies is a status byte and
        // unrelated.
        ports.vendor[{kPrinterPath, 0x02}] = s.reply;
        std::u16string status = u"kept";
        EXPECT_EQ(GetUSBPortStatus(kPrinterPath, &status), s.result);
        EXPECT_EQ(Utf8(status), s.status);
    }
    // Set again because the last pass of the loop left an empty reply behind.
    ports.vendor[{kPrinterPath, 0x02}] = {0x31};
    EXPECT_EQ(Utf8(GetUSBPortInfo(kPrinterPath, USBPORT_STATUS)), "Normal");

    // Held open elsewhere: the exclusive open fails and the device counts as off line.
    ports.fake.openErrors[kPrinterPath] = Platform::Usb::AccessDenied;
    // The identifier is still scripted, so the empty text can only come from the failed open.
    EXPECT_EQ(Utf8(GetUSBPortInfo(kPrinterPath, USBPORT_DEVICE_ID)), "");
    // A path the layer did not enumerate opens nothing.
    EXPECT_EQ(Utf8(GetUSBPortInfo(u"/dev/usb/lp0", USBPORT_DEVICE_ID)), "");
    EXPECT_EQ(ports.fake.openHandles(), 0);
}

// The expected values pin this function's own rules, which differ from the address standard: seven
// groups without "::" give 1, while "::1" and "1::2" give 0. Callers see these results, so a
// change to the scan must keep them.
TEST(IPv6AddressText, TheTestsCases)
{
    const struct {
        const char16_t* text;
        int expected;
    } cases[] = {
        {u"fe80::1%12", 1},
        {u"FE80::1", 0}, // an upper-case letter ends the scan before any "::"
        {u"2001:db8::1", 1},
        {u"1::2", 0},
        {u"2001::1::2", 0},
        {u"2001::1!x", 1}, // the scan stops after the one "::"
        {u"::1", 0},
        {u"2001:db8:", 0},
        {u"2001:0db8:0000:0000:0000:0000:0001", 1},
        {u"2001:0db8:0000:0000::0000:0000:0001", 0},
        {u"2001:0db8:0000:00000:0000:0000:0001", 1}, // five characters still form a group
        {u"2001:0db8:0000:000000:000:0000:0001", 0},
        {u"198.18.0.11", 0},
        {u"2:", 0},
        {u"23", 0},
        {nullptr, 0},
        {u"2001:db8:198:18::123456", 1}, // a sixth group character ends the scan after the one "::"
    };
    for (const auto& c : cases) {
        // The table holds a null pointer, so the message must not pass it to Utf8.
        EXPECT_EQ(IsIPv6AddressText(c.text), c.expected) << (c.text ? Utf8(c.text) : "null");
    }
}

// The callback answers whether to go on: true until Cancel(true), false afterwards.
TEST(CancelCallback, GoesOnUntilCancelled)
{
    VFWrapper wrapper;
    // An assertion that stops the test, because the next line dereferences the callback.
    ASSERT_TRUE(wrapper.cancelCallback);
    EXPECT_TRUE((*wrapper.cancelCallback)());
    wrapper.Cancel(true);
    EXPECT_FALSE((*wrapper.cancelCallback)());
}

TEST(WrapperAgentData, TheDataFilesAreWhatTheTablesWrite)
{
    for (const wrapper_test::Agent& a : wrapper_test::Agents()) {
        const std::string written = wrapper_test::SnmprecText(a);
        // Only the variable's presence is tested, so its value does not matter. The file is
        // written before the comparison below reads it.
        if (std::getenv("TALVEX_WRITE_AGENT_DATA") != nullptr) {
            // The temporary stream closes at the end of this statement, so the text is on file
            // before it is read back. Binary mode keeps line ends untranslated, which the exact
            // comparison needs.
            std::ofstream(wrapper_test::DataFilePath(a), std::ios::binary) << written;
        }
        EXPECT_EQ(wrapper_test::DataFile(a), written)
            << a.name << ": run this test with TALVEX_WRITE_AGENT_DATA=1 to write the file from its table";
    }
}

} // namespace
