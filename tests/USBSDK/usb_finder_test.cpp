// The device finder and the USB discovery over a scripted topology.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Win/USBSDK/VUSBDeviceFinder.h"
#include "Win/USBSDK/VUSBDiscovery.h"
#include "tests/Startup/LogCapture.h"
#include "tests/USBSDK/UsbTestSupport.h"
#include "tests/USBSDK/UsbTopology.h"

namespace {

using namespace VeltrixFramework;
using Common::VString;
using Common::USB::VUSBDeviceInfo;
using DiscoverySDK::VUSBDiscovery;
using StartupTest::LogCapture;
using UsbTest::DeviceSpec;
using UsbTest::Topology;
using USBSDK::VUSBDeviceFinder;
using USBSDK::VUSBDeviceRecord;
using USBSDK::VUSBResult;
namespace Usb = Platform::Usb;

// The level at which the finder and the discovery are expected to log a failure they carry on
// from.
constexpr int Warn = 30000;

std::string N(const VString& text) { return UsbTest::Narrow(text.data()); }
std::string N(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Keeps the order of the records, so comparing the result also checks the order in which devices
// were found.
std::vector<std::string> Paths(const std::vector<VUSBDeviceRecord>& records)
{
    std::vector<std::string> paths;
    for (const VUSBDeviceRecord& record : records) {
        paths.push_back(N(record.getDevicePath()));
    }
    return paths;
}

// Two controllers: a printer and a second model on the first, a printer of the first model with
// a lower-case serial number on the second.
struct TwoControllers {
    TwoControllers()
    {
        FakeUsb::Hub& first = topology.controller(u"usb1");
        // Fields not set here keep the defaults of the specification, which the tests see as
        // vendor 0x04B8, product 0x0005, "Printer 5" and "Acme".
        DeviceSpec a;
        a.serialNumber = u"ABC";
        // The EXT entry in the command list is what makes the finder ask this device for its
        // extended identifier.
        a.identifier = u"MFG:Acme;CMD:PCL,EXT;";
        pathA = topology.device(first, a);
        // The extended identifier is stored under the device path, which is known only once the
        // device is plugged in.
        topology.extendedIds[pathA] = "EXT:1;";
        DeviceSpec b;
        b.productId = 0x0006;
        b.product = u"Printer 6";
        b.manufacturer = u"Other";
        b.serialNumber = u"XYZ";
        pathB = topology.device(first, b);
        DeviceSpec c;
        // Differs from the first printer's serial number in case alone, so a filter that ignored
        // case would keep both.
        c.serialNumber = u"abc";
        pathC = topology.device(topology.controller(u"usb2"), c);
    }
    Topology topology;
    std::u16string pathA, pathB, pathC;
};

TEST(USBDeviceFinder, ListsEveryDeviceOfEveryControllerWithItsExtendedIdentifier)
{
    TwoControllers bus;
    std::vector<VUSBDeviceRecord> records(3); // emptied first
    EXPECT_EQ(VUSBDeviceFinder::FindAllDevices(records), VUSBResult::SUCCESS);
    // Devices come controller by controller and, within one, in the order they were plugged in.
    EXPECT_EQ(Paths(records), (std::vector<std::string>{N(bus.pathA), N(bus.pathB), N(bus.pathC)}));
    EXPECT_EQ(N(records[0].extendedDeviceId), "EXT:1;");
    EXPECT_TRUE(records[1].extendedDeviceId.isEmpty()); // no EXT command: not asked
    EXPECT_TRUE(records[0].isFound());
}

TEST(USBDeviceFinder, NoDeviceAndAFailedListing)
{
    {
        Topology topology;
        topology.controller(u"usb1");
        // Starts with one record, so an empty list afterwards shows that the finder clears what it
        // is given even when it finds nothing.
        std::vector<VUSBDeviceRecord> records(1);
        EXPECT_EQ(VUSBDeviceFinder::FindAllDevices(records), VUSBResult::SUCCESS);
        EXPECT_TRUE(records.empty());
    }
    {
        TwoControllers bus;
        // A failed listing is an error, unlike a bus without devices, which is a success with an
        // empty list. The search stops there: no file is opened.
        bus.topology.fake.fail("OpenDeviceList", Usb::AccessDenied, 1);
        std::vector<VUSBDeviceRecord> records(1);
        EXPECT_EQ(VUSBDeviceFinder::FindAllDevices(records), VUSBResult::UNKNOWN);
        EXPECT_TRUE(records.empty());
        EXPECT_EQ(bus.topology.fake.count("CreateFile"), 0);
    }
}

TEST(USBDeviceFinder, AFailingControllerIsLoggedAndSkipped)
{
    TwoControllers bus;
    // This length makes reading the first controller's root hub fail. Both devices on it are lost,
    // yet the search goes on to the second controller and still returns SUCCESS, so the log line
    // is the sign that the list is incomplete.
    bus.topology.fake.rootHubLengths[Topology::ControllerPath(u"usb1")] = 6;
    LogCapture log("VF_USB_SDK");
    std::vector<VUSBDeviceRecord> records;
    EXPECT_EQ(VUSBDeviceFinder::FindAllDevices(records), VUSBResult::SUCCESS);
    EXPECT_EQ(Paths(records), std::vector<std::string>{N(bus.pathC)});
    EXPECT_TRUE(log.hasLine(Warn, "Cannot get USB devices from "
                                  "'\\\\?\\usb#root_hub#usb1#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}' controller ret = "
                                  "UNKNOWN"));
}

TEST(USBDeviceFinder, TheFilterKeepsWhatMatchesEveryGivenCriterionExactly)
{
    TwoControllers bus;
    const std::string a = N(bus.pathA), b = N(bus.pathB), c = N(bus.pathC);
    // A criterion takes part only when it is given; the row with nothing given keeps all three
    // devices. Given criteria must all match, as the last row shows: the serial number belongs to
    // the third device and the path to the first, so nothing is kept.
    struct Case {
        const char* name;
        std::uint16_t vendorId, productId;
        const char16_t *serial, *product, *manufacturer, *path;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"nothing given", 0, 0, u"", u"", u"", u"", {a, b, c}},
        {"vendor id", 0x04B8, 0, u"", u"", u"", u"", {a, b, c}},
        {"another vendor id", 0x04B9, 0, u"", u"", u"", u"", {}},
        {"product id", 0, 0x0006, u"", u"", u"", u"", {b}},
        {"serial number ABC", 0, 0, u"ABC", u"", u"", u"", {a}},
        {"serial number abc", 0, 0, u"abc", u"", u"", u"", {c}},
        {"product", 0, 0, u"", u"Printer 5", u"", u"", {a, c}},
        {"product in other case", 0, 0, u"", u"printer 5", u"", u"", {}},
        {"manufacturer", 0, 0, u"", u"", u"Other", u"", {b}},
        {"device path", 0, 0, u"", u"", u"", bus.pathC.c_str(), {c}},
        {"every criterion", 0x04B8, 0x0005, u"abc", u"Printer 5", u"Acme", bus.pathC.c_str(), {c}},
        {"one criterion off", 0x04B8, 0x0005, u"abc", u"Printer 5", u"Acme", bus.pathA.c_str(), {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<VUSBDeviceRecord> records;
        EXPECT_EQ(VUSBDeviceFinder::FindAllDevices(k.vendorId, k.productId, VString(k.serial), VString(k.product),
                                                   VString(k.manufacturer), VString(k.path), records),
                  VUSBResult::SUCCESS);
        // Compares the order as well as the choice, so filtering must not reorder the devices.
        EXPECT_EQ(Paths(records), k.kept);
    }
}

TEST(USBDeviceFinder, AFunctorThatAnswersFalseEndsTheSearch)
{
    TwoControllers bus;
    // Notes each device it is handed and then asks to stop, so more than one path in the list
    // would mean the answer was ignored.
    struct First : VUSBDeviceFinder::VFunctor {
        bool operator()(VUSBDeviceRecord& record) override
        {
            seen.push_back(N(record.getDevicePath()));
            return false;
        }
        std::vector<std::string> seen;
    } first;
    // Stopping early is no failure: the result is still SUCCESS.
    EXPECT_EQ(VUSBDeviceFinder::FindAllDevices(first), VUSBResult::SUCCESS);
    EXPECT_EQ(first.seen, std::vector<std::string>{N(bus.pathA)});
    // One recorded path alone would not show that the search ended, since the rest could have been
    // walked silently. The opened paths show that the second controller was not touched.
    for (const auto& opened : bus.topology.fake.opens) {
        EXPECT_NE(N(opened.path), N(Topology::ControllerPath(u"usb2"))) << "the second controller was walked";
    }
}

// --- The USB discovery ---

struct Sink : DiscoverySDK::IVUSBForEachFunctor {
    // The answer has no effect here, unlike that of the finder's functor, where false ends the
    // search. The mask test depends on this: several devices must arrive although each call
    // answers false.
    bool operator()(const VUSBDeviceInfo& device) override
    {
        paths.push_back(N(device.getDevicePath()));
        return false; // would stop the discovery if it could
    }
    std::vector<std::string> paths;
};

// A printer without an identifier, a fax, a scanner and a plain printer.
struct KindBus {
    KindBus()
    {
        FakeUsb::Hub& root = topology.controller(u"usb1");
        // Each row ties an identifier to the member that receives the device's path. The rows are
        // plugged in from top to bottom, which fixes the order the tests expect.
        const std::pair<std::u16string*, const char16_t*> devices[] = {
            {&none, u""},
            {&fax, u"MFG:Acme;MDL:F1;MODE:PCL,FAX;"},
            {&scanner, u"MFG:Acme;MDL:S1;MODE:SCN;"},
            {&printer, u"MFG:Acme;MDL:P1;MODE:PCL;"},
        };
        for (const auto& [path, identifier] : devices) {
            DeviceSpec spec;
            spec.identifier = identifier;
            *path = topology.device(root, spec);
        }
    }
    Topology topology;
    std::u16string none, fax, scanner, printer;
};

TEST(USBDiscovery, TheMaskChoosesTheDevicesAndEverySinkCallIsMade)
{
    KindBus bus;
    const std::string none = N(bus.none), fax = N(bus.fax), scanner = N(bus.scanner), printer = N(bus.printer);
    struct Case {
        std::uint32_t mask;
        std::vector<std::string> kept;
    };
    // Bit 0x1 lets all four devices through, including the one without an identifier, whatever
    // other bits are set. Without it a device must match a bit: 0x4 keeps the one with FAX in its
    // MODE entry, 0x2 the one with SCN, and 0x6 keeps both. Bit 0x8 matches none of these devices.
    const Case cases[] = {
        {0x1, {none, fax, scanner, printer}},
        {0x1f, {none, fax, scanner, printer}},
        {0x4, {fax}},
        {0x2, {scanner}},
        {0x6, {fax, scanner}},
        {0x8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        VUSBDiscovery discovery(c.mask);
        Sink sink;
        EXPECT_EQ(discovery.forEachDevice(sink), VUSBResult::SUCCESS);
        EXPECT_EQ(sink.paths, c.kept);
        // Begins with two unrelated entries to show that they are replaced and not added to.
        std::vector<VUSBDeviceInfo> devices(2);
        discovery.getDevices(devices);
        std::vector<std::string> paths;
        for (const VUSBDeviceInfo& device : devices) {
            paths.push_back(N(device.getDevicePath()));
        }
        EXPECT_EQ(paths, c.kept);
    }
}

TEST(USBDiscovery, ADeviceRecordBecomesAUSBDeviceInformation)
{
    KindBus bus;
    std::vector<VUSBDeviceInfo> devices;
    // The mask leaves just the fax, so the single entry can be checked field by field.
    VUSBDiscovery(0x4).getDevices(devices);
    ASSERT_EQ(devices.size(), 1u);
    const VUSBDeviceInfo& device = devices[0];
    EXPECT_EQ(device.getVendorId(), 0x04B8);
    EXPECT_EQ(device.getProductId(), 0x0005);
    // The name is the product text of the device, and the device id below is its identifier string
    // unchanged.
    EXPECT_EQ(N(device.getName()), "Printer 5");
    EXPECT_EQ(N(device.getSerialNumber()), "SN01");
    EXPECT_EQ(N(device.getManufacturer()), "Acme");
    EXPECT_EQ(N(device.getDevicePath()), N(bus.fax));
    EXPECT_EQ(N(device.getDeviceId()), "MFG:Acme;MDL:F1;MODE:PCL,FAX;");
    // Mode 0 opens the pipes without endpoint zero; a caller that needs control requests has to
    // change the mode before making a port.
    EXPECT_EQ(device.getPortMode(), 0u);
    EXPECT_EQ(device.getSpareNumber(), 1u);
    EXPECT_TRUE(device.getSpareText().isEmpty());
    // The record still counts as found, so a port made from this information opens the device by
    // its path without a new search.
    EXPECT_TRUE(device.getRecord().isFound());
    EXPECT_EQ(device.getParameter1(), 60000u);
}

TEST(USBDiscovery, AFailedSearchIsLoggedAndLeavesNothing)
{
    KindBus bus;
    // No count is given, unlike in the finder's tests, because two searches run below and both
    // must fail.
    bus.topology.fake.fail("OpenDeviceList", Usb::AccessDenied);
    LogCapture log("VF_DISCOVERY_SDK");
    std::vector<VUSBDeviceInfo> devices(1);
    // The list of devices is emptied and the failure goes to the log, whereas forEachDevice below
    // hands the result to its caller and does not call the sink.
    VUSBDiscovery(0x1).getDevices(devices);
    EXPECT_TRUE(devices.empty());
    EXPECT_TRUE(log.hasLine(Warn, "FindAllDevices returned UNKNOWN"));
    Sink sink;
    EXPECT_EQ(VUSBDiscovery(0x1).forEachDevice(sink), VUSBResult::UNKNOWN);
    EXPECT_TRUE(sink.paths.empty());
}

} // namespace
