#pragma once
// Transfers to one USB printing device found by the walk:
//   VUSBDevice opens the device's printing interface for overlapped I/O and owns the handle;
//   VUSBDeviceControl makes control transfers through the printing interface's controls;
//   VUSBInterface makes bulk reads and writes.
// A control and an interface borrow the device's handle. A device is claimed by at most one
// control and one interface at a time, and cannot be closed while claimed. Each facade forwards
// to an implementation object; a facade without one answers UNKNOWN (false) and does nothing.
//
// Usual order: build the device, the control and the interface on it; open the device, then
// the control and/or the interface; transfer; delete the interface, the control, the device.

#include <cstdint>
#include <memory>

#include "Cmn/Common/VNoncopyable.h"
#include "Cmn/Common/VSP.h"
#include "Cmn/USBSDK/VUSBDeviceRecord.h"
#include "Cmn/USBSDK/VUSBResult.h"
#include "Win/USBSDK/VUSBSystem.h"

namespace VeltrixFramework::USBSDK {

namespace Inner {

class VUSBDeviceImpl : public Common::VNoncopyable {
public:
    explicit VUSBDeviceImpl(const Common::VSP<VUSBDeviceInfoImpl>& info) : info_(info) {}

    // MISUSE without device information, when open already or for an empty device path;
    // otherwise opens the path for reading and writing without sharing, overlapped.
    VUSBResult open();
    // False when not open or while claimed.
    bool close();
    bool isOpen() const noexcept { return handle_.isValid(); }
    Platform::Usb::Handle handle() const noexcept { return handle_.get(); }

    bool controlClaimed = false;
    bool interfaceClaimed = false;

private:
    Common::VSP<VUSBDeviceInfoImpl> info_;
    VFileHolder handle_;
};

// What a control and an interface share: the device they claim, its borrowed handle while
// open, and an event of their own for the overlapped operations.
class VUSBChannelImpl : public Common::VNoncopyable {
protected:
    VUSBChannelImpl(const Common::VSP<VUSBDeviceImpl>& device, bool VUSBDeviceImpl::*claim, const char16_t* eventMessage)
        : device_(device), claim_(claim), eventMessage_(eventMessage)
    {
    }
    ~VUSBChannelImpl() { closeChannel(); }

    VUSBResult openChannel();
    void closeChannel() noexcept;

    Common::VSP<VUSBDeviceImpl> device_;
    Platform::Usb::Handle handle_ = Platform::Usb::NoHandle;
    VEventHolder event_;

public:
    bool isOpen() const noexcept { return handle_ != Platform::Usb::NoHandle; }

private:
    bool VUSBDeviceImpl::*claim_;
    const char16_t* eventMessage_;
};

class VUSBDeviceControlImpl : public VUSBChannelImpl {
public:
    explicit VUSBDeviceControlImpl(const Common::VSP<VUSBDeviceImpl>& device);

    VUSBResult open() { return openChannel(); }
    void close() noexcept { closeChannel(); }
    // Device-to-host requests only: 0xC1 (vendor, interface) as the vendor get-command, 0xA1
    // (class, interface) as the IEEE 1284 identifier control, which ignores request, value and
    // index; any other request type is PIPE without I/O.
    VUSBResult controlTransfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                               std::uint16_t index, std::uint8_t* data, std::uint16_t length, std::uint32_t timeoutMs,
                               std::uint16_t* transferred);
};

class VUSBInterfaceImpl : public VUSBChannelImpl {
public:
    explicit VUSBInterfaceImpl(const Common::VSP<VUSBDeviceImpl>& device);

    VUSBResult open() { return openChannel(); }
    // One read of at most 4096 bytes.
    VUSBResult bulkRead(std::uint8_t* buffer, std::uint32_t length, std::uint32_t timeoutMs, std::uint32_t* read);
    // Pieces of at most 4096 bytes within one time-out for the whole write.
    VUSBResult bulkWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t timeoutMs,
                         std::uint32_t* written);
};

} // namespace Inner

class VUSBDevice {
public:
    // A closed device sharing the record's implementation object.
    explicit VUSBDevice(const VUSBDeviceRecord& record);

    VUSBResult open();
    bool close();

    const Common::VSP<Inner::VUSBDeviceImpl>& impl() const noexcept { return impl_; }

private:
    Common::VSP<Inner::VUSBDeviceImpl> impl_;
};

class VUSBDeviceControl : public Common::VNoncopyable {
public:
    explicit VUSBDeviceControl(VUSBDevice& device);

    VUSBResult open();
    void close();
    bool isOpen() const;
    VUSBResult controlTransfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                               std::uint16_t index, std::uint8_t* data, std::uint16_t length, std::uint32_t timeoutMs,
                               std::uint16_t& transferred);

private:
    std::unique_ptr<Inner::VUSBDeviceControlImpl> impl_;
};

class VUSBInterface : public Common::VNoncopyable {
public:
    explicit VUSBInterface(VUSBDevice& device);

    VUSBResult open();
    bool isOpen() const;
    VUSBResult bulkRead(std::uint8_t* buffer, std::uint32_t length, std::uint32_t timeoutMs, std::uint32_t& read);
    VUSBResult bulkWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t timeoutMs,
                         std::uint32_t& written);

private:
    std::unique_ptr<Inner::VUSBInterfaceImpl> impl_;
};

} // namespace VeltrixFramework::USBSDK
