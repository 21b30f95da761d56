/*
 * Matches a printer port name to a USB device through the port pair in the registry, then reads
 * that device's status block over the control pipe. The constructor only splits the name;
 * Initialize walks the finder's records and copies the matching one into record_, the single link
 * to SendControlRequest. That method opens and closes the device within each call, so no handle is
 * held between calls.
 */
#include "deviceiolib/USB/USBControlIO.h"

#include "Win/USBSDK/VUSBDevice.h"
#include "Win/USBSDK/VUSBDeviceFinder.h"
#include "deviceiolib/DeviceIOLog.h"
#include "deviceiolib/USB/USBPrintDevice.h"

namespace DeviceIOLib {

using VeltrixFramework::Common::VString;
using namespace VeltrixFramework::USBSDK;

namespace {
// By the USB request-type layout this is device to host (0x80), vendor (0x40) and interface as
// recipient (0x01), so the index 0 passed below means interface 0.
constexpr std::uint8_t kStatusRequestType = 0xC1;
constexpr std::uint8_t kStatusRequest = 2;
constexpr std::uint16_t kStatusLength = 8;
} // namespace

USBControlIO::USBControlIO(const VString& portName, std::int32_t timeoutMs) : timeout_(timeoutMs)
{
    SplitPortName(portName, baseName_, portNumber_);
    DEVICEIO_LOG(2, "USBControlIO::USBControlIO", u"USB Port Base Name : %ts , Number : %d", baseName_.c_str(),
                 portNumber_);
}

USBControlIO::~USBControlIO() { baseName_.clear(); }

bool USBControlIO::Initialize()
{
    DEVICEIO_LOG(2, "USBControlIO::Initialize", u"Port number from WexaMonitor = %d", portNumber_);
    std::vector<VUSBDeviceRecord> records;
    // The result is only logged: the loop runs over whatever records holds, and an empty list ends
    // in false.
    const VUSBResult found = VUSBDeviceFinder::FindAllDevices(records);
    DEVICEIO_LOG(2, "USBControlIO::Initialize", u"Find all devices result: %ts", USBResultName(found));
    bool matched = false;
    for (const VUSBDeviceRecord& record : records) {
        DEVICEIO_LOG(2, "USBControlIO::Initialize", u"Device path = %ts", record.getDevicePath().c_str());
        VString base;
        const std::int32_t number = GetUSBPortFromRegistry(record.getDevicePath(), base);
        DEVICEIO_LOG(2, "USBControlIO::Initialize", u"Checking USB Port Base Name : %ts , Number : %d", base.c_str(),
                     number);
        if (number == portNumber_ && base.equals(baseName_)) {
            DEVICEIO_LOG(2, "USBControlIO::Initialize", u"Matched USB Port Base Name : %ts , Number : %d",
                         base.c_str(), number);
            record_ = record;
            matched = true;
        }
    }
    return matched;
}

bool USBControlIO::SendControlRequest(std::vector<std::uint8_t>& reply, std::uint16_t& transferred)
{
    VUSBDevice device(record_);
    if (device.open() != VUSBResult::SUCCESS) {
        return false;
    }
    bool sent = false;
    {
        // The inner block ends the control object's life before device.close(), as it was built on
        // that device.
        VUSBDeviceControl control(device);
        const VUSBResult opened = control.open();
        if (opened != VUSBResult::SUCCESS) {
            DEVICEIO_LOG(2, "USBControlIO::SendControlRequest", u"Error opening device : %ts", USBResultName(opened));
        } else {
            std::uint8_t data[kStatusLength] = {};
            std::uint16_t count = 0;
            const VUSBResult result = control.controlTransfer(kStatusRequestType, kStatusRequest, 0, 0, data,
                                                              kStatusLength, static_cast<std::uint32_t>(timeout_), count);
            if (result != VUSBResult::SUCCESS) {
                DEVICEIO_LOG(2, "USBControlIO::SendControlRequest", u"Error getting ext device id : %ts",
                             USBResultName(result));
            } else {
                // Keeps data + count inside the 8-byte array: a reported 12 would become 8.
                count = std::min(count, kStatusLength);
                transferred = count;
                reply.assign(data, data + count);
                sent = true;
            }
            control.close();
        }
    }
    // Reached whether or not the control open or the transfer worked, so an opened device is
    // closed on each path.
    device.close();
    return sent;
}

} // namespace DeviceIOLib
