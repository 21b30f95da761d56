// The printing driver's road to a USB printer over the scripted USB service: the port lookup
// both ways, the identifier, vendor and serial-number requests, the status request through the
// USB layer's control transfer, and the device protocol's reads built on them.
#include <gtest/gtest.h>

#include <cstring>

#include "deviceiolib/USB/DeviceProtocolUSB.h"
#include "deviceiolib/USB/USBControlIO.h"
#include "deviceiolib/USB/USBPrintDevice.h"
#include "tests/DeviceIOUSB/UsbPrinterFake.h"
#include "tests/Startup/LogCapture.h"
#include "tests/USBSDK/UsbTopology.h"

using namespace DeviceIOLib;
using namespace usb_test;
using FakeUsb::Call;
using VeltrixFramework::Common::VString;
namespace Usb = Platform::Usb;

namespace {
// The numeric levels given to hasLine with the expected text, so the log checks below pin the
// level of a message as well as its wording.
constexpr int Info = 20000;
constexpr int Error = 40000;
} // namespace

// --- Port names -------------------------------------------------------------------------------

TEST(USBPortNames, SplitIntoBaseNameAndNumber)
{
    // The split is by position and not by digits: the last three characters are the number and the
    // rest is the base name. "USB1234" therefore gives "USB1" and 234. A tail with no digits, as
    // in "USBABC", reads as 0, while a leading blank or minus sign is accepted, so " 42" gives 42
    // and "-12" gives -12. A name under three characters gives an empty base and -1.
    struct Case {
        const char16_t* port;
        const char* base;
        int number;
    } const cases[] = {
        {u"USB001", "USB", 1},   {u"USB1234", "USB1", 234}, {u"USBABC", "USB", 0}, {u"USB 42", "USB", 42},
        {u"USB-12", "USB", -12}, {u"US", "", -1},           {u"", "", -1},         {u"123", "", 123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(VString(c.port)));
        // Both outputs start with values that no case expects, so a short name must overwrite them
        // too and not just return early.
        VString base(u"old");
        std::int32_t number = 99;
        SplitPortName(VString(c.port), base, number);
        EXPECT_EQ(N(base), c.base);
        EXPECT_EQ(number, c.number);
    }
}

TEST(USBPortNames, ReplaceAllScansFromTheLeft)
{
    // Each backslash is replaced on its own, so the leading pair becomes two "#" and the one after
    // "?" becomes a third.
    EXPECT_EQ(N(ReplaceAll(u"\\\\?\\usb#x", u"\\", u"#")), "##?#usb#x");
    // Scanning from the left takes the first two letters and leaves one over, which gives "ba"; a
    // scan from the right would give "ab".
    EXPECT_EQ(N(ReplaceAll(u"aaa", u"aa", u"b")), "ba");
    // An empty search text must return the input unchanged, because it would otherwise match at
    // each position.
    EXPECT_EQ(N(ReplaceAll(u"abc", u"", u"x")), "abc");
}

TEST(USBPortNames, TheKeyOfAnInterfacePath)
{
    // The path is used twice in the key. The part after its last "#", here the braced class
    // identifier, names the class, and the whole path with its backslashes turned into "#" names
    // the interface below it.
    EXPECT_EQ(N(USBPortKeyPath(u"\\\\?\\usb#vid_1234&pid_5678#SN01#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}")),
              "SYSTEM\\ControlSet001\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\##?#usb#vid_1234&"
              "pid_5678#SN01#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\#\\Device Parameters");
    // Without "#" the whole path serves as the class part.
    EXPECT_EQ(N(USBPortKeyPath(u"plain")), "SYSTEM\\ControlSet001\\Control\\DeviceClasses\\plain\\plain\\#\\Device "
                                           "Parameters");
}

TEST(USBPortNames, AnEnumeratedPathsKeyGivesItsPairAndAnyOtherMinusOne)
{
    Printers printers;
    const std::u16string path = printers.add({7, u"LPT"});
    // This key holds a base name but no number, a state that differs from a path with no key at
    // all.
    const std::u16string noNumber = printers.add({std::nullopt, u"USB"});
    VString base(u"kept");
    EXPECT_EQ(GetUSBPortFromRegistry(VString(path.c_str()), base), 7);
    EXPECT_EQ(N(base), "LPT");
    base = u"kept";
    // No key exists for this path, so nothing is read: the result is -1 and the base name stays as
    // the caller set it.
    EXPECT_EQ(GetUSBPortFromRegistry(VString(u"\\\\?\\usb#vid_1#other#{x}"), base), -1);
    EXPECT_EQ(N(base), "kept");
    // The base name is written although the result is -1. A caller must judge by the returned
    // number and not by whether the text changed.
    EXPECT_EQ(GetUSBPortFromRegistry(VString(noNumber.c_str()), base), -1);
    EXPECT_EQ(N(base), "USB");
    // A base name longer than the 255 bytes read is not taken.
    const std::u16string longName = printers.add({3, std::u16string(130, u'x')});
    // The name of 130 characters takes 260 bytes in UTF-16, more than the 255 that are read. The
    // number is still returned, so a valid number does not prove that the base name was filled in.
    base = u"kept";
    EXPECT_EQ(GetUSBPortFromRegistry(VString(longName.c_str()), base), 3);
    EXPECT_EQ(N(base), "kept");
    // The key must be closed again on each of the four ways through above, including the ones that
    // returned -1.
    EXPECT_EQ(printers.fake.openKeys(), 0);
}

// --- Finding a port's printing interface ------------------------------------------------------

TEST(FindUSBPrintDevicePath, MatchesThePortPairOfEachInterface)
{
    // The pair is compared as a whole port name, the base followed by the number padded to at
    // least three digits, so {1, "USB"} stands for "USB001". The 1234 case shows why the port is
    // not split first: SplitPortName would make it "USB1" and 234, which does not match the stored
    // pair "USB" and 1234.
    struct Case {
        const char* name;
        PrinterSpec spec;
        const char16_t* port;
        bool found;
    } const cases[] = {
        {"letter case ignored", {1, u"USB"}, u"usb001", true},
        {"at least three digits", {1234, u"USB"}, u"USB1234", true},
        {"no base name reads as USB", {3, std::nullopt}, u"USB003", true},
        {"another number", {2, u"USB"}, u"USB001", false},
        {"another base name", {1, u"DOT4_"}, u"USB001", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Printers printers;
        const std::u16string path = printers.add(c.spec);
        // The marker text shows that a failed lookup leaves the caller's path alone.
        VString found(u"untouched");
        const std::int32_t result = FindUSBPrintDevicePath(VString(c.port), found);
        EXPECT_EQ(result, c.found ? 0 : kNoSuchPort);
        EXPECT_EQ(N(found), c.found ? N(path) : "untouched");
        // The device list and the registry keys must be released on a miss as well as on a match.
        EXPECT_EQ(printers.fake.openLists(), 0);
        EXPECT_EQ(printers.fake.openKeys(), 0);
    }
}

TEST(FindUSBPrintDevicePath, SkipsInterfacesWithoutANumberAndReportsEachFailure)
{
    {
        Printers printers;
        // The first interface has the right base name but no number. It cannot match, and it must
        // not end the search before the second one is reached.
        printers.add({std::nullopt, u"USB"});
        const std::u16string second = printers.add({1, u"USB"});
        VString found;
        EXPECT_EQ(FindUSBPrintDevicePath(VString(u"USB001"), found), 0);
        EXPECT_EQ(N(found), N(second));
    }
    {
        Printers printers;
        VString found;
        EXPECT_EQ(FindUSBPrintDevicePath(VString(u"USB001"), found), kNoSuchPort);
        // Open does the port lookup itself, so an unknown port shows up here as a plain false,
        // without the reason code that FindUSBPrintDevicePath returns.
        USBPrintDevice device(VString(u"USB001"));
        EXPECT_FALSE(device.Open());
    }
    {
        Printers printers;
        printers.add();
        // Failing to get the list at all has its own code, which keeps it apart from a list that
        // was read and held no match.
        printers.fake.fail("OpenDeviceList", Usb::AccessDenied, 1);
        VString found;
        EXPECT_EQ(FindUSBPrintDevicePath(VString(u"USB001"), found), kNoInterfaceList);
    }
    {
        // An interface whose key does not open is passed over.
        Printers printers;
        const std::u16string first = printers.add();
        // Both interfaces carry the same pair, so the first would be the answer if its key opened.
        // Getting the second one proves that the search went on past the error.
        printers.fake.node(0).keyError = Usb::FileNotFound;
        const std::u16string second = printers.add();
        VString found;
        EXPECT_EQ(FindUSBPrintDevicePath(VString(u"USB001"), found), 0);
        EXPECT_EQ(N(found), N(second));
    }
    {
        Printers printers;
        printers.add();
        // An interface path that cannot be read is reported with its own code, unlike a key that
        // does not open, which is passed over. The list must still be closed on this way out.
        printers.fake.node(0).pathError = Usb::GenFailure;
        VString found;
        EXPECT_EQ(FindUSBPrintDevicePath(VString(u"USB001"), found), kNoInterfaceDetail);
        EXPECT_EQ(printers.fake.openLists(), 0);
    }
}

// --- The identifier ---------------------------------------------------------------------------

TEST(USBPrintDevice, TheIdentifierKeepsItsLengthBytes)
{
    // The two length bytes in front of the identifier count themselves and stay in the text, high
    // byte first. A length byte of 0 appears as "*", since a zero would end the text there. With
    // 72 characters the length is 74, or 0x00 0x4A, which reads "*J"; with 254 it is 256, or 0x01
    // 0x00, which reads "\x01*".
    struct Case {
        const char* name;
        std::vector<FakeUsb::Reply> replies; // of the three identifier controls in turn
        std::optional<std::uint32_t> size;   // the size query's answer; none: the query fails
        std::string identifier;
        std::uint32_t askedLength;
    };
    // These fields are 23 characters long, so with the two length bytes the length is 25, the 0x19
    // in the expected texts.
    const std::string fields = "MFG:Acme;MDL:Model 100;";
    const std::string text256(254, 'a');
    const std::string text512(510, 'b');
    // A control that succeeds with no bytes counts as no answer, just like one that fails, and the
    // next control is tried. The buffer length comes from the size query: 4096 is used when the
    // query fails, and an answer of 0xFFFFFFFF is cut to 0xFFFF, the most that 16 bits can hold.
    const Case cases[] = {
        {"00 4A", {Printers::Ok(Identifier(std::string(72, 'x')))}, 4096, "*J" + std::string(72, 'x'), 4096},
        {"a length of 256", {Printers::Ok(Identifier(text256))}, 4096, "\x01*" + text256, 4096},
        {"a length of 512", {Printers::Ok(Identifier(text512))}, 4096, "\x02*" + text512, 4096},
        {"the second control", {Printers::Fails(), Printers::Ok(Identifier(fields))}, 64,
         "*\x19" + fields, 64},
        {"an empty first reply", {Printers::Ok({}), Printers::Fails(), Printers::Ok(Identifier(fields))}, 64,
         "*\x19" + fields, 64},
        {"the size query fails", {Printers::Ok(Identifier(fields))}, std::nullopt, "*\x19" + fields, 4096},
        {"a huge size is capped", {Printers::Ok(Identifier(fields))}, 0xFFFFFFFFu, "*\x19" + fields, 0xFFFF},
        {"no control answers", {Printers::Fails()}, 4096, "", 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Printers printers;
        const std::u16string path = printers.add();
        // The replies are queued in order, so the first belongs to the first control tried, the
        // second to the next one, and so on.
        for (const FakeUsb::Reply& r : c.replies) {
            printers.reply(path, Call::GetDeviceId, r);
        }
        if (c.size) {
            FakeUsb::Reply size;
            size.sizeAnswer = *c.size;
            printers.reply(path, Call::QueryDeviceIdSize, size);
        }
        USBPrintDevice device(VString(u"USB001"));
        ASSERT_TRUE(device.Open());
        EXPECT_EQ(N(device.devicePath()), N(path));
        // The old text must go even when no control answers; the last case expects an empty
        // identifier and not "old".
        VString identifier(u"old");
        device.GetDeviceID(identifier);
        VString expected;
        expected.assignFromMultiByte(c.identifier.c_str());
        EXPECT_EQ(N(identifier), N(expected));
        const auto asked = printers.requestsOf(Call::GetDeviceId);
        ASSERT_FALSE(asked.empty());
        // Only the first request is checked, because the number of requests depends on how many
        // controls had to be tried.
        EXPECT_EQ(asked[0].length, c.askedLength);
        EXPECT_EQ(asked[0].control, Usb::IdControl::ParallelQueryDeviceId);
    }
}

TEST(USBPrintDevice, OpensForReadingAndWritingSharedAndClosesItsHandle)
{
    Printers printers;
    const std::u16string path = printers.add();
    {
        USBPrintDevice device(VString(u"USB001"));
        ASSERT_TRUE(device.Open());
        // A single open means that the port lookup reads the registry and the device list without
        // opening the printer itself.
        ASSERT_EQ(printers.fake.opens.size(), 1u);
        EXPECT_EQ(printers.fake.opens[0].access, Usb::AccessRead | Usb::AccessWrite);
        // Sharing for both reading and writing lets other handles to the same printer stay open
        // beside this one.
        EXPECT_EQ(printers.fake.opens[0].share, Usb::ShareRead | Usb::ShareWrite);
        EXPECT_EQ(printers.fake.opens[0].flags, 0u);
    }
    // Nothing closes the device explicitly: leaving the scope above destroys it, and its
    // destructor has to release the handle.
    EXPECT_EQ(printers.fake.openHandles(), 0);
    // The lookup still finds the path here, so the false below comes from the open being refused
    // and not from an unknown port.
    printers.fake.openErrors[path] = Usb::AccessDenied;
    USBPrintDevice refused(VString(u"USB001"));
    EXPECT_FALSE(refused.Open());
}

// --- Vendor requests and the serial number ----------------------------------------------------

TEST(USBPrintDevice, VendorRequestsCarryValueAndIndexBigEndian)
{
    Printers printers;
    const std::u16string path = printers.add();
    printers.reply(path, Call::VendorGetCommand, Printers::Ok({1, 2, 3}));
    printers.reply(path, Call::GetDeviceId, Printers::Ok({9, 8}));
    USBPrintDevice device(VString(u"USB001"));
    ASSERT_TRUE(device.Open());

    // The vector starts with one byte to show that a reply replaces the contents. The second
    // request checks this again, going from three bytes down to two.
    std::vector<std::uint8_t> reply{7};
    std::uint16_t transferred = 0;
    // Type 0xC1 goes out as the vendor control with a block of five bytes: the request, then value
    // and index with the high byte first. Value 0x0102 and index 0x0304 use four different bytes,
    // so a swap of any two would show.
    ASSERT_TRUE(device.VendorRequest(0xC1, 0x0D, 0x0102, 0x0304, reply, 16, transferred));
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(transferred, 3);
    ASSERT_TRUE(device.VendorRequest(0xA1, 0, 0, 0, reply, 16, transferred));
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{9, 8}));
    const auto vendor = printers.requestsOf(Call::VendorGetCommand);
    ASSERT_EQ(vendor.size(), 1u);
    EXPECT_EQ(vendor[0].input, (std::vector<std::uint8_t>{0x0D, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(vendor[0].length, 16u);
    // Type 0xA1 takes a different control from the one GetDeviceID tries first, although the fake
    // records both under the same call.
    EXPECT_EQ(printers.requestsOf(Call::GetDeviceId)[0].control, Usb::IdControl::UsbPrintGet1284Id);

    // Any other request type sends nothing and leaves the outputs.
    const std::size_t before = printers.fake.requests.size();
    // The marker 77 differs from the count of 2 left by the last request, so a write of any fresh
    // count would be noticed.
    transferred = 77;
    EXPECT_FALSE(device.VendorRequest(0x40, 1, 0, 0, reply, 16, transferred));
    EXPECT_EQ(printers.fake.requests.size(), before);
    EXPECT_EQ(transferred, 77);
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{9, 8}));

    // A failing control leaves them too.
    printers.replies[path][Call::VendorGetCommand] = {Printers::Fails()};
    EXPECT_FALSE(device.VendorRequest(0xC1, 1, 0, 0, reply, 16, transferred));
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{9, 8}));

    // Open was not called on this object. Its requests must fail cleanly and its serial number
    // must be empty.
    USBPrintDevice closed(VString(u"USB001"));
    EXPECT_FALSE(closed.VendorRequest(0xC1, 1, 0, 0, reply, 16, transferred));
    EXPECT_TRUE(closed.GetSerialNumber().isEmpty());
}

TEST(USBPrintDevice, TheSerialNumberEndsAtItsFirstZero)
{
    Printers printers;
    const std::u16string path = printers.add();
    // The bytes after the zero stand for leftovers in the buffer and must not reach the text.
    printers.reply(path, Call::VendorGetCommand, Printers::Ok({'A', 'B', 'C', 0, 'D', 'E'}));
    USBPrintDevice device(VString(u"USB001"));
    ASSERT_TRUE(device.Open());
    EXPECT_EQ(N(device.GetSerialNumber()), "ABC");
    const auto asked = printers.requestsOf(Call::VendorGetCommand);
    // The serial number is vendor request 0x49 with value 1 and index 0; the value's high byte
    // comes first, which gives 0x00 0x01.
    EXPECT_EQ(asked[0].input, (std::vector<std::uint8_t>{0x49, 0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(asked[0].length, 255u);
    // A failed request gives an empty text, so the caller cannot tell it from a printer that
    // answers with an empty serial number.
    printers.replies[path][Call::VendorGetCommand] = {Printers::Fails()};
    EXPECT_TRUE(device.GetSerialNumber().isEmpty());
}

// --- The status request through the USB layer -------------------------------------------------

namespace {

// Printers on a hub that the device finder walks, each with its port pair in the device-class
// key of its path.
struct Bus {
    UsbTest::Topology topology;
    FakeUsb::Hub* hub = nullptr;
    Bus() { hub = &topology.controller(u"usb1"); }
    // Adds a device to the hub and returns its path. The number serves both as the port on the hub
    // and as the stored port number.
    std::u16string add(std::uint32_t number, const std::u16string& base = u"USB")
    {
        UsbTest::DeviceSpec spec;
        spec.portNumber = number;
        const std::u16string path = topology.device(*hub, spec);
        // The pair is stored under the key that USBPortKeyPath builds from the device's path, so
        // the lookup succeeds only if it forms the same key.
        topology.fake.deviceClassKeys[USBPortKeyPath(path)] = {{u"Port Number", FakeUsb::Dword(number)},
                                                               {u"Base Name", FakeUsb::Text(base)}};
        return path;
    }
};

} // namespace

TEST(USBControlIO, KeepsTheDeviceWhosePairMatches)
{
    // The search does not stop at the first match: with two devices of the same pair, the later
    // one is kept. The base name is compared with its case, so "usb001" finds nothing here,
    // although FindUSBPrintDevicePath accepts it. "US" splits into an empty base and -1, which no
    // stored pair equals.
    struct Case {
        const char* name;
        const char16_t* port;
        std::vector<std::pair<std::uint32_t, std::u16string>> pairs;
        int kept; // index of the kept device, -1: none
    };
    const Case cases[] = {
        {"the first of two", u"USB001", {{1, u"USB"}, {2, u"USB"}}, 0},
        {"the last of two matches", u"USB001", {{1, u"USB"}, {1, u"USB"}}, 1},
        {"the base name compares with case", u"usb001", {{1, u"USB"}}, -1},
        {"a short name matches nothing", u"US", {{1, u"USB"}}, -1},
        {"no device", u"USB001", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bus bus;
        std::vector<std::u16string> paths;
        for (const auto& [number, base] : c.pairs) {
            paths.push_back(bus.add(number, base));
        }
        StartupTest::LogCapture log("DeviceIOLib");
        USBControlIO control(VString(c.port), 3000);
        EXPECT_EQ(control.Initialize(), c.kept >= 0);
        if (c.kept >= 0) {
            EXPECT_EQ(N(control.record().getDevicePath()), N(paths[static_cast<std::size_t>(c.kept)]));
            EXPECT_TRUE(log.hasLine(Info, "Matched USB Port Base Name : USB , Number : 1"));
        }
        // This line is expected in each case, also with no device on the bus, because it tells how
        // the walk over the devices went and not whether one matched.
        EXPECT_TRUE(log.hasLine(Info, "Find all devices result: SUCCESS"));
    }
}

TEST(USBControlIO, TheStatusRequestAndItsShortReply)
{
    Bus bus;
    const std::u16string path = bus.add(1);
    std::vector<std::uint8_t> status{1, 2, 3, 4};
    // The handler holds references to locals of this test, so it may only be called while they
    // live.
    bus.topology.fake.onTransfer = [&](const FakeUsb::Request& r) {
        FakeUsb::Reply reply;
        if (r.call != Call::VendorGetCommand) {
            reply.result = Usb::InvalidFunction;
        }
        reply.bytes = status;
        return reply;
    };
    USBControlIO control(VString(u"USB001"), 4321);
    ASSERT_TRUE(control.Initialize());
    // Drops whatever Initialize sent, so that the count below covers the status request alone.
    bus.topology.fake.requests.clear();
    // Nine bytes go in to show two things: the request asks for 8 whatever the size of the
    // caller's vector, and the vector shrinks to the 4 bytes that arrive.
    std::vector<std::uint8_t> reply{9, 9, 9, 9, 9, 9, 9, 9, 9};
    std::uint16_t transferred = 0;
    ASSERT_TRUE(control.SendControlRequest(reply, transferred));
    EXPECT_EQ(transferred, 4);
    EXPECT_EQ(reply, status);
    ASSERT_EQ(bus.topology.fake.requests.size(), 1u);
    // The status is vendor request 2 with value and index 0.
    EXPECT_EQ(bus.topology.fake.requests[0].input, (std::vector<std::uint8_t>{2, 0, 0, 0, 0}));
    EXPECT_EQ(bus.topology.fake.requests[0].length, 8u);
    // The control object is still alive here, so a handle count of 0 means that each request opens
    // the device and closes it again.
    EXPECT_EQ(bus.topology.fake.openHandles(), 0);

    // A failing transfer leaves both outputs.
    bus.topology.fake.onTransfer = [](const FakeUsb::Request&) { return Printers::Fails(Usb::Crc); };
    // The capture begins only now, so the line found below belongs to the failing request.
    StartupTest::LogCapture log("DeviceIOLib");
    transferred = 55;
    EXPECT_FALSE(control.SendControlRequest(reply, transferred));
    EXPECT_EQ(transferred, 55);
    EXPECT_EQ(reply, status);
    // The transfer failed with a CRC error, yet the layer reports it as PIPE; the log does not
    // carry the original code.
    EXPECT_TRUE(log.hasLine(Info, "Error getting ext device id : PIPE"));
    EXPECT_EQ(bus.topology.fake.openHandles(), 0);
}

// --- The device protocol's driver reads -------------------------------------------------------

TEST(DeviceProtocolUSB, TheTimeOutIsAtLeast3000)
{
    // The time-out is the larger of the given value and 3000, which also covers 0 and negative
    // values: -5 becomes 3000, while 3001 stays.
    const std::pair<int, int> cases[] = {{0, 3000}, {2999, 3000}, {-5, 3000}, {3001, 3001}};
    for (const auto& [given, kept] : cases) {
        EXPECT_EQ(DeviceProtocolUSB(VString(u"USB001"), given).timeout(), kept);
    }
}

TEST(DeviceProtocolUSB, TheItemsAUsbDeviceDoesNotHaveLeaveTheirOutputs)
{
    Printers printers;
    DeviceProtocolUSB usb(VString(u"USB001"), 3000);
    VString text(u"kept");
    // These three calls report success without writing anything, so a caller must give the text a
    // sensible value beforehand.
    EXPECT_EQ(usb.GetUpTime(text), DEVICEPROTOCOL_SUCCESS);
    EXPECT_EQ(usb.GetMACAddress(text), DEVICEPROTOCOL_SUCCESS);
    EXPECT_EQ(usb.GetDeviceLocation(text), DEVICEPROTOCOL_SUCCESS);
    EXPECT_EQ(N(text), "kept");
    // Neither the constructor nor the three reads may touch the USB service.
    EXPECT_TRUE(printers.fake.calls.empty());
}

TEST(DeviceProtocolUSB, TextItemsByRequest)
{
    using Op = DEVICEPROTOCOL_RESULT (DeviceProtocolUSB::*)(VString&);
    // One row for each read and outcome. The failures differ in what happens to the text: "kept"
    // means it was not written, and "" means it was cleared.
    struct Case {
        const char* name;
        Op op;
        std::optional<FakeUsb::Reply> vendor; // none: the printer is absent
        DEVICEPROTOCOL_RESULT result;
        const char* text;
        std::vector<std::uint8_t> block;
        std::uint32_t length;
        std::string line;
    };
    // The extended identifier and the boot count time out when the request fails, and give invalid
    // data when the text is empty. The serial number returns FAILED both times, because its read
    // gives an empty text in either case. It clears the caller's text once the printer is open,
    // but leaves it alone when there is no printer.
    const Case cases[] = {
        {"ext id", &DeviceProtocolUSB::GetExtDeviceID, Printers::Ok(Bytes(std::string("EXT:1;\0x", 8))),
         DEVICEPROTOCOL_SUCCESS, "EXT:1;", {0xE0, 0x01, 0x00, 0x00, 0x00}, 255,
         "Get EXT Device ID success. EXT Device ID = EXT:1;"},
        {"ext id starting with 0", &DeviceProtocolUSB::GetExtDeviceID, Printers::Ok({0, 'A'}),
         DEVICEPROTOCOL_INVALID_DATA, "", {0xE0, 0x01, 0x00, 0x00, 0x00}, 255,
         "Get EXT Device ID success. EXT Device ID is empty.Wait for System Initialize"},
        {"ext id fails", &DeviceProtocolUSB::GetExtDeviceID, Printers::Fails(), DEVICEPROTOCOL_TIMEOUT, "kept",
         {0xE0, 0x01, 0x00, 0x00, 0x00}, 255, "Request timed out.Device is offline or Cable unplugged"},
        {"ext id without printer", &DeviceProtocolUSB::GetExtDeviceID, std::nullopt, DEVICEPROTOCOL_TIMEOUT, "kept",
         {}, 0, "Request timed out.Device is offline or Cable unplugged"},
        {"boot count", &DeviceProtocolUSB::GetBootCount, Printers::Ok(Bytes("42")), DEVICEPROTOCOL_SUCCESS, "42",
         {0xAC, 0, 0, 0, 0}, 64, "Get Boot Count success. BootCount = 42"},
        {"boot count empty", &DeviceProtocolUSB::GetBootCount, Printers::Ok({}), DEVICEPROTOCOL_INVALID_DATA, "",
         {0xAC, 0, 0, 0, 0}, 64, "Get Boot Count success. BootCount is empty.Wait for System Initialize"},
        {"serial", &DeviceProtocolUSB::GetSerialNumber, Printers::Ok({'A', 'B', 'C', 0, 'Z'}),
         DEVICEPROTOCOL_SUCCESS, "ABC", {0x49, 0, 1, 0, 0}, 255, "Get SerialNumber success. SerialNumber = ABC"},
        {"serial empty", &DeviceProtocolUSB::GetSerialNumber, Printers::Ok({0}), DEVICEPROTOCOL_FAILED, "",
         {0x49, 0, 1, 0, 0}, 255, "Request timed out.Device is offline or Cable unplugged"},
        {"serial fails", &DeviceProtocolUSB::GetSerialNumber, Printers::Fails(), DEVICEPROTOCOL_FAILED, "",
         {0x49, 0, 1, 0, 0}, 255, "Request timed out.Device is offline or Cable unplugged"},
        {"serial without printer", &DeviceProtocolUSB::GetSerialNumber, std::nullopt, DEVICEPROTOCOL_FAILED, "kept",
         {}, 0, "Request timed out.Device is offline or Cable unplugged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Printers printers;
        // Without a vendor reply no printer is added at all, so opening the port fails before any
        // request is made.
        if (c.vendor) {
            printers.reply(printers.add(), Call::VendorGetCommand, *c.vendor);
        }
        StartupTest::LogCapture log("DeviceIOLib");
        DeviceProtocolUSB usb(VString(u"USB001"), 3000);
        VString text(u"kept");
        // The read is called through the member pointer of the row, which lets the three reads
        // share one set of checks.
        EXPECT_EQ((usb.*c.op)(text), c.result);
        EXPECT_EQ(N(text), c.text);
        EXPECT_TRUE(log.hasText(c.line)) << c.line;
        const auto asked = printers.requestsOf(Call::VendorGetCommand);
        // An empty block marks the rows without a printer, where there is no request to compare.
        if (!c.block.empty()) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].input, c.block);
            EXPECT_EQ(asked[0].length, c.length);
        }
        EXPECT_EQ(printers.fake.openHandles(), 0);
    }
}

TEST(DeviceProtocolUSB, TheDeviceIdKeepsItsPrefixAndAnAbsentPrinterFails)
{
    {
        Printers printers;
        // Here too, 72 characters and two length bytes make 74, or 0x00 0x4A, which reads "*J".
        printers.reply(printers.add(), Call::GetDeviceId, Printers::Ok(Identifier(std::string(72, 'x'))));
        DeviceProtocolUSB usb(VString(u"USB001"), 3000);
        VString id;
        EXPECT_EQ(usb.GetDeviceID(id), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(N(id), "*J" + std::string(72, 'x'));
        // No identifier: success with empty text.
        printers.replies.clear();
        EXPECT_EQ(usb.GetDeviceID(id), DEVICEPROTOCOL_SUCCESS);
        EXPECT_TRUE(id.isEmpty());
    }
    // With no printer added the open fails. That is an error, and the caller's text stays.
    Printers none;
    StartupTest::LogCapture log("DeviceIOLib");
    DeviceProtocolUSB usb(VString(u"USB001"), 3000);
    VString id(u"kept");
    EXPECT_EQ(usb.GetDeviceID(id), DEVICEPROTOCOL_FAILED);
    EXPECT_EQ(N(id), "kept");
    EXPECT_TRUE(log.hasLine(Error, "Request timed out.Device is offline or Cable unplugged"));
}

namespace {

// A chunked document's requests: the header, then chunk n answering the bytes of chunks[n-1]
// (a reply of none fails).
struct Document {
    Printers printers;
    // This initializer uses printers, so it has to be declared after it: members are initialized
    // in the order of their declaration.
    std::u16string path = printers.add();
    std::optional<std::vector<std::uint8_t>> header;
    std::vector<std::optional<std::vector<std::uint8_t>>> chunks;
    Document()
    {
        // The handler keeps this object's address, so a Document must not be copied or moved. It
        // reads header and chunks when a request arrives, which lets a test fill them in after
        // construction.
        printers.fake.onTransfer = [this](const FakeUsb::Request& r) {
            if (r.call != Call::VendorGetCommand) {
                return Printers::Fails(Usb::InvalidFunction);
            }
            // The chunk number is taken from the value, high byte first: 0x01 0x02 is chunk 258.
            // Number 0 is the header.
            const unsigned n = (r.input[1] << 8) | r.input[2];
            if (n == 0) {
                return header ? Printers::Ok(*header) : Printers::Fails();
            }
            // A chunk past the end of the list fails in the same way as one scripted to fail.
            if (n > chunks.size() || !chunks[n - 1]) {
                return Printers::Fails();
            }
            return Printers::Ok(*chunks[n - 1]);
        };
    }
    // The length stands in bytes 2 to 5, high byte first. The 0xEE around it turns a read at a
    // wrong offset into an absurd length. A length of 300 gives EE EE 00 00 01 2C EE EE.
    static std::vector<std::uint8_t> Header(std::uint32_t length)
    {
        return {0xEE, 0xEE, static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0xEE, 0xEE};
    }
    std::vector<std::vector<std::uint8_t>> blocks() const
    {
        std::vector<std::vector<std::uint8_t>> found;
        for (const FakeUsb::Request& r : printers.requestsOf(Call::VendorGetCommand)) {
            found.push_back(r.input);
        }
        return found;
    }
};

} // namespace

TEST(DeviceProtocolUSB, ChunkedDocuments)
{
    const std::vector<std::uint8_t> a(255, 'a'), b(255, 'b'), c(255, 'c');
    // After the header, L / 255 + 1 chunks are requested and the text is cut at L. For 300 that is
    // 2 chunks, 510 bytes cut to 255 + 45; for 0 it is still one chunk, whose bytes are all
    // dropped; for 510 it is a third chunk that adds nothing.
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> header;
        std::vector<std::optional<std::vector<std::uint8_t>>> chunks;
        DEVICEPROTOCOL_RESULT result;
        std::string document; // "kept": untouched
        std::size_t requests; // the header's included
    };
    // In the row of length 600 the total stays at 1 + 3 requests although a chunk fails; the text
    // ends before the gap, and success is still returned. The 6-byte header does hold the length
    // 300 in bytes 2 to 5, but is refused as too short. Lengths over 1 MiB are refused before any
    // chunk is requested.
    const Case cases[] = {
        {"L = 300", Document::Header(300), {a, b}, DEVICEPROTOCOL_SUCCESS, std::string(255, 'a') + std::string(45, 'b'),
         3},
        {"L = 0", Document::Header(0), {a}, DEVICEPROTOCOL_SUCCESS, "", 2},
        {"L = 510 asks one more", Document::Header(510), {a, b, c}, DEVICEPROTOCOL_SUCCESS,
         std::string(255, 'a') + std::string(255, 'b'), 4},
        {"a failing chunk ends the text", Document::Header(600), {a, std::nullopt, c}, DEVICEPROTOCOL_SUCCESS,
         std::string(255, 'a'), 4},
        {"a 6-byte header", std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0x2C}, {a}, DEVICEPROTOCOL_FAILED, "kept", 1},
        {"the header fails", std::nullopt, {a}, DEVICEPROTOCOL_TIMEOUT, "kept", 1},
        {"L of 2^31", Document::Header(0x80000000u), {a}, DEVICEPROTOCOL_INVALID_DATA, "kept", 1},
        {"L of 1 MiB + 1", Document::Header(1024 * 1024 + 1), {a}, DEVICEPROTOCOL_INVALID_DATA, "kept", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Document doc;
        doc.header = k.header;
        doc.chunks = k.chunks;
        DeviceProtocolUSB usb(VString(u"USB001"), 3000);
        VString text(u"kept");
        EXPECT_EQ(usb.GetSMXML(text), k.result);
        EXPECT_EQ(N(text), k.document);
        const auto blocks = doc.blocks();
        EXPECT_EQ(blocks.size(), k.requests);
        EXPECT_EQ(blocks[0], (std::vector<std::uint8_t>{0x0D, 0, 0, 0, 0}));
        if (k.requests >= 2) {
            // The chunk number goes out twice, as the value and as the index.
            EXPECT_EQ(blocks[1], (std::vector<std::uint8_t>{0x0D, 0, 1, 0, 1}));
        }
        EXPECT_EQ(doc.printers.fake.openHandles(), 0);
    }
}

TEST(DeviceProtocolUSB, ChunkNumbersGoOutAsValueAndIndexAndTheScanDocumentHasItsRequest)
{
    Document doc;
    // The length is 65789, and 65789 / 255 + 1 gives 258 chunks. One byte less than the full
    // product avoids the extra request that an exact multiple causes, and makes the last chunk
    // lose its final byte.
    doc.header = Document::Header(258 * 255 - 1);
    doc.chunks.assign(258, std::vector<std::uint8_t>(255, 'x'));
    DeviceProtocolUSB usb(VString(u"USB001"), 3000);
    VString text;
    EXPECT_EQ(usb.GetSCANXML(text), DEVICEPROTOCOL_SUCCESS);
    EXPECT_EQ(text.length(), 258u * 255 - 1);
    const auto blocks = doc.blocks();
    ASSERT_EQ(blocks.size(), 259u);
    EXPECT_EQ(blocks[0], (std::vector<std::uint8_t>{0x1D, 0, 0, 0, 0}));
    // Number 258 is 0x0102, the kind of number needed here: it does not fit in one byte, and its
    // two bytes differ, so a lost or swapped byte would show.
    EXPECT_EQ(blocks[258], (std::vector<std::uint8_t>{0x1D, 0x01, 0x02, 0x01, 0x02}));
}

TEST(DeviceProtocolUSB, TheStatusCode)
{
    // Only a full 8-byte reply is a success. A short one counts as a time-out, and its bytes must
    // not reach the caller's array.
    struct Case {
        const char* name;
        bool device;
        std::optional<std::vector<std::uint8_t>> reply;
        DEVICEPROTOCOL_RESULT result;
    } const cases[] = {
        {"8 bytes", true, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}, DEVICEPROTOCOL_SUCCESS},
        {"4 bytes", true, std::vector<std::uint8_t>{1, 2, 3, 4}, DEVICEPROTOCOL_TIMEOUT},
        {"failing", true, std::nullopt, DEVICEPROTOCOL_TIMEOUT},
        {"no device", false, std::nullopt, DEVICEPROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bus bus;
        if (c.device) {
            bus.add(1);
        }
        bus.topology.fake.onTransfer = [&](const FakeUsb::Request& r) {
            if (r.call != Call::VendorGetCommand || !c.reply) {
                return Printers::Fails(Usb::Crc);
            }
            return Printers::Ok(*c.reply);
        };
        StartupTest::LogCapture log("DeviceIOLib");
        DeviceProtocolUSB usb(VString(u"USB001"), 3000);
        // The array is filled with 9, a value no reply contains, so even a partial copy of the
        // 4-byte reply would be seen.
        std::uint8_t status[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        EXPECT_EQ(usb.GetDeviceStatusCode(status), c.result);
        const std::vector<std::uint8_t> got(status, status + 8);
        // The reply is read only when the result is a success, so the rows without one never
        // dereference the empty optional. The other vector is eight bytes of 9.
        EXPECT_EQ(got, c.result == DEVICEPROTOCOL_SUCCESS ? *c.reply : std::vector<std::uint8_t>(8, 9));
        // The error line is written only when a device was found and its request failed. With no
        // device the result is the same time-out, but this line must be absent.
        EXPECT_EQ(log.hasLine(Error, "Request timed out.Device is offline or Cable unplugged"),
                  c.device && c.result != DEVICEPROTOCOL_SUCCESS);
    }
}

TEST(DeviceProtocolUSB, ControlDataTheCallerDescribes)
{
    // The length is passed in as the size to ask for and comes back as the number of bytes
    // received. A small size is raised, so 10 asks for 1024, while 64 and 100 are used as given.
    // The identifier control returns its bytes raw, with the length bytes 0 and 4 in front and no
    // "*" for the zero.
    struct Case {
        const char* name;
        USBCONTROL_INFO request;
        std::uint32_t length;
        std::optional<std::vector<std::uint8_t>> reply;
        DEVICEPROTOCOL_RESULT result;
        std::uint32_t asked; // 0: nothing sent
        Call call;
    } const cases[] = {
        {"vendor", {0xC1, 0x1E5, 0x0102, 0x0304}, 100, std::vector<std::uint8_t>{1, 2, 3}, DEVICEPROTOCOL_SUCCESS,
         100, Call::VendorGetCommand},
        {"a length of 10 asks 1024", {0xC1, 5, 0, 0}, 10, std::vector<std::uint8_t>{1}, DEVICEPROTOCOL_SUCCESS, 1024,
         Call::VendorGetCommand},
        {"the identifier control", {0xA1, 0, 0, 0}, 64, std::vector<std::uint8_t>{0, 4, 'a', 'b'},
         DEVICEPROTOCOL_SUCCESS, 64, Call::GetDeviceId},
        {"type 0x21 sends nothing", {0x21, 5, 0, 0}, 64, std::vector<std::uint8_t>{1}, DEVICEPROTOCOL_TIMEOUT, 0,
         Call::VendorGetCommand},
        {"no bytes", {0xC1, 5, 0, 0}, 64, std::vector<std::uint8_t>{}, DEVICEPROTOCOL_INVALID_DATA, 64,
         Call::VendorGetCommand},
        {"failing", {0xC1, 5, 0, 0}, 64, std::nullopt, DEVICEPROTOCOL_TIMEOUT, 64, Call::VendorGetCommand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Printers printers;
        const std::u16string path = printers.add();
        // A reply is also queued for type 0x21, so an empty request list there is due to the type
        // and not to a printer that stays silent.
        printers.reply(path, c.call, c.reply ? Printers::Ok(*c.reply) : Printers::Fails());
        StartupTest::LogCapture log("DeviceIOLib");
        DeviceProtocolUSB usb(VString(u"USB001"), 3000);
        std::uint8_t* data = nullptr;
        std::uint32_t length = c.length;
        EXPECT_EQ(usb.GetUSBControlData(c.request, &data, &length), c.result);
        if (c.result == DEVICEPROTOCOL_SUCCESS) {
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(std::vector<std::uint8_t>(data, data + length), *c.reply);
            EXPECT_TRUE(log.hasLine(Info, "Get GetUSBControlData Success."));
        } else {
            // On failure the pointer and the length both stay as the caller set them; the length
            // is not reset to 0.
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(length, c.length);
        }
        // The buffer is allocated for the caller, who has to free it with delete[]. After a
        // failure the pointer is still null, for which delete[] does nothing.
        delete[] data;
        const auto asked = printers.requestsOf(c.call);
        if (c.asked == 0) {
            EXPECT_TRUE(printers.fake.requests.empty());
            EXPECT_TRUE(log.hasLine(Error, "Request timed out.Device is offline or Cable unplugged"));
        } else {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].length, c.asked);
            if (c.call == Call::VendorGetCommand) {
                // Only the low byte of the request number is sent: 0x1E5 goes out as 0xE5.
                EXPECT_EQ(asked[0].input[0], static_cast<std::uint8_t>(c.request.request));
            }
        }
        // A reply with no bytes is invalid data and not a time-out, and its message is logged at
        // the Info level.
        if (c.result == DEVICEPROTOCOL_INVALID_DATA) {
            EXPECT_TRUE(log.hasLine(Info, "Get GetUSBControlData Fail."));
        }
    }
}
