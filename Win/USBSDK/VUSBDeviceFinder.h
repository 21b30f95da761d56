#pragma once
// The search for USB printing devices: the host-controller and hub walk over every controller,
// each found device's extended identifier filled, and every record handed to a functor, which
// may end the search. Two front ends collect the records: every device, or the devices that
// match a set of ids and texts.

#include <cstdint>
#include <vector>

#include "Cmn/Common/VString.h"
#include "Cmn/USBSDK/VUSBDeviceRecord.h"
#include "Cmn/USBSDK/VUSBResult.h"

namespace VeltrixFramework::USBSDK {

class VUSBDeviceFinder {
public:
    // Called with each record; answers true to go on with the search, false to end it. The
    // record lives for the call: a functor that keeps it makes a copy.
    class VFunctor {
    public:
        virtual ~VFunctor() = default;
        virtual bool operator()(VUSBDeviceRecord& record) = 0;
    };

    // Appends a copy of every record to the output.
    class VAllFunctor : public VFunctor {
    public:
        explicit VAllFunctor(std::vector<VUSBDeviceRecord>& records) : records_(&records) {}
        bool operator()(VUSBDeviceRecord& record) override;

    private:
        std::vector<VUSBDeviceRecord>* records_;
    };

    // Hands the records that match every given criterion to a VAllFunctor. An id of 0 and an
    // empty text match anything; texts compare exactly (case included).
    class VANDFilterFunctor : public VFunctor {
    public:
        VANDFilterFunctor(std::uint16_t vendorId, std::uint16_t productId, const Common::VString& serialNumber,
                          const Common::VString& product, const Common::VString& manufacturer,
                          const Common::VString& devicePath, VAllFunctor& receiver);
        bool operator()(VUSBDeviceRecord& record) override;

    private:
        std::uint16_t vendorId_;
        std::uint16_t productId_;
        Common::VString serialNumber_;
        Common::VString product_;
        Common::VString manufacturer_;
        Common::VString devicePath_;
        VAllFunctor* receiver_;
    };

    // Walks every controller and calls functor with each device. Fails only when the
    // controllers cannot be listed; a controller whose walk fails is logged and its devices
    // dropped. A functor's false ends the search with SUCCESS.
    static VUSBResult FindAllDevices(VFunctor& functor);
    // Every device.
    static VUSBResult FindAllDevices(std::vector<VUSBDeviceRecord>& records);
    // The devices that match every given criterion (0 and empty texts: any).
    static VUSBResult FindAllDevices(std::uint16_t vendorId, std::uint16_t productId,
                                     const Common::VString& serialNumber, const Common::VString& product,
                                     const Common::VString& manufacturer, const Common::VString& devicePath,
                                     std::vector<VUSBDeviceRecord>& records);
};

} // namespace VeltrixFramework::USBSDK
