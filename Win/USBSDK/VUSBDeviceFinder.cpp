#include "Win/USBSDK/VUSBDeviceFinder.h"

#include "Cmn/Common/Logger.h"
#include "Win/USBSDK/VUSBExtendedDeviceId.h"
#include "Win/USBSDK/VUSBHostController.h"

namespace VeltrixFramework::USBSDK {

using Common::VString;

bool VUSBDeviceFinder::VAllFunctor::operator()(VUSBDeviceRecord& record)
{
    records_->push_back(record);
    return true;
}

VUSBDeviceFinder::VANDFilterFunctor::VANDFilterFunctor(std::uint16_t vendorId, std::uint16_t productId,
                                                       const VString& serialNumber, const VString& product,
                                                       const VString& manufacturer, const VString& devicePath,
                                                       VAllFunctor& receiver)
    : vendorId_(vendorId),
      productId_(productId),
      serialNumber_(serialNumber),
      product_(product),
      manufacturer_(manufacturer),
      devicePath_(devicePath),
      receiver_(&receiver)
{
}

bool VUSBDeviceFinder::VANDFilterFunctor::operator()(VUSBDeviceRecord& record)
{
    const Inner::VUSBDeviceInfoImpl& info = record.getDeviceInfo();
    // A mismatch goes on with the search without keeping the device.
    if (vendorId_ != 0 && vendorId_ != info.vendorId) return true;
    if (productId_ != 0 && productId_ != info.productId) return true;
    const std::pair<const VString*, const VString*> texts[] = {{&serialNumber_, &info.serialNumber},
                                                               {&product_, &info.product},
                                                               {&manufacturer_, &info.manufacturer},
                                                               {&devicePath_, &record.getDevicePath()}};
    for (const auto& [wanted, actual] : texts) {
        if (!wanted->isEmpty() && wanted->compare(*actual) != 0) {
            return true;
        }
    }
    return (*receiver_)(record);
}

VUSBResult VUSBDeviceFinder::FindAllDevices(VFunctor& functor)
{
    std::vector<Inner::VUSBHostController> controllers;
    const VUSBResult listed = Inner::VUSBHostController::GetUSBHostControllers(controllers);
    if (listed != VUSBResult::SUCCESS) {
        return listed;
    }
    for (const Inner::VUSBHostController& controller : controllers) {
        Inner::VUSBDeviceInfoList devices;
        const VUSBResult walked = controller.getUSBDevices(devices);
        if (walked != VUSBResult::SUCCESS) {
            // The controller's devices are dropped, also those found before the failure.
            VF_LOG(u"VF_USB_SDK", 3, u"Cannot get USB devices from '%ts' controller ret = %ts",
                   controller.interfacePath.data(), USBResultName(walked));
            continue;
        }
        for (const Common::VSP<Inner::VUSBDeviceInfoImpl>& device : devices) {
            VUSBDeviceRecord record(device);
            Inner::FillExtendedDeviceID(record);
            if (!functor(record)) {
                return VUSBResult::SUCCESS;
            }
        }
    }
    return VUSBResult::SUCCESS;
}

VUSBResult VUSBDeviceFinder::FindAllDevices(std::vector<VUSBDeviceRecord>& records)
{
    records.clear();
    VAllFunctor all(records);
    return FindAllDevices(all);
}

VUSBResult VUSBDeviceFinder::FindAllDevices(std::uint16_t vendorId, std::uint16_t productId,
                                            const VString& serialNumber, const VString& product,
                                            const VString& manufacturer, const VString& devicePath,
                                            std::vector<VUSBDeviceRecord>& records)
{
    records.clear();
    VAllFunctor all(records);
    VANDFilterFunctor filter(vendorId, productId, serialNumber, product, manufacturer, devicePath, all);
    return FindAllDevices(filter);
}

} // namespace VeltrixFramework::USBSDK
