#pragma once
// A port that reads its inner port in whole packets: a read shorter than one packet reads one
// packet and hands it out over as many reads as it takes; a read of one packet or more goes to
// the inner port directly, rounded down to whole packets. Every other operation is forwarded.
// The inner port is not owned.

#include <cstdint>
#include <vector>

#include "Cmn/Common/USB/IVDevicePort.h"

namespace VeltrixFramework::Common {

class VPacketBasedDevicePort : public IVDevicePort {
public:
    VPacketBasedDevicePort() = default;
    ~VPacketBasedDevicePort() override;

    // Each empties the packet buffer. A packet size of 0 passes reads through unchanged.
    void setInnerPort(IVDevicePort* port);
    void setPacketSize(std::uint32_t packetSize);
    IVDevicePort* getInnerPort() const noexcept { return inner_; }
    std::uint32_t getPacketSize() const noexcept { return packetSize_; }

    VDevicePortResult open() override;
    bool isOpen() override;
    VDevicePortResult write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& written,
                            std::uint32_t timeoutMs) override;
    VDevicePortResult read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& read,
                           std::uint32_t timeoutMs) override;
    bool reset() override;
    VDevicePortResult requestOnEndpointZero(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                            std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                            std::uint32_t& transferred, std::uint32_t timeoutMs) override;
    bool close() override;
    bool getLocalIpAddress(VString& address) override;
    bool getLocalIpAddress(std::uint32_t& ipv4Address) override;
    bool getLocalIpAddress(std::uint8_t* address, std::uint32_t length) override;

private:
    void emptyBuffer() noexcept;

    IVDevicePort* inner_ = nullptr;
    std::vector<std::uint8_t> buffer_; // the last packet read
    std::uint32_t position_ = 0;       // how many of its bytes were handed out
    std::uint32_t packetSize_ = 0;
};

} // namespace VeltrixFramework::Common
