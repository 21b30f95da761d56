/*
 * Reads a device's extended identifier over its control channel into the record. The support check
 * comes first, so an unsupported device is never opened. The device is opened before the control
 * that works on it, and the two are closed in reverse order.
 */
#include "Win/USBSDK/VUSBExtendedDeviceId.h"

#include <algorithm>

#include "Cmn/Common/DeviceIdField.h"
#include "Cmn/Common/Logger.h"
#include "Win/USBSDK/VUSBDevice.h"

namespace VeltrixFramework::USBSDK::Inner {

namespace {
constexpr const char16_t* Category = u"USB_SDK";
constexpr std::uint16_t ReplyLength = 255;
} // namespace

VUSBResult FillExtendedDeviceID(VUSBDeviceRecord& record)
{
    if (!Common::GetDeviceIdField(record.getIEEE1284Id(), u"CMD").containsListItem(u"EXT")) {
        VF_LOG(Category, 3, u"Extended device ID cmd is not supported by device");
        return VUSBResult::NOT_SUPPORTED;
    }
    VUSBDevice device(record);
    VUSBResult result = device.open();
    if (result != VUSBResult::SUCCESS) {
        VF_LOG(Category, 4, u"Cannot open device: %ts", USBResultName(result));
        return result;
    }
    // Kept apart from the open results, so the transfer's outcome is still there to return after
    // both closes.
    VUSBResult transfer = VUSBResult::UNKNOWN;
    {
        VUSBDeviceControl control(device);
        result = control.open();
        if (result != VUSBResult::SUCCESS) {
            VF_LOG(Category, 4, u"Cannot open device control: %ts", USBResultName(result));
            device.close();
            return result;
        }
        // Zero-filled, so a reply shorter than 255 bytes still ends at a zero byte.
        std::uint8_t reply[ReplyLength] = {};
        std::uint16_t transferred = 0;
        transfer = control.controlTransfer(0xC1, 0xE0, 0x0100, 0, reply, ReplyLength, 250, transferred);
        if (transfer != VUSBResult::SUCCESS) {
            VF_LOG(Category, 3, u"Cannot get external device ID: %ts", USBResultName(transfer));
        } else {
            const char* text = reinterpret_cast<const char*>(reply);
            // Without a zero byte std::find stops at the buffer's end, giving 255.
            const std::size_t end = std::find(text, text + ReplyLength, '\0') - text;
            Common::VString converted;
            if (end > 0 && converted.assignFromMultiByte(text, end)) {
                record.extendedDeviceId = converted;
            } else {
                // An empty or undecodable reply drops the old identifier, yet the function still
                // returns SUCCESS.
                record.extendedDeviceId.clear();
            }
        }
        control.close();
    }
    device.close();
    return transfer;
}

} // namespace VeltrixFramework::USBSDK::Inner
