#pragma once
// The USB search of the search engine: the devices the finder lists whose IEEE 1284 identifier
// passes a device-kind mask, each delivered as a VUSBDeviceInfo, in a vector or one by one to a
// sink.

#include <cstdint>
#include <vector>

#include "Cmn/Common/VUSBDeviceInfo.h"
#include "Cmn/DiscoverySDK/DeviceKind.h"
#include "Cmn/USBSDK/VUSBResult.h"
#include "Win/USBSDK/VUSBDeviceFinder.h"

namespace VeltrixFramework::DiscoverySDK {

// Receives each device of a USB discovery. The record lives for the call; the sink copies what
// it keeps. What it answers is ignored: it cannot end the discovery.
class IVUSBForEachFunctor {
public:
    virtual ~IVUSBForEachFunctor() = default;
    virtual bool operator()(const Common::USB::VUSBDeviceInfo& device) = 0;
};

// Hands every record that the kind mask keeps to a sink, and always goes on.
class VForEachDeviceFunctor : public USBSDK::VUSBDeviceFinder::VFunctor {
public:
    VForEachDeviceFunctor(VDeviceKindMask mask, IVUSBForEachFunctor& sink) : mask_(mask), sink_(&sink) {}
    bool operator()(USBSDK::VUSBDeviceRecord& record) override;

private:
    VDeviceKindMask mask_;
    IVUSBForEachFunctor* sink_;
};

class VUSBDiscovery {
public:
    // Bit 0x1 keeps every device, also one without an identifier; the other bits select kinds.
    explicit VUSBDiscovery(VDeviceKindMask mask = VDeviceKindMask()) : mask_(mask) {}

    // The kept devices; empty when the search fails (which is logged under "VF_DISCOVERY_SDK").
    void getDevices(std::vector<Common::USB::VUSBDeviceInfo>& devices) const;
    // Each kept device to the sink; the search's result.
    USBSDK::VUSBResult forEachDevice(IVUSBForEachFunctor& sink) const;

    // Whether a device with this identifier is kept: bit 0x1, or the kind test with the scanner
    // flag clear.
    static bool Keeps(VDeviceKindMask mask, const Common::VString& identifier);

private:
    VDeviceKindMask mask_;
};

} // namespace VeltrixFramework::DiscoverySDK
