#pragma once
// What the USB layer's classes share on top of the host's USB service: owners of its handles,
// the wait for an overlapped operation with a time-out, and the host's error text.

#include <cstdint>

#include "Cmn/Common/VNoncopyable.h"
#include "Cmn/Common/VString.h"
#include "Cmn/USBSDK/VUSBResult.h"
#include "Platform/Usb.h"

namespace VeltrixFramework::USBSDK::Inner {

// Owners of one handle of the USB service, each released when the owner goes out of scope
// (or is given another handle). The "none" value of each kind is never released.
template <class T, T None, std::uint32_t (Platform::Usb::Service::*Release)(T)>
class VUSBHandleHolder : public Common::VNoncopyable {
public:
    VUSBHandleHolder() noexcept = default;
    explicit VUSBHandleHolder(T value) noexcept : value_(value) {}
    ~VUSBHandleHolder() { release(); }

    T get() const noexcept { return value_; }
    T* out() noexcept
    {
        release();
        return &value_;
    }
    bool isValid() const noexcept { return value_ != None; }
    void reset(T value = None) noexcept
    {
        release();
        value_ = value;
    }
    void release() noexcept
    {
        if (value_ != None) {
            (Platform::Usb::Current().*Release)(value_);
            value_ = None;
        }
    }

private:
    T value_ = None;
};

using VDeviceListHolder = VUSBHandleHolder<Platform::Usb::DeviceList, Platform::Usb::NoList,
                                           &Platform::Usb::Service::CloseDeviceList>;
using VKeyHolder = VUSBHandleHolder<Platform::Usb::Key, Platform::Usb::NoKey, &Platform::Usb::Service::CloseKey>;
using VFileHolder =
    VUSBHandleHolder<Platform::Usb::Handle, Platform::Usb::NoHandle, &Platform::Usb::Service::CloseHandle>;
using VEventHolder =
    VUSBHandleHolder<Platform::Usb::Event, Platform::Usb::NoEvent, &Platform::Usb::Service::CloseEvent>;

// Waits for an overlapped operation that was started on handle with event and answered
// callResult. Completed at once: SUCCESS with the count the call gave (*transferred as it
// stands). Failed at once: the mapped error. Pending: wait at most timeoutMs; on a time-out
// cancel the handle's I/O and wait for the operation's end, so the caller's buffer is never
// written after the return. Then the operation's own result decides: success is SUCCESS (also
// when it finished while the cancel ran), an abort after the time-out is TIMEOUT, any other
// failure its mapped error. *transferred is the count the operation reports (for a write cut
// by the time-out, the bytes the device accepted). *systemError receives the host error behind
// a failure (0 on success).
VUSBResult WaitForOverlapped(Platform::Usb::Handle handle, std::uint32_t callResult, Platform::Usb::Event event,
                             std::uint32_t timeoutMs, std::uint32_t* transferred, std::uint32_t* systemError);

// The host's text of an error number, without one trailing line feed, then one trailing
// carriage return, then one trailing full stop; empty when the host has none.
Common::VString SystemErrorText(std::uint32_t error);

} // namespace VeltrixFramework::USBSDK::Inner
