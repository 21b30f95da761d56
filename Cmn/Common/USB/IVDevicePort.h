#pragma once
// The framework's byte-stream view of one device: open, write, read, a control request on
// endpoint zero, reset and close. A device-information record makes a port through its
// createDevicePort and takes it back through releaseDevicePort (or the port's release).

#include <cstdint>

#include "Cmn/Common/VString.h"

namespace VeltrixFramework::Common {

// What a port's operations answer.
enum class VDevicePortResult : std::uint32_t {
    SUCCESS = 0,
    UNKNOWN = 1,
    MISUSE = 2,        // the port or the channel the operation needs is not open, or no inner port
    NOT_SUPPORTED = 3, // the channel the operation needs is not open in this port's mode
    UNREACHABLE = 4,   // the device cannot be reached: access error, busy, not found, none or too many found
    TIMEOUT = 5,
    IO_ERROR = 6,
    TRANSFER_ERROR = 7, // a pipe error, or the device gone during a transfer
};

class IVDevicePort {
public:
    virtual ~IVDevicePort() = default;

    // Closes the port and gives it back to the record that made it, which deletes it; answers
    // the close's result. The port must not be touched afterwards.
    virtual bool release() = 0;
    virtual VDevicePortResult open() = 0;
    virtual bool isOpen() = 0;
    // Time-outs in milliseconds; 0 lets the port choose its default.
    virtual VDevicePortResult write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& written,
                                    std::uint32_t timeoutMs) = 0;
    virtual VDevicePortResult read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& read,
                                   std::uint32_t timeoutMs) = 0;
    virtual bool reset() = 0;
    virtual VDevicePortResult requestOnEndpointZero(std::uint8_t requestType, std::uint8_t request,
                                                    std::uint16_t value, std::uint16_t index, std::uint8_t* data,
                                                    std::uint16_t length, std::uint32_t& transferred,
                                                    std::uint32_t timeoutMs) = 0;
    virtual bool close() = 0;
    // The local address the port reaches its device from: none of the ports has one.
    virtual bool getLocalIpAddress(VString& address) = 0;
    virtual bool getLocalIpAddress(std::uint32_t& ipv4Address) = 0;
    virtual bool getLocalIpAddress(std::uint8_t* address, std::uint32_t length) = 0;
};

} // namespace VeltrixFramework::Common
