#include "Win/USBSDK/VUSBDevice.h"

#include <algorithm>
#include <new>

#include "Cmn/Common/Logger.h"
#include "Platform/Clock.h"

namespace VeltrixFramework::USBSDK {

namespace Usb = Platform::Usb;
using Common::VSP;
using Common::VString;

namespace {

constexpr const char16_t* Category = u"VF_USB_SDK";
// The printing interface moves bulk data in pieces of at most this many bytes.
constexpr std::uint32_t MaxPiece = 4096;

} // namespace

namespace Inner {

VUSBResult VUSBDeviceImpl::open()
{
    if (!info_ || handle_.isValid()) {
        return VUSBResult::MISUSE;
    }
    const VString& path = info_->devicePath;
    if (path.isEmpty()) {
        return VUSBResult::MISUSE;
    }
    Usb::Handle handle = Usb::NoHandle;
    const std::uint32_t error = Usb::Current().CreateFile(std::u16string_view(path.c_str(), path.length()),
                                                          Usb::AccessRead | Usb::AccessWrite, 0,
                                                          Usb::FlagOverlapped, &handle);
    if (error != Usb::Success) {
        VF_LOG(Category, 0, u"[ERROR] VUSBDeviceImpl::open: cannot open device, error 0x%X: %ts", error,
               SystemErrorText(error).c_str());
        return USBResultFromError(error);
    }
    handle_.reset(handle);
    return VUSBResult::SUCCESS;
}

bool VUSBDeviceImpl::close()
{
    if (!handle_.isValid() || controlClaimed || interfaceClaimed) {
        return false;
    }
    handle_.reset();
    return true;
}

VUSBResult VUSBChannelImpl::openChannel()
{
    if (!device_ || !device_->isOpen() || isOpen() || (*device_).*claim_) {
        return VUSBResult::MISUSE;
    }
    if (!event_.isValid()) {
        Usb::Event event = Usb::NoEvent;
        const std::uint32_t error = Usb::Current().CreateEvent(&event);
        if (error != Usb::Success || event == Usb::NoEvent) {
            VF_LOG(Category, 0, eventMessage_, error, SystemErrorText(error).c_str());
            return VUSBResult::UNKNOWN;
        }
        event_.reset(event);
    }
    (*device_).*claim_ = true;
    handle_ = device_->handle();
    return VUSBResult::SUCCESS;
}

void VUSBChannelImpl::closeChannel() noexcept
{
    if (isOpen()) {
        (*device_).*claim_ = false;
        handle_ = Usb::NoHandle;
    }
}

VUSBDeviceControlImpl::VUSBDeviceControlImpl(const VSP<VUSBDeviceImpl>& device)
    : VUSBChannelImpl(device, &VUSBDeviceImpl::controlClaimed,
                      u"[ERROR] VUSBDeviceControlImpl::open: cannot create event, error 0x%X: %ts")
{
}

VUSBResult VUSBDeviceControlImpl::controlTransfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                                  std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                                  std::uint32_t timeoutMs, std::uint16_t* transferred)
{
    *transferred = 0;
    if (!isOpen()) {
        return VUSBResult::MISUSE;
    }
    if (length == 0) {
        return VUSBResult::SUCCESS;
    }
    if (requestType != 0xC1 && requestType != 0xA1) {
        return VUSBResult::PIPE;
    }
    // The printing interface's controls take value and index big-endian.
    const std::uint8_t block[5] = {request, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value),
                                   static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    Usb::Service& usb = Usb::Current();
    usb.ResetEvent(event_.get());
    std::uint32_t count = 0;
    const std::uint32_t started =
        requestType == 0xC1
            ? usb.VendorGetCommand(handle_, block, sizeof block, data, length, event_.get(), &count)
            : usb.GetDeviceId(handle_, Usb::IdControl::UsbPrintGet1284Id, block, sizeof block, data, length,
                              event_.get(), &count);
    std::uint32_t error = 0;
    const VUSBResult result = WaitForOverlapped(handle_, started, event_.get(), timeoutMs, &count, &error);
    if (result != VUSBResult::SUCCESS && result != VUSBResult::TIMEOUT) {
        VF_LOG(Category, 0, u"[ERROR] VUSBDeviceControlImpl::controlTransfer: error 0x%X: %ts", error,
               SystemErrorText(error).c_str());
    }
    *transferred = static_cast<std::uint16_t>(count);
    return result;
}

VUSBInterfaceImpl::VUSBInterfaceImpl(const VSP<VUSBDeviceImpl>& device)
    : VUSBChannelImpl(device, &VUSBDeviceImpl::interfaceClaimed,
                      u"[ERROR] VUSBInterfaceImpl::open: cannot create event, error 0x%X: %ts")
{
}

VUSBResult VUSBInterfaceImpl::bulkRead(std::uint8_t* buffer, std::uint32_t length, std::uint32_t timeoutMs,
                                       std::uint32_t* read)
{
    *read = 0;
    if (!isOpen()) {
        return VUSBResult::MISUSE;
    }
    if (length == 0) {
        return VUSBResult::SUCCESS;
    }
    Usb::Service& usb = Usb::Current();
    usb.ResetEvent(event_.get());
    std::uint32_t count = 0;
    const std::uint32_t started = usb.ReadFile(handle_, buffer, std::min(length, MaxPiece), event_.get(), &count);
    std::uint32_t error = 0;
    const VUSBResult result = WaitForOverlapped(handle_, started, event_.get(), timeoutMs, &count, &error);
    if (result == VUSBResult::SUCCESS) {
        *read = count;
    } else if (result == VUSBResult::TIMEOUT) {
        VF_LOG(Category, 0, u"[ERROR] VUSBInterfaceImpl::bulkRead: timed out");
    } else {
        VF_LOG(Category, 0, u"[ERROR] VUSBInterfaceImpl::bulkRead: error 0x%X: %ts", error,
               SystemErrorText(error).c_str());
    }
    return result;
}

VUSBResult VUSBInterfaceImpl::bulkWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t timeoutMs,
                                        std::uint32_t* written)
{
    *written = 0;
    if (!isOpen()) {
        return VUSBResult::MISUSE;
    }
    if (length == 0) {
        return VUSBResult::SUCCESS;
    }
    Usb::Service& usb = Usb::Current();
    // One budget for the whole write, measured on the tick count modulo 2^32.
    const std::uint32_t start = Platform::TickCount();
    std::uint32_t budget = timeoutMs;
    for (;;) {
        usb.ResetEvent(event_.get());
        std::uint32_t count = 0;
        const std::uint32_t piece = std::min(length - *written, MaxPiece);
        const std::uint32_t started = usb.WriteFile(handle_, data + *written, piece, event_.get(), &count);
        std::uint32_t error = 0;
        const VUSBResult result = WaitForOverlapped(handle_, started, event_.get(), budget, &count, &error);
        *written += std::min(count, piece);
        if (result == VUSBResult::TIMEOUT) {
            VF_LOG(Category, 0, u"[ERROR] VUSBInterfaceImpl::bulkWrite: timed out");
            return result;
        }
        if (result != VUSBResult::SUCCESS) {
            VF_LOG(Category, 0, u"[ERROR] VUSBInterfaceImpl::bulkWrite: error 0x%X: %ts", error,
                   SystemErrorText(error).c_str());
            return result;
        }
        if (*written >= length) {
            return VUSBResult::SUCCESS;
        }
        const std::uint32_t elapsed = Platform::TickCount() - start;
        if (elapsed >= timeoutMs) {
            VF_LOG(Category, 0, u"[ERROR] VUSBInterfaceImpl::bulkWrite: timed out");
            return VUSBResult::TIMEOUT;
        }
        budget = timeoutMs - elapsed;
    }
}

} // namespace Inner

VUSBDevice::VUSBDevice(const VUSBDeviceRecord& record)
    : impl_(new (std::nothrow) Inner::VUSBDeviceImpl(record.getImpl()))
{
}

VUSBResult VUSBDevice::open() { return impl_ ? impl_->open() : VUSBResult::UNKNOWN; }

bool VUSBDevice::close() { return impl_ ? impl_->close() : false; }

VUSBDeviceControl::VUSBDeviceControl(VUSBDevice& device)
    : impl_(new (std::nothrow) Inner::VUSBDeviceControlImpl(device.impl()))
{
}

VUSBResult VUSBDeviceControl::open() { return impl_ ? impl_->open() : VUSBResult::UNKNOWN; }

void VUSBDeviceControl::close()
{
    if (impl_) {
        impl_->close();
    }
}

bool VUSBDeviceControl::isOpen() const { return impl_ ? impl_->isOpen() : false; }

VUSBResult VUSBDeviceControl::controlTransfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                              std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                              std::uint32_t timeoutMs, std::uint16_t& transferred)
{
    if (!impl_) {
        transferred = 0;
        return VUSBResult::UNKNOWN;
    }
    return impl_->controlTransfer(requestType, request, value, index, data, length, timeoutMs, &transferred);
}

VUSBInterface::VUSBInterface(VUSBDevice& device) : impl_(new (std::nothrow) Inner::VUSBInterfaceImpl(device.impl())) {}

VUSBResult VUSBInterface::open() { return impl_ ? impl_->open() : VUSBResult::UNKNOWN; }

bool VUSBInterface::isOpen() const { return impl_ ? impl_->isOpen() : false; }

VUSBResult VUSBInterface::bulkRead(std::uint8_t* buffer, std::uint32_t length, std::uint32_t timeoutMs,
                                   std::uint32_t& read)
{
    if (!impl_) {
        read = 0;
        return VUSBResult::UNKNOWN;
    }
    return impl_->bulkRead(buffer, length, timeoutMs, &read);
}

VUSBResult VUSBInterface::bulkWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t timeoutMs,
                                    std::uint32_t& written)
{
    if (!impl_) {
        written = 0;
        return VUSBResult::UNKNOWN;
    }
    return impl_->bulkWrite(data, length, timeoutMs, &written);
}

} // namespace VeltrixFramework::USBSDK
