#pragma once
// A scripted USB topology for the walk's tests: host controllers with root hubs, external hubs
// and printing devices on hub ports, each device with its device node, its printing interface
// (on the device itself or on a child of a composite device), the interface's registry values
// and the IEEE 1284 identifier its interface answers.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Platform/Usb.h"
#include "tests/fakes/usb/FakeUsb.h"

namespace UsbTest {

struct DeviceSpec {
    std::uint16_t vendorId = 0x04B8;
    std::uint16_t productId = 0x0005;
    std::u16string serialNumber = u"SN01";
    std::u16string product = u"Printer 5";
    std::u16string manufacturer = u"Acme";
    std::uint8_t configurations = 1;
    // String indices; 0 means the device has no such string.
    std::uint8_t iManufacturer = 1, iProduct = 2, iSerialNumber = 3;
    bool hasLanguageTable = true;
    bool printer = true;    // carries a printing interface
    bool composite = false; // the printing interface is a child of the device
    std::u16string identifier = u"MFG:Acme;MDL:Printer 5;CMD:PCL;";
    std::optional<std::uint32_t> portNumber = 1; // the interface's "Port Number" value
};

class Topology {
public:
    Topology() : scope_(fake)
    {
        fake.onTransfer = [this](const FakeUsb::Request& request) {
            FakeUsb::Reply reply;
            if (request.call == FakeUsb::Call::VendorGetCommand && extendedIds.count(request.path) != 0) {
                const std::string& text = extendedIds[request.path];
                reply.bytes.assign(text.begin(), text.end());
                reply.bytes.push_back(0);
                return reply;
            }
            if (request.call != FakeUsb::Call::GetDeviceId) {
                reply.result = Platform::Usb::InvalidFunction;
                return reply;
            }
            const auto found = identifiers_.find(request.path);
            if (found == identifiers_.end() || found->second.empty()) {
                reply.result = Platform::Usb::InvalidFunction;
                return reply;
            }
            // A two-byte big-endian length, then the text.
            const std::string& text = found->second;
            reply.bytes.resize(text.size() + 2);
            reply.bytes[0] = static_cast<std::uint8_t>((text.size() + 2) >> 8);
            reply.bytes[1] = static_cast<std::uint8_t>(text.size() + 2);
            std::copy(text.begin(), text.end(), reply.bytes.begin() + 2);
            return reply;
        };
    }

    // A controller with its root hub; answers the root hub.
    FakeUsb::Hub& controller(const std::u16string& name, std::optional<std::u16string> service = u"usbehci")
    {
        fake.addController(ControllerPath(name), u"ROOT_" + name, std::move(service));
        return fake.addHub(u"ROOT_" + name);
    }
    static std::u16string ControllerPath(const std::u16string& name)
    {
        return u"\\\\?\\usb#root_hub#" + name + u"#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
    }

    // A port with nothing connected.
    static void emptyPort(FakeUsb::Hub& hub) { hub.ports.emplace_back(); }

    // An external hub at the next port of hub; answers the new hub.
    FakeUsb::Hub& externalHub(FakeUsb::Hub& hub, const std::u16string& name)
    {
        FakeUsb::Port port;
        port.info.connectionStatus = 1;
        port.info.deviceIsHub = 1;
        port.info.deviceDescriptor[4] = 9;
        port.hubName = name;
        hub.ports.push_back(port);
        return fake.addHub(name);
    }

    // A device at the next port of hub; answers its printing interface's path (empty: none).
    std::u16string device(FakeUsb::Hub& hub, const DeviceSpec& spec)
    {
        const std::u16string id = std::u16string(u"dev") + char16_t(u'A' + devices_++);
        FakeUsb::Port port;
        port.info.connectionStatus = 1;
        std::uint8_t* d = port.info.deviceDescriptor;
        d[0] = 18;
        d[1] = 1;
        d[8] = static_cast<std::uint8_t>(spec.vendorId);
        d[9] = static_cast<std::uint8_t>(spec.vendorId >> 8);
        d[10] = static_cast<std::uint8_t>(spec.productId);
        d[11] = static_cast<std::uint8_t>(spec.productId >> 8);
        d[14] = spec.iManufacturer;
        d[15] = spec.iProduct;
        d[16] = spec.iSerialNumber;
        d[17] = spec.configurations;
        if (spec.hasLanguageTable) {
            port.strings[0] = std::u16string(1, char16_t{0x0409});
        }
        for (const auto& [index, text] : {std::pair{spec.iManufacturer, &spec.manufacturer},
                                          std::pair{spec.iProduct, &spec.product},
                                          std::pair{spec.iSerialNumber, &spec.serialNumber}}) {
            if (index != 0) {
                port.strings[index] = *text;
            }
        }
        port.driverKey = u"{36fc9e60}\\" + id;
        hub.ports.push_back(port);

        FakeUsb::Node node;
        node.instanceId = u"USB\\" + id;
        node.driver = u"{36fc9e60}\\" + id;
        std::u16string path;
        if (spec.printer) {
            path = u"\\\\?\\usb#vid_04b8&pid_0005#" + id + u"#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
            FakeUsb::Node* carrier = &node;
            FakeUsb::Node child;
            if (spec.composite) {
                child.instanceId = u"USB\\" + id + u"&MI_01";
                child.driver = u"{4d36e979}\\" + id;
                carrier = &child;
            }
            carrier->interfaceKind = Platform::Usb::ListKind::PrintInterfaces;
            carrier->interfacePath = path;
            carrier->values[u"Base Name"] = FakeUsb::Text(u"USB");
            if (spec.portNumber) {
                carrier->values[u"Port Number"] = FakeUsb::Dword(*spec.portNumber);
            }
            const int parent = fake.addNode(node);
            if (spec.composite) {
                child.parent = parent;
                fake.addNode(child);
            }
            identifiers_[path] = std::string(spec.identifier.begin(), spec.identifier.end());
        } else {
            fake.addNode(node);
        }
        return path;
    }

    FakeUsb::FakeUsbService fake;
    // The extended identifiers the vendor request answers, by interface path.
    std::map<std::u16string, std::string> extendedIds;

private:
    fakes::ScopedService<Platform::Usb::Service> scope_;
    std::map<std::u16string, std::string> identifiers_;
    int devices_ = 0;
};

} // namespace UsbTest
