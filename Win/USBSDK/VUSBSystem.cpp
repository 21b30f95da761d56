#include "Win/USBSDK/VUSBSystem.h"

#include <string>

namespace VeltrixFramework::USBSDK::Inner {

namespace Usb = Platform::Usb;

VUSBResult WaitForOverlapped(Usb::Handle handle, std::uint32_t callResult, Usb::Event event, std::uint32_t timeoutMs,
                             std::uint32_t* transferred, std::uint32_t* systemError)
{
    *systemError = 0;
    if (callResult == Usb::Success) {
        return VUSBResult::SUCCESS;
    }
    if (callResult != Usb::IoPending) {
        *systemError = callResult;
        return USBResultFromError(callResult);
    }
    Usb::Service& usb = Usb::Current();
    bool timedOut = false;
    std::uint32_t waited = usb.WaitForEvent(event, timeoutMs);
    if (waited == Usb::WaitTimeout) {
        timedOut = true;
        usb.CancelIo(handle);
        waited = usb.WaitForEvent(event, Usb::Infinite);
    }
    if (waited != Usb::Success) {
        *systemError = waited;
        return USBResultFromError(waited);
    }
    std::uint32_t count = 0;
    const std::uint32_t result = usb.GetOverlappedResult(handle, event, &count);
    *transferred = count;
    if (result == Usb::Success) {
        return VUSBResult::SUCCESS;
    }
    *systemError = result;
    if (result == Usb::OperationAborted && timedOut) {
        return VUSBResult::TIMEOUT;
    }
    return USBResultFromError(result);
}

Common::VString SystemErrorText(std::uint32_t error)
{
    std::u16string text = Usb::Current().ErrorText(error);
    for (char16_t last : {u'\n', u'\r', u'.'}) {
        if (!text.empty() && text.back() == last) {
            text.pop_back();
        }
    }
    Common::VString result;
    result.assign(text.data(), text.size());
    return result;
}

} // namespace VeltrixFramework::USBSDK::Inner
