#include "Cmn/Common/USB/VUSBDevicePort.h"

#include <new>
#include <vector>

#include "Cmn/Common/Logger.h"
#include "Cmn/Common/USB/VDevicePortResult.h"
#include "Win/USBSDK/VUSBDeviceFinder.h"

namespace VeltrixFramework::Common::USB {

using USBSDK::VUSBResult;

namespace {

constexpr const char16_t* Category = u"VF_CMN_USB";
// The data a message shows: the first bytes only.
constexpr std::uint32_t DumpBytes = 200;

const char16_t* ModeName(std::uint32_t mode)
{
    switch (mode) {
    case VUSBDevicePort::OnlyPipes: return u"OnlyPipes";
    case VUSBDevicePort::OnlyEPZ: return u"OnlyEPZ";
    case VUSBDevicePort::PipesAndEPZ: return u"PipesAndEPZ";
    default: return u"UNKNOWN!";
    }
}

std::uint32_t TimeoutOrDefault(std::uint32_t timeoutMs)
{
    return timeoutMs == 0 ? VUSBDevicePort::DefaultTimeoutMs : timeoutMs;
}

bool TraceEnabled() { return Logger::GetLogger(Category).isEnabled(0); }

} // namespace

VUSBDevicePort::VUSBDevicePort(const VUSBDeviceInfo& deviceInfo, std::uint32_t mode,
                               const USBSDK::VUSBDeviceRecord& record)
    : deviceInfo_(deviceInfo), mode_(mode), given_(record)
{
    VF_LOG(Category, 0, u"VUSBDevicePort::VUSBDevicePort - initialized port (%ts)", ModeName(mode));
}

VUSBDevicePort::~VUSBDevicePort() { close(); }

bool VUSBDevicePort::isOpen() { return device_ != nullptr; }

VDevicePortResult VUSBDevicePort::chooseDevice()
{
    if (given_.isFound()) {
        active_ = given_;
        return VDevicePortResult::SUCCESS;
    }
    VF_LOG(Category, 0, u"VUSBDevicePort::open (searching for device)");
    std::vector<USBSDK::VUSBDeviceRecord> records;
    const VUSBResult found = USBSDK::VUSBDeviceFinder::FindAllDevices(
        deviceInfo_.getVendorId(), deviceInfo_.getProductId(), deviceInfo_.getSerialNumber(), deviceInfo_.getName(),
        deviceInfo_.getManufacturer(), deviceInfo_.getDevicePath(), records);
    if (found != VUSBResult::SUCCESS) {
        VF_LOG(Category, 0, u"ERROR: VUSBDevicePort::open (cannot enumerate devices)");
        return OpenResultFromUSB(found);
    }
    if (records.empty()) {
        VF_LOG(Category, 0, u"ERROR: VUSBDevicePort::open (no device found)");
        return VDevicePortResult::UNREACHABLE;
    }
    if (records.size() > 1) {
        VF_LOG(Category, 0, u"ERROR: VUSBDevicePort::open (too many devices found)");
        return VDevicePortResult::UNREACHABLE;
    }
    // The given record stays as it is, so a later open searches again.
    active_ = records.front();
    return VDevicePortResult::SUCCESS;
}

VDevicePortResult VUSBDevicePort::open()
{
    if (isOpen()) {
        VF_LOG(Category, 0, u"SUCCESS: VUSBDevicePort::open (already open)");
        return VDevicePortResult::SUCCESS;
    }
    if (const VDevicePortResult chosen = chooseDevice(); chosen != VDevicePortResult::SUCCESS) {
        return chosen;
    }
    if (!active_.isOperable()) {
        VF_LOG(Category, 0, u"ERROR: VUSBDevicePort::open (device not operable)");
        return VDevicePortResult::UNREACHABLE;
    }
    device_.reset(new (std::nothrow) USBSDK::VUSBDevice(active_));
    if (device_ != nullptr) {
        control_.reset(new (std::nothrow) USBSDK::VUSBDeviceControl(*device_));
        interface_.reset(new (std::nothrow) USBSDK::VUSBInterface(*device_));
    }
    if (device_ == nullptr || control_ == nullptr || interface_ == nullptr) {
        VF_LOG(Category, 0, u"ERROR: VUSBDevicePort::open (can't allocate memory)");
        deleteDeviceObjects();
        return VDevicePortResult::UNKNOWN;
    }
    VUSBResult result = device_->open();
    if (result != VUSBResult::SUCCESS) {
        VF_LOG(Category, 0, u"ERROR: VUSBDevicePort::open (didn't open device)");
    } else {
        const auto openPipes = [this]() {
            const VUSBResult opened = interface_->open();
            if (opened != VUSBResult::SUCCESS) {
                VF_LOG(Category, 0, u"ERROR: VUSBDevicePort::open (didn't open pipes port)");
            }
            return opened;
        };
        const auto openControl = [this]() {
            const VUSBResult opened = control_->open();
            if (opened != VUSBResult::SUCCESS) {
                VF_LOG(Category, 0, u"ERROR: VUSBDevicePort::open (didn't open EP0 port)");
            }
            return opened;
        };
        switch (mode_) {
        case OnlyPipes: result = openPipes(); break;
        case OnlyEPZ: result = openControl(); break;
        case PipesAndEPZ:
            result = openControl();
            if (result == VUSBResult::SUCCESS) {
                result = openPipes();
            }
            break;
        default: result = VUSBResult::UNKNOWN; break;
        }
    }
    if (result != VUSBResult::SUCCESS) {
        deleteDeviceObjects();
        return OpenResultFromUSB(result);
    }
    VF_LOG(Category, 0, u"SUCCESS: VUSBDevicePort::open");
    return VDevicePortResult::SUCCESS;
}

void VUSBDevicePort::deleteDeviceObjects() noexcept
{
    // The interface and the control release their claim first; the last release of the device
    // closes its handle.
    interface_.reset();
    control_.reset();
    device_.reset();
}

bool VUSBDevicePort::close()
{
    if (!isOpen()) {
        VF_LOG(Category, 0, u"SUCCESS: VUSBDevicePort::close (already close)");
        return true;
    }
    deleteDeviceObjects();
    return true;
}

VDevicePortResult VUSBDevicePort::write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& written,
                                        std::uint32_t timeoutMs)
{
    if (TraceEnabled()) {
        VString dump;
        Logger::HexDump(dump, data, data != nullptr ? length : 0, DumpBytes);
        VF_LOG(Category, 0, u"VUSBDevicePort::write buffer: %ts...", dump.data());
    }
    if (!isOpen()) {
        return VDevicePortResult::MISUSE;
    }
    if (!interface_->isOpen()) {
        return VDevicePortResult::NOT_SUPPORTED;
    }
    const VUSBResult result = interface_->bulkWrite(data, length, TimeoutOrDefault(timeoutMs), written);
    if (result == VUSBResult::SUCCESS) {
        VF_LOG(Category, 0, u"SUCCESS: VUSBDevicePort::write");
    } else {
        VF_LOG(Category, 0, u"ERROR: VUSBDevicePort::write");
    }
    return TransferResultFromUSB(result);
}

VDevicePortResult VUSBDevicePort::read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& read,
                                       std::uint32_t timeoutMs)
{
    if (!isOpen()) {
        return VDevicePortResult::MISUSE;
    }
    if (!interface_->isOpen()) {
        return VDevicePortResult::NOT_SUPPORTED;
    }
    const VUSBResult result = interface_->bulkRead(buffer, length, TimeoutOrDefault(timeoutMs), read);
    if (result == VUSBResult::SUCCESS) {
        if (TraceEnabled()) {
            VString dump;
            Logger::HexDump(dump, buffer, read, DumpBytes);
            VF_LOG(Category, 0, u"VUSBDevicePort::read buffer: %ts...", dump.data());
        }
    } else {
        VF_LOG(Category, 0, u"ERROR: VUSBDevicePort::read %d", static_cast<int>(length));
    }
    return TransferResultFromUSB(result);
}

VDevicePortResult VUSBDevicePort::requestOnEndpointZero(std::uint8_t requestType, std::uint8_t request,
                                                        std::uint16_t value, std::uint16_t index, std::uint8_t* data,
                                                        std::uint16_t length, std::uint32_t& transferred,
                                                        std::uint32_t timeoutMs)
{
    VF_LOG(Category, 0, u"VUSBDevicePort::requestOnEndpointZero send <%02x %02x %04x %04x> ...",
           static_cast<unsigned>(requestType), static_cast<unsigned>(request), static_cast<unsigned>(value),
           static_cast<unsigned>(index));
    if (!isOpen()) {
        return VDevicePortResult::MISUSE;
    }
    if (!control_->isOpen()) {
        return VDevicePortResult::NOT_SUPPORTED;
    }
    std::uint16_t count = 0;
    const VUSBResult result =
        control_->controlTransfer(requestType, request, value, index, data, length, TimeoutOrDefault(timeoutMs), count);
    transferred = count;
    if (result == VUSBResult::SUCCESS) {
        if (TraceEnabled()) {
            VString dump;
            Logger::HexDump(dump, data, data != nullptr ? count : 0, DumpBytes);
            VF_LOG(Category, 0, u"VUSBDevicePort::requestOnEndpointZero recieved: %ts...", dump.data());
        }
        VF_LOG(Category, 0, u"SUCCESS: VUSBDevicePort::requestOnEndpointZero");
    } else {
        VF_LOG(Category, 0, u"ERROR: VUSBDevicePort::requestOnEndpointZero");
    }
    return TransferResultFromUSB(result);
}

bool VUSBDevicePort::reset() { return true; }

bool VUSBDevicePort::getLocalIpAddress(VString&)
{
    VF_LOG(Category, 0, u"NOT SUPPORTED: VUSBDevicePort::getLocalIpAddress");
    return false;
}

bool VUSBDevicePort::getLocalIpAddress(std::uint32_t&)
{
    VF_LOG(Category, 0, u"NOT SUPPORTED: VUSBDevicePort::getLocalIpAddress");
    return false;
}

bool VUSBDevicePort::getLocalIpAddress(std::uint8_t*, std::uint32_t)
{
    VF_LOG(Category, 0, u"NOT SUPPORTED: VUSBDevicePort::getLocalIpAddress");
    return false;
}

bool VUSBDevicePort::release()
{
    const bool closed = close();
    // The record deletes the port: nothing of this object is touched afterwards.
    VUSBDeviceInfo owner(deviceInfo_);
    owner.releaseDevicePort(this);
    return closed;
}

} // namespace VeltrixFramework::Common::USB
