#pragma once
// The one interface through which the system reads a single device, whatever connects it: a
// network device over SNMP and HTTP (DeviceProtocolNetwork) or a USB printer. A caller builds
// one object on its own stack for one device, calls one or a few operations and destroys it.
//
// Conventions of every implementation: an output is written only on success (a text output is
// replaced, never appended to); byte buffers handed out come from new[] and belong to the
// caller, who releases them with delete[].

#include <cstdint>
#include <utility>

#include "Cmn/Common/VString.h"
#include "deviceiolib/DeviceProtocolResult.h"

namespace DeviceIOLib {

class DeviceProtocol {
public:
    // address: the network device's host name or address text, or the USB port name.
    explicit DeviceProtocol(VeltrixFramework::Common::VString address) : address_(std::move(address)) {}
    virtual ~DeviceProtocol() = default;
    DeviceProtocol(const DeviceProtocol&) = delete;
    DeviceProtocol& operator=(const DeviceProtocol&) = delete;

    // The IEEE 1284 device identifier.
    virtual DEVICEPROTOCOL_RESULT GetDeviceID(VeltrixFramework::Common::VString& deviceId) = 0;
    // The extended device identifier.
    virtual DEVICEPROTOCOL_RESULT GetExtDeviceID(VeltrixFramework::Common::VString& deviceId) = 0;
    // The capability document.
    virtual DEVICEPROTOCOL_RESULT GetCAPXML(VeltrixFramework::Common::VString& document) = 0;
    // The status-monitor document.
    virtual DEVICEPROTOCOL_RESULT GetSMXML(VeltrixFramework::Common::VString& document) = 0;
    // The 8-byte status block into status (a buffer of 8 bytes).
    virtual DEVICEPROTOCOL_RESULT GetDeviceStatusCode(std::uint8_t* status) = 0;
    // The device picture, written to the file at path.
    virtual DEVICEPROTOCOL_RESULT GetDeviceImage(VeltrixFramework::Common::VString path) = 0;
    // The location text.
    virtual DEVICEPROTOCOL_RESULT GetDeviceLocation(VeltrixFramework::Common::VString& location) = 0;
    // The scan document.
    virtual DEVICEPROTOCOL_RESULT GetSCANXML(VeltrixFramework::Common::VString& document) = 0;
    // The boot count as decimal text.
    virtual DEVICEPROTOCOL_RESULT GetBootCount(VeltrixFramework::Common::VString& count) = 0;
    // The time since start in hundredths of a second, as decimal text.
    virtual DEVICEPROTOCOL_RESULT GetUpTime(VeltrixFramework::Common::VString& upTime) = 0;
    // The MAC address as 12 hexadecimal digits.
    virtual DEVICEPROTOCOL_RESULT GetMACAddress(VeltrixFramework::Common::VString& address) = 0;
    // The serial number text.
    virtual DEVICEPROTOCOL_RESULT GetSerialNumber(VeltrixFramework::Common::VString& serial) = 0;

    const VeltrixFramework::Common::VString& address() const noexcept { return address_; }

private:
    const VeltrixFramework::Common::VString address_;
};

} // namespace DeviceIOLib
