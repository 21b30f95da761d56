/*
 * Walks the USB tree downwards through the Platform::Usb service, from the host controllers to the
 * printing devices. Listing the controllers yields an interface path and a service name for each.
 * Opening such a path gives the root hub's name, from which enumerateHub recurses, passing one
 * output list down through the levels. For a port with an ordinary device it gathers descriptor
 * data and strings, then uses the driver key to reach the printing interface. A failing hub ends
 * the walk of its controller, while a failing port or device is skipped.
 */
#include "Win/USBSDK/VUSBHostController.h"

#include <new>
#include <string>

#include "Cmn/Common/Logger.h"
#include "Win/USBSDK/VUSBPrintingInterface.h"
#include "Win/USBSDK/VUSBSystem.h"

namespace VeltrixFramework::USBSDK::Inner {

namespace Usb = Platform::Usb;
using Common::VString;

namespace {

constexpr const char16_t* Category = u"VF_USB_SDK";

// The longest reply a name control may report, and the reply buffer of the driver key control.
constexpr std::uint32_t MaxNameReply = 8192;
// The header before a name: 4 bytes in the root hub name reply, 8 in the connection replies.
constexpr std::uint32_t RootHubHeader = 4;
constexpr std::uint32_t ConnectionHeader = 8;

// Descriptor offsets inside the device descriptor of a connection header.
constexpr int DescriptorVendorId = 8;
constexpr int DescriptorProductId = 10;
// This offset and the next three name single bytes, three string indexes and a count, whereas the
// two ids above take two bytes each.
constexpr int DescriptorManufacturer = 14;
constexpr int DescriptorProduct = 15;
constexpr int DescriptorSerialNumber = 16;
constexpr int DescriptorConfigurations = 17;

// A reply without a zero unit is kept whole; one of 12 units with a zero at position 5 gives the
// first 5.
VString Text(const std::u16string& text)
{
    // A reply's text ends at its first zero unit.
    const std::size_t end = text.find(u'\0');
    VString result;
    result.assign(text.data(), end == std::u16string::npos ? text.size() : end);
    return result;
}

// USB descriptors store numbers low byte first: the bytes 0x34 0x12 give 0x1234.
std::uint16_t Le16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

// A device text property: a size query that must answer InsufficientBuffer with a size, then
// the read.
bool ReadTextProperty(Usb::DeviceList list, const Usb::DeviceInfo& device, Usb::DeviceProperty property,
                      VString& text)
{
    // Emptied first, so the failure return after the size query leaves no old text behind.
    text.clear();
    Usb::Service& usb = Usb::Current();
    std::uint32_t required = 0;
    const std::uint32_t sized = usb.GetDeviceProperty(list, device, property, 0, nullptr, &required);
    // Plain success counts as failure here too: without a buffer, only InsufficientBuffer says
    // that there is text to fetch.
    if (required == 0 || sized != Usb::InsufficientBuffer) {
        return false;
    }
    std::u16string value;
    if (usb.GetDeviceProperty(list, device, property, required, &value, &required) != Usb::Success) {
        text.clear();
        return false;
    }
    text = Text(value);
    return true;
}

} // namespace

VUSBResult VUSBHostController::GetUSBHostControllers(std::vector<VUSBHostController>& controllers)
{
    Usb::Service& usb = Usb::Current();
    VDeviceListHolder list;
    const std::uint32_t opened = usb.OpenDeviceList(Usb::ListKind::HostControllerInterfaces, list.out());
    if (opened != Usb::Success || !list.isValid()) {
        VF_LOG(Category, 4, u"VUSBHostController::GetUSBHostControllers: SetupDiGetClassDevs failed with error 0x%X: %ts",
               opened, SystemErrorText(opened).data());
        return VUSBResult::UNKNOWN;
    }
    for (std::uint32_t index = 0;; ++index) {
        Usb::InterfaceInfo interfaceInfo;
        // Any answer but Success is taken as the end of the list, so a computer without host
        // controllers gives SUCCESS and adds nothing.
        if (usb.EnumInterface(list.get(), nullptr, index, &interfaceInfo) != Usb::Success) {
            return VUSBResult::SUCCESS; // no interface left
        }
        std::uint32_t required = 0;
        // Called without a buffer to learn the path's size. Unlike in ReadTextProperty, Success is
        // accepted as well as InsufficientBuffer.
        const std::uint32_t sized = usb.GetInterfacePath(list.get(), interfaceInfo, 0, nullptr, &required);
        if (sized != Usb::Success && sized != Usb::InsufficientBuffer) {
            VF_LOG(Category, 4, u"VUSBHostController::GetUSBHostControllers: can't get device info length");
            return VUSBResult::UNKNOWN;
        }
        std::u16string path;
        if (usb.GetInterfacePath(list.get(), interfaceInfo, required, &path, &required) != Usb::Success) {
            VF_LOG(Category, 4, u"VUSBHostController::GetUSBHostControllers: can't get device info");
            return VUSBResult::UNKNOWN;
        }
        VString serviceName;
        Usb::DeviceInfo device;
        // The device entry is fetched with the interface's index, so the pairing rests on both
        // enumerations having the same order. A failure here is only logged, because the path
        // alone is enough to walk the controller.
        if (usb.EnumDevice(list.get(), index, &device) != Usb::Success) {
            VF_LOG(Category, 4, u"VUSBHostController::GetUSBHostControllers: can't get host controller devinfo data");
        } else if (!ReadTextProperty(list.get(), device, Usb::DeviceProperty::Service, serviceName)) {
            VF_LOG(Category, 4,
                   u"VUSBHostController::GetUSBHostControllers: can't get host controller service name");
        }
        VF_LOG(Category, 2, u"VUSBHostController::GetUSBHostControllers: Found usb host controller: %ts",
               serviceName.data());
        controllers.emplace_back(Text(path), serviceName);
    }
}

// Opens the controller, asks it for its root hub and hands that name to enumerateHub, whose result
// is returned unchanged.
VUSBResult VUSBHostController::getUSBDevices(VUSBDeviceInfoList& devices) const
{
    VFileHolder controller;
    const std::uint32_t opened =
        Usb::Current().CreateFile(std::u16string_view(interfacePath.data(), interfacePath.length()), Usb::AccessWrite,
                                  Usb::ShareWrite, 0, controller.out());
    if (opened != Usb::Success || !controller.isValid()) {
        VF_LOG(Category, 4,
               u"VUSBHostController::getUSBDevices: can't create host controller file '%ts', error 0x%X : %ts",
               interfacePath.data(), opened, SystemErrorText(opened).data());
        return VUSBResult::UNKNOWN;
    }
    VString rootHub;
    if (const std::uint32_t named = GetRootHubName(controller.get(), rootHub); named != 0) {
        VF_LOG(Category, 4,
               u"VUSBHostController::getUSBDevices: can't get root hub name for host controller file '%ts'",
               interfacePath.data());
        // The step functions answer 1 on failure, and the cast turns that into a result code, so
        // their numbers must stay in line with VUSBResult.
        return static_cast<VUSBResult>(named);
    }
    const VUSBResult walked = enumerateHub(rootHub, devices);
    if (walked != VUSBResult::SUCCESS) {
        VF_LOG(Category, 4, u"VUSBHostController::getUSBDevices: can't enumerate usb hub file '%ts'", rootHub.data());
    }
    return walked;
}

// Opens the hub, reads its port count and visits the ports in order. An external hub is walked by
// a nested call before the next port is looked at, so devices are appended depth first. This
// level's hub handle stays in use during the nested call, since the later ports are still asked
// through it.
VUSBResult VUSBHostController::enumerateHub(const VString& hubName, VUSBDeviceInfoList& devices) const
{
    Usb::Service& usb = Usb::Current();
    // The reported hub name lacks the Win32 device prefix that opening needs: a name HUB1 becomes
    // \\.\HUB1.
    VString hubPath(u"\\\\.\\");
    hubPath.append(hubName);
    VFileHolder hub;
    const std::uint32_t opened = usb.CreateFile(std::u16string_view(hubPath.data(), hubPath.length()),
                                                Usb::AccessWrite, Usb::ShareWrite, 0, hub.out());
    if (opened != Usb::Success || !hub.isValid()) {
        VF_LOG(Category, 4, u"VUSBHostController::enumerateHub: can't create hub file '%ts', error 0x%X : %ts",
               hubPath.data(), opened, SystemErrorText(opened).data());
        return VUSBResult::UNKNOWN;
    }
    std::uint8_t portCount = 0;
    if (const std::uint32_t error = usb.GetNodeInformation(hub.get(), &portCount); error != Usb::Success) {
        VF_LOG(Category, 4,
               u"VUSBHostController::EnumerateHub: error obtaining node info for file '%ts', error 0x%X : %ts",
               hubPath.data(), error, SystemErrorText(error).data());
        return VUSBResult::UNKNOWN;
    }
    // USB numbers ports from 1. The counter is wider than the 8-bit port count, so the loop still
    // ends at 255 ports, where an 8-bit counter would wrap to 0 and go on.
    for (std::uint32_t port = 1; port <= portCount; ++port) {
        Usb::ConnectionInfo info;
        // Status 1 means a connected device; other values cover empty ports and failed
        // connections. The status is looked at only after a successful query, since info is not
        // filled otherwise.
        if (GetPortConnectionInfo(hub.get(), port, info) != 0 || info.connectionStatus != 1) {
            continue;
        }
        if (info.deviceIsHub != 0) {
            VString externalHub;
            if (const std::uint32_t named = GetExternalHubName(hub.get(), port, externalHub); named != 0) {
                VF_LOG(Category, 4,
                       u"VUSBHostController::EnumerateHub: error obtaining external hub name for file '%ts'",
                       hubPath.data());
                // Unlike a failing device, a hub that cannot be named stops the walk, because
                // everything below it would be missing from the result.
                return static_cast<VUSBResult>(named);
            }
            const VUSBResult walked = enumerateHub(externalHub, devices);
            if (walked != VUSBResult::SUCCESS) {
                VF_LOG(Category, 4,
                       u"VUSBHostController::EnumerateHub: error enumerating external hub name for file '%ts'",
                       hubPath.data());
                return walked;
            }
            continue;
        }

        const std::uint8_t* descriptor = info.deviceDescriptor;
        std::uint16_t languageId = 0;
        // Must come before the string requests, which need the language. The return value carries
        // no news; a device without a language table is asked with language 0.
        GetLanguageId(hub.get(), port, languageId);
        // A string index of 0: the device has no such string, and nothing is asked.
        VString serialNumber, product, manufacturer;
        const std::pair<int, VString*> strings[] = {{DescriptorSerialNumber, &serialNumber},
                                                    {DescriptorProduct, &product},
                                                    {DescriptorManufacturer, &manufacturer}};
        // A failed string request leaves its text empty and does not drop the device.
        for (const auto& [offset, text] : strings) {
            if (descriptor[offset] != 0) {
                GetStringDescriptor(hub.get(), port, descriptor[offset], languageId, *text);
            }
        }
        VString driverKey;
        if (GetPortDriverKeyName(hub.get(), port, driverKey) != 0) {
            // Without the driver key nothing links this port to a printing interface, so the
            // device is left out.
            continue;
        }
        VUSBMiscInfoMap miscInfo;
        VString instanceId, interfacePathOfDevice;
        // The return value of GetChildDevicePath is not needed: if either lookup fails, the path
        // stays empty and the check below skips the device.
        if (GetDeviceInstanceId(driverKey, instanceId) == 0) {
            GetChildDevicePath(instanceId, interfacePathOfDevice, miscInfo);
        }
        if (interfacePathOfDevice.isEmpty()) {
            continue; // not a printing device
        }
        VString identifier;
        // An identifier that cannot be read stays empty, and the device is listed all the same.
        GetDeviceId(interfacePathOfDevice, identifier);
        VUSBMiscInfoValue controllerEntry;
        controllerEntry.kind = VUSBMiscInfoValue::Text;
        controllerEntry.text = serviceName;
        // Added next to the registry values that GetChildDevicePath put in the map. The text is
        // empty when the controller's service name could not be read.
        miscInfo[VString(u"Host controller")] = controllerEntry;

        auto* device = new (std::nothrow) VUSBDeviceInfoImpl();
        // When memory runs out only this device is lost; the walk goes on with the next port.
        if (device == nullptr) {
            continue;
        }
        device->vendorId = Le16(descriptor + DescriptorVendorId);
        device->productId = Le16(descriptor + DescriptorProductId);
        device->serialNumber = serialNumber;
        device->product = product;
        device->manufacturer = manufacturer;
        device->configurationCount = descriptor[DescriptorConfigurations];
        device->ieee1284Id = identifier;
        device->found = true;
        device->devicePath = interfacePathOfDevice;
        device->miscInfo = miscInfo;
        Common::VSP<VUSBDeviceInfoImpl> held(device);
        if (held) {
            devices.push_back(held);
        }
    }
    return VUSBResult::SUCCESS;
}

// Two calls: a short one that reports the full reply length, then one with room for all of it. The
// name is written only when both succeed.
std::uint32_t GetRootHubName(Usb::Handle controller, VString& name)
{
    Usb::Service& usb = Usb::Current();
    std::uint32_t actual = 0;
    // 6 bytes are the 4-byte header plus one 16-bit unit, just enough for the control to report
    // the real length.
    if (usb.GetRootHubName(controller, 6, &actual, nullptr) != Usb::Success) {
        VF_LOG(Category, 4, u"USB GetRootHubName: IOCTL_USB_GET_ROOT_HUB_NAME failed");
        return 1;
    }
    // At least 7 bytes are required, so a 6-byte reply holding just the header and a terminator is
    // refused as nameless. A name of 10 units with its terminator takes 4 + 22 = 26 bytes. The
    // upper bound keeps a wild length from sizing the second request.
    if (actual < RootHubHeader + 3 || actual > MaxNameReply) {
        VF_LOG(Category, 4, u"USB GetRootHubName: ioctrl sizeof mismatch");
        return 1;
    }
    std::u16string text;
    if (usb.GetRootHubName(controller, actual, &actual, &text) != Usb::Success) {
        VF_LOG(Category, 4, u"USB GetRootHubName: IOCTL_USB_GET_ROOT_HUB_NAME failed");
        return 1;
    }
    name = Text(text);
    return 0;
}

// The same two calls as in GetRootHubName, but addressed to one port of a hub and with the longer
// connection header.
std::uint32_t GetExternalHubName(Usb::Handle hub, std::uint32_t port, VString& name)
{
    Usb::Service& usb = Usb::Current();
    std::uint32_t actual = 0;
    // 10 bytes are the 8-byte header plus one 16-bit unit.
    if (usb.GetConnectionName(hub, port, 10, &actual, nullptr) != Usb::Success) {
        VF_LOG(Category, 4, u"USB GetExternalHubName: IOCTL_USB_GET_NODE_CONNECTION_NAME failed");
        return 1;
    }
    // The limit is 11 here, so header and terminator alone, 10 bytes, are refused.
    if (actual < ConnectionHeader + 3 || actual > MaxNameReply) {
        VF_LOG(Category, 4, u"USB GetExternalHubName: ioctrl sizeof mismatch");
        return 1;
    }
    std::u16string text;
    if (usb.GetConnectionName(hub, port, actual, &actual, &text) != Usb::Success) {
        VF_LOG(Category, 4, u"USB GetExternalHubName: IOCTL_USB_GET_NODE_CONNECTION_NAME failed");
        return 1;
    }
    name = Text(text);
    return 0;
}

// Works on a local reply and copies it to info only on success, so a failed call leaves the
// caller's data untouched.
std::uint32_t GetPortConnectionInfo(Usb::Handle hub, std::uint32_t port, Usb::ConnectionInfo& info)
{
    Usb::Service& usb = Usb::Current();
    Usb::ConnectionInfo reply;
    reply.portNumber = port;
    if (usb.GetConnectionInformation(hub, port, true, &reply) == Usb::Success) {
        info = reply;
        return 0;
    }
    VF_LOG(Category, 2,
           u"USB GetPortConnectionInfo: failed to get node connection information, try to use supporting for Win2000");
    // Reset, so nothing that the failed first attempt may have written reaches the second; the
    // port number has to be set again.
    reply = Usb::ConnectionInfo{};
    reply.portNumber = port;
    if (usb.GetConnectionInformation(hub, port, false, &reply) == Usb::Success) {
        info = reply;
        return 0;
    }
    VF_LOG(Category, 2, u"USB GetPortConnectionInfo: failed to get node connection information");
    return 1;
}

// On failure text keeps what it held; enumerateHub and GetLanguageId rely on this by passing in
// empty texts.
std::uint32_t GetStringDescriptor(Usb::Handle hub, std::uint32_t port, std::uint8_t index, std::uint16_t languageId,
                                  VString& text)
{
    std::u16string reply;
    const std::uint32_t error = Usb::Current().GetStringDescriptor(hub, port, index, languageId, &reply);
    if (error != Usb::Success) {
        VF_LOG(Category, 2, u"USB GetStringDescriptor: failed to get string descriptor, error 0x%X : %ts", error,
               SystemErrorText(error).data());
        return 1;
    }
    text = Text(reply);
    return 0;
}

std::uint32_t GetLanguageId(Usb::Handle hub, std::uint32_t port, std::uint16_t& languageId)
{
    VString table;
    // By the USB standard, string index 0 holds the table of language ids instead of a text. Read
    // as 16-bit units, its first unit is the first language, for example 0x0409 for US English.
    GetStringDescriptor(hub, port, 0, 0, table);
    if (table.isEmpty()) {
        VF_LOG(Category, 3, u"Cannot get language ID");
        languageId = 0;
    } else {
        // Reading the first unit needs the emptiness check above.
        languageId = *table.at(0);
    }
    return 0;
}

// Reads in one call with the largest buffer instead of asking for the length first. The limit of
// 10 bytes lets a reply of header and terminator through, which gives an empty key.
std::uint32_t GetPortDriverKeyName(Usb::Handle hub, std::uint32_t port, VString& driverKey)
{
    std::uint32_t actual = 0;
    std::u16string text;
    const std::uint32_t error = Usb::Current().GetDriverKeyName(hub, port, MaxNameReply, &actual, &text);
    // The reply must hold its header and a terminator, and fit the buffer it was read into.
    if (error != Usb::Success || actual < ConnectionHeader + 2 || actual > MaxNameReply) {
        VF_LOG(Category, 2, u"USB GetPortDriverName: failed to get node driver name");
        return 1;
    }
    driverKey = Text(text);
    return 0;
}

} // namespace VeltrixFramework::USBSDK::Inner
