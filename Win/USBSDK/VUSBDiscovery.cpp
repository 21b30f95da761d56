#include "Win/USBSDK/VUSBDiscovery.h"

#include "Cmn/Common/Logger.h"

namespace VeltrixFramework::DiscoverySDK {

using Common::USB::VUSBDeviceInfo;

bool VUSBDiscovery::Keeps(VDeviceKindMask mask, const Common::VString& identifier)
{
    const std::uint32_t bits = mask;
    return (bits & VDeviceKindMask::Any) != 0 || MatchesKindMask(identifier, bits, false);
}

bool VForEachDeviceFunctor::operator()(USBSDK::VUSBDeviceRecord& record)
{
    if (VUSBDiscovery::Keeps(mask_, record.getIEEE1284Id())) {
        const VUSBDeviceInfo device(record);
        (*sink_)(device);
    }
    return true;
}

USBSDK::VUSBResult VUSBDiscovery::forEachDevice(IVUSBForEachFunctor& sink) const
{
    VForEachDeviceFunctor functor(mask_, sink);
    return USBSDK::VUSBDeviceFinder::FindAllDevices(functor);
}

void VUSBDiscovery::getDevices(std::vector<VUSBDeviceInfo>& devices) const
{
    devices.clear();
    std::vector<USBSDK::VUSBDeviceRecord> records;
    const USBSDK::VUSBResult found = USBSDK::VUSBDeviceFinder::FindAllDevices(records);
    if (found != USBSDK::VUSBResult::SUCCESS) {
        VF_LOG(u"VF_DISCOVERY_SDK", 3, u"FindAllDevices returned %ts", USBSDK::USBResultName(found));
        return;
    }
    for (const USBSDK::VUSBDeviceRecord& record : records) {
        if (Keeps(mask_, record.getIEEE1284Id())) {
            devices.emplace_back(record);
        }
    }
}

} // namespace VeltrixFramework::DiscoverySDK
