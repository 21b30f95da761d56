// The host-controller and hub walk over a scripted topology: controllers, root and external
// hubs, printing and other devices, and the failures of each control.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Win/USBSDK/VUSBHostController.h"
#include "tests/Startup/LogCapture.h"
#include "tests/USBSDK/UsbTestSupport.h"
#include "tests/USBSDK/UsbTopology.h"

namespace {

using namespace VeltrixFramework;
using Common::VString;
using StartupTest::LogCapture;
using StartupTest::LogLine;
using UsbTest::DeviceSpec;
using UsbTest::Topology;
using USBSDK::VUSBResult;
using USBSDK::Inner::VUSBDeviceInfoList;
using USBSDK::Inner::VUSBHostController;
namespace Usb = Platform::Usb;

// Levels as they appear in captured lines. The full transcripts below spell them as numbers in
// front of the message, so a change here has to be made there as well.
constexpr int Info = 20000;
constexpr int Warn = 30000;
constexpr int Error = 40000;

std::string N(const VString& text) { return UsbTest::Narrow(text.data()); }
// Converts each UTF-16 unit to one char by itself, which is right only for ASCII text such as the
// paths used here.
std::string N(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Lists the controllers and walks each; answers the walk results in controller order.
std::vector<VUSBResult> Walk(std::vector<VUSBHostController>& controllers, VUSBDeviceInfoList& devices)
{
    std::vector<VUSBResult> results;
    // An expectation and not an assertion, because the fatal form returns without a value and
    // cannot be used in a function that returns one. After a failed listing the loop simply runs
    // over whatever was listed.
    EXPECT_EQ(VUSBHostController::GetUSBHostControllers(controllers), VUSBResult::SUCCESS);
    for (const VUSBHostController& controller : controllers) {
        // All controllers add to the same list, so the devices stand in controller order, and
        // within a controller in the order its ports were walked.
        results.push_back(controller.getUSBDevices(devices));
    }
    return results;
}

// Keeps the order of the list, so comparing the result checks the sequence of the walk and not
// just which devices were found.
std::vector<std::string> Paths(const VUSBDeviceInfoList& devices)
{
    std::vector<std::string> paths;
    for (const auto& device : devices) {
        paths.push_back(N(device->devicePath));
    }
    return paths;
}

TEST(USBHostControllers, NoControllerIsSuccessWithAnEmptyList)
{
    Topology topology;
    std::vector<VUSBHostController> controllers;
    EXPECT_EQ(VUSBHostController::GetUSBHostControllers(controllers), VUSBResult::SUCCESS);
    EXPECT_TRUE(controllers.empty());
    EXPECT_EQ(topology.fake.openLists(), 0);
}

TEST(USBHostControllers, ListingFailuresEndTheListingWithUnknown)
{
    struct Case {
        const char* name;
        const char* call;
        std::uint32_t error;
        const char* message;
    };
    // The size query fails once through the path call and gives a general message without the
    // error number, whereas the failed listing reports its number and text, cleaned of the final
    // period and line break.
    const Case cases[] = {
        {"no device list", "OpenDeviceList", Usb::AccessDenied,
         "VUSBHostController::GetUSBHostControllers: SetupDiGetClassDevs failed with error 0x5: Access is denied"},
        {"size query fails", "GetInterfacePath", Usb::InvalidParameter,
         "VUSBHostController::GetUSBHostControllers: can't get device info length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Topology topology;
        topology.controller(u"usb1");
        topology.fake.errorTexts[Usb::AccessDenied] = u"Access is denied.\r\n";
        topology.fake.fail(c.call, c.error, 1);
        LogCapture log("VF_USB_SDK");
        std::vector<VUSBHostController> controllers;
        EXPECT_EQ(VUSBHostController::GetUSBHostControllers(controllers), VUSBResult::UNKNOWN);
        EXPECT_TRUE(controllers.empty());
        EXPECT_TRUE(log.hasLine(Error, c.message));
        EXPECT_EQ(topology.fake.openLists(), 0);
    }
    {
        // The detail read itself fails after a size query that went through.
        Topology topology;
        topology.controller(u"usb1");
        // Node 0 is the controller, the first node this topology creates. Unlike the failure
        // scripted once in the table, this error belongs to the node, and the outcome is the same
        // result and the same message.
        topology.fake.node(0).pathError = Usb::GenFailure;
        LogCapture log("VF_USB_SDK");
        std::vector<VUSBHostController> controllers;
        EXPECT_EQ(VUSBHostController::GetUSBHostControllers(controllers), VUSBResult::UNKNOWN);
        EXPECT_TRUE(log.hasLine(Error, "VUSBHostController::GetUSBHostControllers: can't get device info length"));
    }
}

TEST(USBHostControllers, ControllersWhoseServiceNameCannotBeReadAreListedWithAnEmptyName)
{
    Topology topology;
    DeviceSpec spec;
    // Passing nullopt gives the controller no readable service name. The device below it is there
    // to show what the walk then writes into the device's own information.
    topology.device(topology.controller(u"usb1", std::nullopt), spec);
    topology.device(topology.controller(u"usb2", std::nullopt), spec);
    LogCapture log("VF_USB_SDK");
    std::vector<VUSBHostController> controllers;
    VUSBDeviceInfoList devices;
    EXPECT_EQ(Walk(controllers, devices), (std::vector<VUSBResult>{VUSBResult::SUCCESS, VUSBResult::SUCCESS}));
    ASSERT_EQ(controllers.size(), 2u);
    for (const VUSBHostController& controller : controllers) {
        EXPECT_TRUE(controller.serviceName.isEmpty());
    }
    // With both names empty the interface path is what tells the controllers apart, so the second
    // one is checked by path.
    EXPECT_EQ(N(controllers[1].interfacePath), N(Topology::ControllerPath(u"usb2")));
    // hasLine would be satisfied by one matching line, so the lines are counted to show that each
    // controller logged its own failure.
    int missing = 0;
    for (const LogLine& line : log.lines()) {
        missing += line.level == Error &&
                   line.message == "VUSBHostController::GetUSBHostControllers: can't get host controller service name";
    }
    EXPECT_EQ(missing, 2);
    EXPECT_TRUE(log.hasLine(Info, "VUSBHostController::GetUSBHostControllers: Found usb host controller: "));
    ASSERT_EQ(devices.size(), 2u);
    for (const auto& device : devices) {
        // The walk adds the controller's service name to every device as "Host controller". The
        // entry must exist here even though its text is empty.
        const auto entry = device->miscInfo.find(VString(u"Host controller"));
        ASSERT_NE(entry, device->miscInfo.end());
        EXPECT_EQ(entry->second.kind, USBSDK::VUSBMiscInfoValue::Text);
        EXPECT_TRUE(entry->second.text.isEmpty());
    }
    {
        // Without the device entry of a controller its service name stays empty too.
        Topology other;
        other.controller(u"usb1");
        // Fails the first device enumeration only. The interface is still listed, but without its
        // device entry the service name cannot be asked for, which gives a different message from
        // the one counted above.
        other.fake.fail("EnumDevice", Usb::NoMoreItems, 1);
        LogCapture failLog("VF_USB_SDK");
        std::vector<VUSBHostController> listed;
        EXPECT_EQ(VUSBHostController::GetUSBHostControllers(listed), VUSBResult::SUCCESS);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_TRUE(listed[0].serviceName.isEmpty());
        EXPECT_TRUE(failLog.hasLine(
            Error, "VUSBHostController::GetUSBHostControllers: can't get host controller devinfo data"));
    }
}

// One controller whose root hub holds an empty port, a printer, a device that is not a printer
// and an external hub with a composite printer; every message of the walk in order.
TEST(USBHubWalk, FindsThePrintersOfEveryHubWithEveryField)
{
    Topology topology;
    FakeUsb::Hub& root = topology.controller(u"usb1", u"usbehci");
    // Takes port 1, which moves the printer to port 2, the keyboard to port 3 and the external hub
    // to port 4. The string check below depends on the printer being on port 2.
    Topology::emptyPort(root);
    DeviceSpec printer;
    const std::u16string printerPath = topology.device(root, printer);
    DeviceSpec keyboard;
    // Leaves this device without a printing interface. It must not appear in the results, but it
    // does leave a line in the transcript checked at the end.
    keyboard.printer = false;
    keyboard.vendorId = 0x046D;
    topology.device(root, keyboard);
    FakeUsb::Hub& external = topology.externalHub(root, u"HUB_2");
    DeviceSpec composite;
    // The printing interface of this device is on a child instead of the device itself, and the
    // device sits behind a second hub, so finding it needs both the descent into the hub and the
    // search of the children.
    composite.composite = true;
    composite.productId = 0x0A2B;
    composite.serialNumber = u"SN02";
    composite.product = u"Composite";
    composite.manufacturer = u"Maker";
    composite.configurations = 2;
    composite.identifier = u"MFG:Maker;MDL:Composite;";
    composite.portNumber = 2;
    const std::u16string compositePath = topology.device(external, composite);

    LogCapture log("VF_USB_SDK");
    std::vector<VUSBHostController> controllers;
    VUSBDeviceInfoList devices;
    EXPECT_EQ(Walk(controllers, devices), std::vector<VUSBResult>{VUSBResult::SUCCESS});
    // The printer comes first because its port on the root hub is walked before the port that
    // leads to the external hub.
    ASSERT_EQ(Paths(devices), (std::vector<std::string>{N(printerPath), N(compositePath)}));

    struct Expected {
        std::uint16_t vendorId, productId;
        const char *serial, *product, *manufacturer;
        std::uint8_t configurations;
        const char* identifier;
        std::uint64_t portNumber;
    };
    // The first row is what an unmodified DeviceSpec describes; the second repeats the values set
    // for the composite device above, so that no field can pass by carrying the defaults.
    const Expected expected[] = {
        {0x04B8, 0x0005, "SN01", "Printer 5", "Acme", 1, "MFG:Acme;MDL:Printer 5;CMD:PCL;", 1},
        {0x04B8, 0x0A2B, "SN02", "Composite", "Maker", 2, "MFG:Maker;MDL:Composite;", 2},
    };
    for (std::size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(i);
        const USBSDK::Inner::VUSBDeviceInfoImpl& device = *devices[i];
        EXPECT_EQ(device.vendorId, expected[i].vendorId);
        EXPECT_EQ(device.productId, expected[i].productId);
        EXPECT_EQ(N(device.serialNumber), expected[i].serial);
        EXPECT_EQ(N(device.product), expected[i].product);
        EXPECT_EQ(N(device.manufacturer), expected[i].manufacturer);
        EXPECT_EQ(device.configurationCount, expected[i].configurations);
        EXPECT_EQ(N(device.ieee1284Id), expected[i].identifier);
        EXPECT_TRUE(device.found);
        // Three entries: "Port Number" and "Base Name" from the registry, and "Host controller"
        // added by the walk. The size is asserted because at() below throws for an absent name.
        ASSERT_EQ(device.miscInfo.size(), 3u);
        EXPECT_EQ(device.miscInfo.at(VString(u"Port Number")).number, expected[i].portNumber);
        EXPECT_EQ(N(device.miscInfo.at(VString(u"Base Name")).text), "USB");
        // The composite device also reports the root's controller, so the service name is handed
        // down through the external hub.
        EXPECT_EQ(N(device.miscInfo.at(VString(u"Host controller")).text), "usbehci");
    }
    // The strings are read in the language the table names: serial, product, manufacturer.
    std::vector<std::pair<int, int>> asked;
    for (const auto& request : topology.fake.stringRequests) {
        // Picks the requests made for the printer. The composite device is on port 1 of its own
        // hub and so does not mix in.
        if (request.port == 2) {
            asked.emplace_back(request.index, request.languageId);
        }
    }
    // Pairs of string index and language. Index 0 with language 0 asks for the table of languages;
    // the language found there, 0x0409, is then used for the serial number at 3, the product at 2
    // and the manufacturer at 1.
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{0, 0}, {3, 0x0409}, {2, 0x0409}, {1, 0x0409}}));

    std::vector<std::string> messages;
    for (const LogLine& line : log.lines()) {
        messages.push_back(std::to_string(line.level) + " " + line.message);
    }
    // Comparing the whole list also rules out extra lines. The second line comes from the
    // keyboard: having no printing interface is logged as an error, yet the device is merely
    // skipped and the controller's walk still succeeds.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "20000 VUSBHostController::GetUSBHostControllers: Found usb host controller: usbehci",
                            "40000 USB GetChildDevicePath: device instance id 'USB\\devB' not found",
                        }));
    // Every list, key and handle was given back.
    EXPECT_EQ(topology.fake.openHandles(), 0);
    EXPECT_EQ(topology.fake.openLists(), 0);
    EXPECT_EQ(topology.fake.openKeys(), 0);
}

TEST(USBHubWalk, AHubWithoutPortsYieldsNothing)
{
    Topology topology;
    FakeUsb::Hub& root = topology.controller(u"usb1");
    topology.device(root, DeviceSpec{});
    // A device is attached, but the hub reports zero ports. The loop over the ports follows the
    // reported number, so the device is not found and no connection is queried at all.
    root.reportedPorts = 0;
    std::vector<VUSBHostController> controllers;
    VUSBDeviceInfoList devices;
    EXPECT_EQ(Walk(controllers, devices), std::vector<VUSBResult>{VUSBResult::SUCCESS});
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(topology.fake.count("GetConnectionInformation(extended)"), 0);
}

TEST(USBHubWalk, MissingStringsAndLanguageTableLeaveTextsEmpty)
{
    {
        // iSerialNumber 0: no request, an empty serial number.
        Topology topology;
        DeviceSpec spec;
        // Index 0 means the device has no such string. It is also the index of the language table,
        // so requesting it would fetch the wrong descriptor.
        spec.iSerialNumber = 0;
        topology.device(topology.controller(u"usb1"), spec);
        std::vector<VUSBHostController> controllers;
        VUSBDeviceInfoList devices;
        Walk(controllers, devices);
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_TRUE(devices[0]->serialNumber.isEmpty());
        EXPECT_EQ(N(devices[0]->product), "Printer 5");
        std::vector<int> indices;
        for (const auto& request : topology.fake.stringRequests) {
            indices.push_back(request.index);
        }
        // Table, product and manufacturer; the 3 of the serial number is absent from the sequence.
        EXPECT_EQ(indices, (std::vector<int>{0, 2, 1}));
    }
    {
        // No language table: language 0 for the three strings, and the walk goes on.
        Topology topology;
        topology.fake.errorTexts[Usb::GenFailure] = u"A device attached to the system is not functioning.\r\n";
        DeviceSpec spec;
        spec.hasLanguageTable = false;
        FakeUsb::Hub& root = topology.controller(u"usb1");
        topology.device(root, spec);
        topology.device(root, DeviceSpec{});
        LogCapture log("VF_USB_SDK");
        std::vector<VUSBHostController> controllers;
        VUSBDeviceInfoList devices;
        Walk(controllers, devices);
        ASSERT_EQ(devices.size(), 2u);
        // The strings are still requested when the language is unknown, and this fake answers
        // them, so the serial number arrives in spite of the warning.
        EXPECT_EQ(N(devices[0]->serialNumber), "SN01");
        EXPECT_TRUE(log.hasLine(Warn, "Cannot get language ID"));
        EXPECT_TRUE(log.hasLine(Info, "USB GetStringDescriptor: failed to get string descriptor, error 0x1F : A device "
                                      "attached to the system is not functioning"));
        std::vector<int> languages;
        for (const auto& request : topology.fake.stringRequests) {
            // Keeps the first device's requests and drops its attempt at the table. The second
            // device, on port 2, has a table and would add 0x0409.
            if (request.port == 1 && request.index != 0) {
                languages.push_back(request.languageId);
            }
        }
        EXPECT_EQ(languages, (std::vector<int>{0, 0, 0}));
    }
    {
        // A failing string read leaves that text empty; the record is still made.
        Topology topology;
        FakeUsb::Hub& root = topology.controller(u"usb1");
        topology.device(root, DeviceSpec{});
        // Removes the string at index 1 while the device descriptor still names it, so the request
        // is made and fails.
        root.ports[0].strings.erase(1); // the device names a manufacturer string it does not have
        // Node 1 is the device, as the controller is node 0. Clearing its registry values leaves
        // "Host controller" as the only entry, which the walk adds without the registry.
        topology.fake.node(1).values.clear();
        std::vector<VUSBHostController> controllers;
        VUSBDeviceInfoList devices;
        Walk(controllers, devices);
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_TRUE(devices[0]->manufacturer.isEmpty());
        EXPECT_EQ(devices[0]->miscInfo.size(), 1u); // no registry values: only "Host controller"
    }
}

TEST(USBHubWalk, APrinterWhoseInterfaceIsHeldElsewhereKeepsAnEmptyIdentifier)
{
    Topology topology;
    const std::u16string path = topology.device(topology.controller(u"usb1"), DeviceSpec{});
    // Only the opening of the printing interface fails. The path comes from the device list and
    // the other fields from the hub, so the record is complete except for the identifier, which
    // needs the interface open.
    topology.fake.openErrors[path] = Usb::AccessDenied;
    std::vector<VUSBHostController> controllers;
    VUSBDeviceInfoList devices;
    Walk(controllers, devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_TRUE(devices[0]->ieee1284Id.isEmpty());
    EXPECT_EQ(N(devices[0]->devicePath), N(path));
}

TEST(USBHubWalk, PortsWhoseConnectionCannotBeReadAreSkipped)
{
    Topology topology;
    FakeUsb::Hub& root = topology.controller(u"usb1");
    topology.device(root, DeviceSpec{});
    const std::u16string second = topology.device(root, DeviceSpec{});
    // The ports vector counts from 0, so this is port 1 of the hub. Both forms of the connection
    // query fail for it, while the next port refuses only the newer form and is still found
    // through the older one.
    root.ports[0].connectionError = Usb::GenFailure;
    root.ports[0].olderFormError = Usb::GenFailure;
    root.ports[1].connectionError = Usb::InvalidFunction; // only the older form answers
    LogCapture log("VF_USB_SDK");
    std::vector<VUSBHostController> controllers;
    VUSBDeviceInfoList devices;
    // An unreadable port costs just that port: the walk succeeds, and the lines it leaves are at
    // the Info level.
    EXPECT_EQ(Walk(controllers, devices), std::vector<VUSBResult>{VUSBResult::SUCCESS});
    EXPECT_EQ(Paths(devices), std::vector<std::string>{N(second)});
    EXPECT_TRUE(log.hasLine(Info, "USB GetPortConnectionInfo: failed to get node connection information, try to use "
                                  "supporting for Win2000"));
    EXPECT_TRUE(log.hasLine(Info, "USB GetPortConnectionInfo: failed to get node connection information"));
}

// A failing external hub drops every device of its controller, also those found before; the
// other controllers' walks go on.
TEST(USBHubWalk, AFailingHubFailsItsWholeController)
{
    struct Case {
        const char* name;
        // Receives the hub and the topology because the failures lie in different places: on a
        // port of the root, on the external hub, or in the table of root hub lengths keyed by
        // controller path.
        void (*breakHub)(FakeUsb::Hub& root, Topology& topology);
        std::vector<std::pair<int, std::string>> messages; // besides the controller listing's
    };
    // The messages run from the inside out: first the control that failed, then the root hub that
    // contained it, then the controller. Root hub name failures happen before any hub is opened,
    // so their lists stop at two and name the controller file. Hub name lengths of 10 and 6 count
    // as too short here, although the driver key test below accepts a length of 10; 8193 is too
    // long for both names.
    const Case cases[] = {
        {"external hub name fails",
         [](FakeUsb::Hub& root, Topology&) { root.ports[1].hubNameError = Usb::GenFailure; },
         {{Error, "USB GetExternalHubName: IOCTL_USB_GET_NODE_CONNECTION_NAME failed"},
          {Error, "VUSBHostController::EnumerateHub: error obtaining external hub name for file '\\\\.\\ROOT_usb1'"},
          {Error, "VUSBHostController::getUSBDevices: can't enumerate usb hub file 'ROOT_usb1'"}}},
        {"external hub name too short",
         [](FakeUsb::Hub& root, Topology&) { root.ports[1].hubNameLength = 10; },
         {{Error, "USB GetExternalHubName: ioctrl sizeof mismatch"},
          {Error, "VUSBHostController::EnumerateHub: error obtaining external hub name for file '\\\\.\\ROOT_usb1'"},
          {Error, "VUSBHostController::getUSBDevices: can't enumerate usb hub file 'ROOT_usb1'"}}},
        {"external hub name too long",
         [](FakeUsb::Hub& root, Topology&) { root.ports[1].hubNameLength = 8193; },
         {{Error, "USB GetExternalHubName: ioctrl sizeof mismatch"},
          {Error, "VUSBHostController::EnumerateHub: error obtaining external hub name for file '\\\\.\\ROOT_usb1'"},
          {Error, "VUSBHostController::getUSBDevices: can't enumerate usb hub file 'ROOT_usb1'"}}},
        {"external hub node information fails",
         [](FakeUsb::Hub&, Topology& topology) {
             // Addresses the hub by the name that the root's second port refers to. The hub opens
             // normally, and the failure comes with the first question put to it.
             topology.fake.addHub(u"HUB_2").nodeInfoError = Usb::GenFailure;
         },
         {{Error, "VUSBHostController::EnumerateHub: error obtaining node info for file '\\\\.\\HUB_2', error 0x1F : "
                  "Gen failure"},
          {Error, "VUSBHostController::EnumerateHub: error enumerating external hub name for file '\\\\.\\ROOT_usb1'"},
          {Error, "VUSBHostController::getUSBDevices: can't enumerate usb hub file 'ROOT_usb1'"}}},
        {"external hub does not open",
         [](FakeUsb::Hub& root, Topology&) { root.ports[1].hubName = u"GONE"; },
         {{Error, "VUSBHostController::enumerateHub: can't create hub file '\\\\.\\GONE', error 0x2 : Not found"},
          {Error, "VUSBHostController::EnumerateHub: error enumerating external hub name for file '\\\\.\\ROOT_usb1'"},
          {Error, "VUSBHostController::getUSBDevices: can't enumerate usb hub file 'ROOT_usb1'"}}},
        {"root hub name too short",
         [](FakeUsb::Hub&, Topology& topology) {
             topology.fake.rootHubLengths[Topology::ControllerPath(u"usb1")] = 6;
         },
         {{Error, "USB GetRootHubName: ioctrl sizeof mismatch"},
          {Error, "VUSBHostController::getUSBDevices: can't get root hub name for host controller file "
                  "'\\\\?\\usb#root_hub#usb1#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}'"}}},
        {"root hub name too long",
         [](FakeUsb::Hub&, Topology& topology) {
             topology.fake.rootHubLengths[Topology::ControllerPath(u"usb1")] = 8193;
         },
         {{Error, "USB GetRootHubName: ioctrl sizeof mismatch"},
          {Error, "VUSBHostController::getUSBDevices: can't get root hub name for host controller file "
                  "'\\\\?\\usb#root_hub#usb1#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}'"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Topology topology;
        topology.fake.errorTexts[Usb::GenFailure] = u"Gen failure.";
        topology.fake.errorTexts[Usb::FileNotFound] = u"Not found\n";
        FakeUsb::Hub& root = topology.controller(u"usb1");
        topology.device(root, DeviceSpec{}); // found before the failure
        // Takes the second port of the root, after the printer, which is why the cases change
        // ports[1]. The hub also holds a device of its own that lies behind the failure.
        FakeUsb::Hub& external = topology.externalHub(root, u"HUB_2");
        topology.device(external, DeviceSpec{});
        const std::u16string other = topology.device(topology.controller(u"usb2"), DeviceSpec{});
        // Runs once the topology is complete, since the cases index a port that would not exist
        // earlier.
        c.breakHub(root, topology);

        LogCapture log("VF_USB_SDK");
        std::vector<VUSBHostController> controllers;
        VUSBDeviceInfoList first, second;
        ASSERT_EQ(VUSBHostController::GetUSBHostControllers(controllers), VUSBResult::SUCCESS);
        ASSERT_EQ(controllers.size(), 2u);
        // The controllers are walked by hand into separate lists, so the result and devices of the
        // second can be checked apart from the failure of the first.
        EXPECT_EQ(controllers[0].getUSBDevices(first), VUSBResult::UNKNOWN);
        EXPECT_EQ(controllers[1].getUSBDevices(second), VUSBResult::SUCCESS);
        EXPECT_EQ(Paths(second), std::vector<std::string>{N(other)});
        std::vector<std::pair<int, std::string>> messages;
        for (const LogLine& line : log.lines()) {
            // Leaves out the lines of the listing, which ran under the same capture, so that each
            // row needs to name only the messages of the walk.
            if (line.message.find("GetUSBHostControllers") == std::string::npos) {
                messages.emplace_back(line.level, line.message);
            }
        }
        // An exact comparison of order and number of lines. It also shows that the second
        // controller's walk logs nothing.
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(topology.fake.openHandles(), 0);
    }
}

// The driver key's reported length must hold the reply's header and terminator and fit the
// 8192-byte reply; otherwise the port is skipped like one whose control failed.
TEST(USBHubWalk, DriverKeyLengthsOutsideTheReplyAreRefused)
{
    struct Case {
        std::uint32_t length;
        bool kept;
    };
    // The lower limit is 4 bytes of port index, 4 of length and 2 for one UTF-16 unit, together
    // 10, so 9 is refused. At the top 8192 fills the reply exactly, and 8193 is one byte more than
    // fits.
    const Case cases[] = {{9, false}, {10, true}, {8192, true}, {8193, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Topology topology;
        FakeUsb::Hub& root = topology.controller(u"usb1");
        const std::u16string tested = topology.device(root, DeviceSpec{});
        // A second device on the following port shows that refusing the first key does not end the
        // walk of the hub.
        const std::u16string next = topology.device(root, DeviceSpec{});
        root.ports[0].driverKeyLength = c.length;
        LogCapture log("VF_USB_SDK");
        std::vector<VUSBHostController> controllers;
        VUSBDeviceInfoList devices;
        EXPECT_EQ(Walk(controllers, devices), std::vector<VUSBResult>{VUSBResult::SUCCESS});
        std::vector<std::string> expected;
        if (c.kept) {
            expected.push_back(N(tested));
        }
        expected.push_back(N(next));
        EXPECT_EQ(Paths(devices), expected);
        // Ties the message to the outcome in both directions: it has to appear when the port is
        // dropped and be absent when it is kept.
        EXPECT_EQ(log.hasLine(Info, "USB GetPortDriverName: failed to get node driver name"), !c.kept);
    }
    {
        Topology topology;
        FakeUsb::Hub& root = topology.controller(u"usb1");
        topology.device(root, DeviceSpec{});
        // Here the control itself fails, not the length it reports. The outcome is the same as for
        // a refused length: no device and the same line at the Info level.
        root.ports[0].driverKeyError = Usb::GenFailure;
        LogCapture log("VF_USB_SDK");
        std::vector<VUSBHostController> controllers;
        VUSBDeviceInfoList devices;
        Walk(controllers, devices);
        EXPECT_TRUE(devices.empty());
        EXPECT_TRUE(log.hasLine(Info, "USB GetPortDriverName: failed to get node driver name"));
    }
}

TEST(USBHubWalk, AControllerThatDoesNotOpenFails)
{
    Topology topology;
    topology.device(topology.controller(u"usb1"), DeviceSpec{});
    topology.fake.errorTexts[Usb::AccessDenied] = u"Access is denied.\r\n";
    std::vector<VUSBHostController> controllers;
    ASSERT_EQ(VUSBHostController::GetUSBHostControllers(controllers), VUSBResult::SUCCESS);
    // Scripted after the listing and for a single call, so it hits the opening of the controller
    // file, the first file the walk opens. The failure then ends this controller before its root
    // hub name is asked for.
    topology.fake.fail("CreateFile", Usb::AccessDenied, 1);
    LogCapture log("VF_USB_SDK");
    VUSBDeviceInfoList devices;
    EXPECT_EQ(controllers[0].getUSBDevices(devices), VUSBResult::UNKNOWN);
    EXPECT_TRUE(log.hasLine(Error, "VUSBHostController::getUSBDevices: can't create host controller file "
                                   "'\\\\?\\usb#root_hub#usb1#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}', error 0x5 : "
                                   "Access is denied"));
}

} // namespace
