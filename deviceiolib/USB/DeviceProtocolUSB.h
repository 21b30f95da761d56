#pragma once
// The device protocol of one USB printer, addressed by its port name (USB001, ...). It reads
// the printer over three roads: the printing driver's controls (USBPrintDevice: the IEEE 1284
// identifier and vendor requests), a control transfer through the USB layer (USBControlIO: the
// status block) and bulk exchanges through the port monitor library (BulkUSBDevMon: the
// capability document, the device picture and exchanges the caller describes). Every
// operation opens what it needs and closes it before it returns.

#include <cstdint>

#include "Cmn/Common/VString.h"
#include "deviceiolib/DeviceProtocol.h"
#include "include/talvex.h"

namespace DeviceIOLib {

using ::USBBULK_INFO;
using ::USBCONTROL_INFO;

// The kind of a bulk exchange: 1 sends one command, any other value two.
enum USBBULK_TYPE : std::int32_t { USBBULK_ONE_COMMAND = 1, USBBULK_TWO_COMMANDS = 2 };

class DeviceProtocolUSB : public DeviceProtocol {
public:
    // A time-out below 3000 ms (negative ones too) becomes 3000.
    DeviceProtocolUSB(VeltrixFramework::Common::VString portName, std::int32_t timeoutMs);

    DEVICEPROTOCOL_RESULT GetDeviceID(VeltrixFramework::Common::VString& deviceId) override;
    DEVICEPROTOCOL_RESULT GetExtDeviceID(VeltrixFramework::Common::VString& deviceId) override;
    DEVICEPROTOCOL_RESULT GetCAPXML(VeltrixFramework::Common::VString& document) override;
    DEVICEPROTOCOL_RESULT GetSMXML(VeltrixFramework::Common::VString& document) override;
    DEVICEPROTOCOL_RESULT GetDeviceStatusCode(std::uint8_t* status) override;
    DEVICEPROTOCOL_RESULT GetDeviceImage(VeltrixFramework::Common::VString path) override;
    DEVICEPROTOCOL_RESULT GetDeviceLocation(VeltrixFramework::Common::VString& location) override;
    DEVICEPROTOCOL_RESULT GetSCANXML(VeltrixFramework::Common::VString& document) override;
    DEVICEPROTOCOL_RESULT GetBootCount(VeltrixFramework::Common::VString& count) override;
    DEVICEPROTOCOL_RESULT GetUpTime(VeltrixFramework::Common::VString& upTime) override;
    DEVICEPROTOCOL_RESULT GetMACAddress(VeltrixFramework::Common::VString& address) override;
    DEVICEPROTOCOL_RESULT GetSerialNumber(VeltrixFramework::Common::VString& serial) override;

    // A control request the caller describes. *length: the reply size wanted (below 64: 1024);
    // on success *data is a new[] array of the reply and *length its size.
    DEVICEPROTOCOL_RESULT GetUSBControlData(USBCONTROL_INFO request, std::uint8_t** data, std::uint32_t* length);
    // The device picture of devices that need the two-command exchange, written to path.
    DEVICEPROTOCOL_RESULT GetDeviceImage2(VeltrixFramework::Common::VString path);
    // A bulk exchange the caller describes. On success *data is a new[] array and *length its size.
    DEVICEPROTOCOL_RESULT GetUSBBulkData(USBBULK_TYPE type, USBBULK_INFO request, std::uint8_t** data,
                                         std::uint32_t* length);

    std::int32_t timeout() const noexcept { return timeout_; }

private:
    DEVICEPROTOCOL_RESULT GetVendorText(const char* operation, std::uint8_t request, std::uint16_t value,
                                        std::uint16_t replySize, const char16_t* successLine, const char16_t* emptyLine,
                                        VeltrixFramework::Common::VString& text);
    DEVICEPROTOCOL_RESULT GetChunkedDocument(const char* operation, std::uint8_t request,
                                             VeltrixFramework::Common::VString& document);

    std::int32_t timeout_;
};

} // namespace DeviceIOLib
