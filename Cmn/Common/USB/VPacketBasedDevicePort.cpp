#include "Cmn/Common/USB/VPacketBasedDevicePort.h"

#include <algorithm>
#include <cstring>

namespace VeltrixFramework::Common {

VPacketBasedDevicePort::~VPacketBasedDevicePort() { emptyBuffer(); }

void VPacketBasedDevicePort::emptyBuffer() noexcept
{
    buffer_.clear();
    buffer_.shrink_to_fit();
    position_ = 0;
}

void VPacketBasedDevicePort::setInnerPort(IVDevicePort* port)
{
    inner_ = port;
    emptyBuffer();
}

void VPacketBasedDevicePort::setPacketSize(std::uint32_t packetSize)
{
    packetSize_ = packetSize;
    emptyBuffer();
}

VDevicePortResult VPacketBasedDevicePort::open()
{
    return inner_ != nullptr ? inner_->open() : VDevicePortResult::MISUSE;
}

bool VPacketBasedDevicePort::isOpen() { return inner_ != nullptr && inner_->isOpen(); }

VDevicePortResult VPacketBasedDevicePort::write(const std::uint8_t* data, std::uint32_t length,
                                                std::uint32_t& written, std::uint32_t timeoutMs)
{
    return inner_ != nullptr ? inner_->write(data, length, written, timeoutMs) : VDevicePortResult::MISUSE;
}

VDevicePortResult VPacketBasedDevicePort::read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& read,
                                               std::uint32_t timeoutMs)
{
    if (inner_ == nullptr) {
        return VDevicePortResult::MISUSE;
    }
    if (packetSize_ == 0) {
        return inner_->read(buffer, length, read, timeoutMs);
    }
    if (position_ >= buffer_.size()) {
        if (length == 0 || length >= packetSize_) {
            // Whole packets go straight into the caller's buffer.
            return inner_->read(buffer, length - length % packetSize_, read, timeoutMs);
        }
        buffer_.assign(packetSize_, 0);
        position_ = 0;
        std::uint32_t got = 0;
        const VDevicePortResult result = inner_->read(buffer_.data(), packetSize_, got, timeoutMs);
        if (result != VDevicePortResult::SUCCESS) {
            read = 0;
            emptyBuffer();
            return result;
        }
        buffer_.resize(std::min<std::size_t>(got, buffer_.size()));
    }
    // Served from the buffer: never more than it holds, and never a device read.
    const std::uint32_t count = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(buffer_.size()) - position_);
    if (count != 0) {
        std::memcpy(buffer, buffer_.data() + position_, count);
    }
    position_ += count;
    read = count;
    return VDevicePortResult::SUCCESS;
}

bool VPacketBasedDevicePort::reset()
{
    const bool result = inner_ != nullptr && inner_->reset();
    emptyBuffer();
    return result;
}

VDevicePortResult VPacketBasedDevicePort::requestOnEndpointZero(std::uint8_t requestType, std::uint8_t request,
                                                                std::uint16_t value, std::uint16_t index,
                                                                std::uint8_t* data, std::uint16_t length,
                                                                std::uint32_t& transferred, std::uint32_t timeoutMs)
{
    return inner_ != nullptr
               ? inner_->requestOnEndpointZero(requestType, request, value, index, data, length, transferred, timeoutMs)
               : VDevicePortResult::MISUSE;
}

bool VPacketBasedDevicePort::close()
{
    if (inner_ == nullptr) {
        return false;
    }
    emptyBuffer();
    return inner_->close();
}

bool VPacketBasedDevicePort::getLocalIpAddress(VString& address)
{
    return inner_ != nullptr && inner_->getLocalIpAddress(address);
}

bool VPacketBasedDevicePort::getLocalIpAddress(std::uint32_t& ipv4Address)
{
    return inner_ != nullptr && inner_->getLocalIpAddress(ipv4Address);
}

bool VPacketBasedDevicePort::getLocalIpAddress(std::uint8_t* address, std::uint32_t length)
{
    return inner_ != nullptr && inner_->getLocalIpAddress(address, length);
}

} // namespace VeltrixFramework::Common
