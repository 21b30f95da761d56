#pragma once
// What the USB layer's tests share: a fake service with one printing interface installed for the
// test's scope, and a found device record for that interface.

#include <string>

#include "Cmn/Common/VSP.h"
#include "Cmn/USBSDK/VUSBDeviceRecord.h"
#include "Platform/Usb.h"
#include "tests/fakes/usb/FakeUsb.h"

namespace UsbTest {

inline constexpr const char16_t* PrinterPath =
    u"\\\\?\\usb#vid_04b8&pid_0005#1-1:1.0#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// A fake with one printer: a device node 1-1 and its printing interface 1-1:1.0.
class FakePrinter {
public:
    FakePrinter() : scope_(fake)
    {
        FakeUsb::Node device;
        device.instanceId = u"1-1";
        device.driver = u"1-1";
        const int deviceIndex = fake.addNode(device);
        FakeUsb::Node printer;
        printer.instanceId = u"1-1:1.0";
        printer.parent = deviceIndex;
        printer.interfaceKind = Platform::Usb::ListKind::PrintInterfaces;
        printer.interfacePath = PrinterPath;
        fake.addNode(printer);
    }

    FakeUsb::FakeUsbService fake;

private:
    fakes::ScopedService<Platform::Usb::Service> scope_;
};

// A record as the walk makes it for the printer.
inline VeltrixFramework::USBSDK::VUSBDeviceRecord FoundRecord(const char16_t* identifier = u"MFG:Acme;CMD:PCL,EXT;",
                                                              const char16_t* path = PrinterPath)
{
    using VeltrixFramework::USBSDK::Inner::VUSBDeviceInfoImpl;
    auto* info = new VUSBDeviceInfoImpl();
    info->vendorId = 0x04B8;
    info->productId = 0x0005;
    info->serialNumber = u"SN01";
    info->product = u"Printer 5";
    info->manufacturer = u"Acme";
    info->configurationCount = 1;
    info->ieee1284Id = identifier;
    info->found = true;
    info->devicePath = path;
    info->miscInfo[VeltrixFramework::Common::VString(u"Base Name")].kind = 2;
    info->miscInfo[VeltrixFramework::Common::VString(u"Base Name")].text = u"USB";
    return VeltrixFramework::USBSDK::VUSBDeviceRecord(VeltrixFramework::Common::VSP<VUSBDeviceInfoImpl>(info));
}

inline std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        out.push_back(static_cast<char>(*text));
    }
    return out;
}

} // namespace UsbTest
