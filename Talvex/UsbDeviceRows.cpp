// USB result rows and the probes of local devices: still-image scanners and USB printer ports.
#include "Talvex/UsbDeviceRows.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "Cmn/Common/CodePage1252.h"
#include "Cmn/Common/Logger.h"
#include "Cmn/Common/VString.h"
#include "Cmn/USBSDK/VUSBDeviceRecord.h"
#include "Platform/ComApartment.h"
#include "Platform/StillImage.h"
#include "Platform/Usb.h"
#include "Talvex/IEEE1284Id.h"
#include "Talvex/VFWrapper.h"

using VeltrixFramework::Common::VString;
using VeltrixFramework::Common::USB::VUSBDeviceInfo;
using VeltrixFramework::USBSDK::VUSBMiscInfoValue;
namespace Usb = Platform::Usb;

namespace {

// Vendor replies and identifiers are read into buffers of this size at most.
constexpr std::uint32_t kVendorReplyBytes = 255;
// Room for the whole reply of the identifier request, including the two bytes in front of the text
// that GetUSBPortInfo skips.
constexpr std::uint32_t kIdentifierReplyBytes = 4096;
// The cut applied to the identifier after those two bytes are gone: a reply of 300 bytes holds 298
// of text, of which 255 are kept.
constexpr std::uint32_t kIdentifierTextBytes = 255;

// The commands are arrays of exactly three bytes because VendorReply takes a reference to such an
// array; another length does not compile.
const std::uint8_t kExtendedIdCommand[3] = {0xE0, 0x01, 0x00};
const std::uint8_t kFirmwareCommand[3] = {0x56, 0x00, 0x00};
const std::uint8_t kStatusCommand[3] = {0x02, 0x00, 0x00};

// Copies up to the first zero unit, so anything behind an embedded zero is lost.
std::u16string Text(const VString& text)
{
    return std::u16string(text.data());
}

// Closes a handle of the USB layer when it ends.
class PortHandle {
public:
    PortHandle(const std::u16string& path, std::uint32_t share, std::uint32_t flags = 0)
    {
        if (Usb::Current().CreateFile(path, Usb::AccessRead | Usb::AccessWrite, share, flags, &handle_) !=
            Usb::Success) {
            // Set again on failure, so that isOpen and the destructor do not depend on what a
            // failed open left in the variable.
            handle_ = Usb::NoHandle;
        }
    }
    ~PortHandle()
    {
        if (handle_ != Usb::NoHandle) {
            Usb::Current().CloseHandle(handle_);
        }
    }
    // A copy would close the same handle twice. Deleting the copy also leaves the class without a
    // move, so a handle stays in the scope that opened it.
    PortHandle(const PortHandle&) = delete;
    PortHandle& operator=(const PortHandle&) = delete;

    bool isOpen() const noexcept { return handle_ != Usb::NoHandle; }
    // The handle is only lent; it is valid as long as the PortHandle lives, and only if isOpen
    // said so.
    Usb::Handle get() const noexcept { return handle_; }

private:
    Usb::Handle handle_ = Usb::NoHandle;
};

// The reply of one vendor get-command on an open port, up to its first zero byte; none when
// the control fails.
std::optional<std::vector<std::uint8_t>> VendorReply(const PortHandle& port, const std::uint8_t (&command)[3])
{
    std::uint8_t reply[kVendorReplyBytes] = {};
    std::uint32_t returned = 0;
    if (Usb::Current().VendorGetCommand(port.get(), command, 3, reply, kVendorReplyBytes, Usb::NoEvent, &returned) !=
        Usb::Success) {
        return std::nullopt;
    }
    // The count comes from the USB layer; without the limit a larger one would make the copy below
    // read past the buffer.
    if (returned > kVendorReplyBytes) {
        returned = kVendorReplyBytes;
    }
    // The bytes are handed over as received, zeros included. FromUtf8 and FromCodePage do the
    // cutting, while GetUSBPortStatus needs the first byte even when it is 0.
    return std::vector<std::uint8_t>(reply, reply + returned);
}

// Works on its own copy: 41 42 00 43 becomes 41 42, and bytes without a zero come back unchanged.
std::vector<std::uint8_t> UpToZero(std::vector<std::uint8_t> bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0) {
            bytes.resize(i);
            break;
        }
    }
    return bytes;
}

std::u16string FromUtf8(const std::vector<std::uint8_t>& bytes)
{
    const std::vector<std::uint8_t> text = UpToZero(bytes);
    VString out;
    // Text that the conversion rejects ends as an empty string, the same as no text at all;
    // callers cannot tell the two apart.
    if (text.empty() || !out.assignFromUtf8(reinterpret_cast<const char*>(text.data()), text.size())) {
        return std::u16string();
    }
    return Text(out);
}

// Maps one byte to one character, so unlike FromUtf8 it has no failure case.
std::u16string FromCodePage(const std::vector<std::uint8_t>& bytes)
{
    std::u16string out;
    for (std::uint8_t byte : UpToZero(bytes)) {
        out += VeltrixFramework::Common::CodePageToWide(byte);
    }
    return out;
}

// "Base Name" followed by "Port Number" in at least three digits (USB and 1 give USB001); none
// when either value is missing. A number held as text is read in decimal.
std::optional<std::u16string> PortName(const VUSBDeviceInfo& device)
{
    const auto& misc = device.getRecord().getMiscInfo();
    const auto base = misc.find(VString(u"Base Name"));
    const auto number = misc.find(VString(u"Port Number"));
    // A missing value gives no name, which is different from an empty one: HasUSBPortName rests on
    // that difference.
    if (base == misc.end() || number == misc.end()) {
        return std::nullopt;
    }
    long long value = static_cast<long long>(number->second.number);
    // Parses blanks, one optional sign, then digits, and stops at the first other character: "
    // 12a" gives 12. Text without digits gives 0, and so the suffix 000.
    if (number->second.kind == VUSBMiscInfoValue::Text) {
        value = 0;
        const std::u16string text = Text(number->second.text);
        std::size_t i = 0;
        bool negative = false;
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) {
            ++i;
        }
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
            negative = text[i++] == u'-';
        }
        // No further digit is taken once the value has reached 1000000000, so the long long cannot
        // overflow however long the text is.
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 1000000000; ++i) {
            value = value * 10 + (text[i] - u'0');
        }
        if (negative) {
            value = -value;
        }
    }
    char digits[32];
    // Three digits are a minimum, not a limit: 7 gives 007, 12 gives 012 and 1234 stays 1234.
    std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(value));
    // A base name that is not held as text counts as empty, and the name then consists of the
    // digits alone.
    std::u16string name = Text(base->second.kind == VUSBMiscInfoValue::Text ? base->second.text : VString());
    for (const char* c = digits; *c != 0; ++c) {
        name += static_cast<char16_t>(*c);
    }
    if (name.size() > 127) {
        name.resize(127);
    }
    return name;
}

} // namespace

bool HasUSBPortName(const VUSBDeviceInfo& device)
{
    // Runs the same function that GetPrinterInfo uses for the row, so the filter and the row
    // cannot disagree about what has a port name.
    return PortName(device).has_value();
}

DeviceListEntry VFWrapper::GetPrinterInfo(VUSBDeviceInfo device)
{
    VeltrixFramework::Logger::Configure(VString(u"./WinDebugAndFile.cfg"));
    DeviceListEntry row;
    const std::u16string portName = PortName(device).value_or(std::u16string());
    row.deviceid = Text(device.getDeviceId());

    std::u16string model;
    std::u16string manufacturer;
    // The maker's spellings, each searched as it stands.
    if (row.deviceid.find(u"BROTHER") != std::u16string::npos || row.deviceid.find(u"Brother") != std::u16string::npos ||
        row.deviceid.find(u"brother") != std::u16string::npos) {
        // Here model and manufacturer come out of the identifier; for other devices they are the
        // record's own name and manufacturer.
        ParseIEEE1284Id(row.deviceid, &model, &manufacturer);
    } else {
        model = Text(device.getName());
        manufacturer = Text(device.getManufacturer());
    }
    row.devicename = model;
    row.devicepath = Text(device.getDevicePath());

    std::u16string extended;
    const std::size_t ext = row.deviceid.find(u"EXT");
    // The mark counts only behind other text: an identifier that begins with EXT is treated as
    // having none, and the port is not opened.
    if (ext != std::u16string::npos && ext > 0) {
        const PortHandle port(row.devicepath, Usb::ShareRead | Usb::ShareWrite);
        if (port.isOpen()) {
            // A failed open or command costs only the fields it would have filled; the row is
            // still built.
            if (const auto reply = VendorReply(port, kExtendedIdCommand)) {
                extended = FromUtf8(*reply);
            }
            if (row.deviceid.find(u"FWV") != std::u16string::npos) {
                if (const auto reply = VendorReply(port, kFirmwareCommand)) {
                    const std::u16string text = FromUtf8(*reply);
                    const std::size_t underscore = text.find(u'_');
                    // The version lies between the first underscore and the next space: "AB_1.20
                    // xyz" gives 1.20. With nothing after the underscore the field is left alone.
                    if (underscore != std::u16string::npos && underscore + 1 < text.size()) {
                        std::u16string version = text.substr(underscore + 1);
                        const std::size_t space = version.find(u' ');
                        row.firmwareversion = space == std::u16string::npos ? version : version.substr(0, space);
                    }
                }
            }
        }
    }
    // The keys are in lower case and the search is case-sensitive, so a path with PID_ yields an
    // empty id. FormatUSBIds later compares these texts.
    row.pid = FormatPathId(row.devicepath, u"pid_");
    row.vid = FormatPathId(row.devicepath, u"vid_");
    row.ext = extended;
    row.drivername = model;
    row.modelname = model;
    row.printername = model;
    row.lookupname = model;
    row.iodetail = u"printer";
    row.iotype = u"Local";
    row.ipaddress = portName;
    row.port = portName;
    // For port USB001 and model M1 this reads [USB001]M1.
    row.listedprintername = u"[" + portName + u"]" + row.modelname;

    const std::size_t space = manufacturer.find(u' ');
    // Keeps the first word of the manufacturer. A text that starts with a space is taken whole,
    // since cutting there would leave nothing.
    row.vendor = (space != std::u16string::npos && space > 0) ? manufacturer.substr(0, space) : manufacturer;
    row.productname = row.vendor + u" " + row.modelname;
    row.serialnumber = Text(device.getSerialNumber());
    row.mode = 1;
    // Both questions are put to the row itself, so they come after its fields have been filled.
    row.isScan = HasScanCapability(row);
    row.isFax = HasFaxCapability(row);
    return row;
}

std::u16string FormatPathId(const std::u16string& text, const std::u16string& key)
{
    const std::size_t at = text.find(key);
    if (at == std::u16string::npos) {
        return std::u16string();
    }
    // The start is never past the end, so substr cannot throw; it returns what is there. With key
    // pid_, "pid_12" gives 0x12.
    return u"0x" + text.substr(at + key.size(), 4);
}

void FormatUSBIds(DeviceListEntry& row)
{
    std::list<STIScannerRecord> records;
    ProbeSTIScanner(records);
    const auto hex = [](std::uint32_t id) {
        char text[16];
        // Pads to four lower-case digits, 0x4f giving 0x004f, and the comparison below is exact. A
        // scanner with unread ids gives 0x0000 and so does not match a row whose ids are empty.
        std::snprintf(text, sizeof text, "0x%04x", id);
        return std::u16string(text, text + std::char_traits<char>::length(text));
    };
    for (const STIScannerRecord& record : records) {
        // The first scanner with the row's ids is the row's.
        if (hex(record.vendorId) == row.vid && hex(record.productId) == row.pid) {
            row.scannerport = record.portName;
            return;
        }
    }
    // Removes a port left from an earlier call when no scanner matches.
    row.scannerport.clear();
}

void ProbeSTIScanner(std::list<STIScannerRecord>& records)
{
    // The probe runs in an apartment of its own, left again when it ends.
    const Platform::HResult apartment = Platform::ComInitialize(Platform::ComApartmentMode::SingleThreaded);
    std::vector<Platform::StillImage::DeviceRecord> devices;
    if (Platform::StillImage::Current().ListDevices(&devices) == Platform::StillImage::Success) {
        for (const Platform::StillImage::DeviceRecord& device : devices) {
            if (device.portName.find(u"Usbscan") == std::u16string::npos) {
                continue;
            }
            STIScannerRecord record;
            record.portName = device.portName;
            record.vendorDescription = device.vendorDescription;
            record.deviceDescription = device.deviceDescription;
            record.localName = device.localName;
            // The record is added even if the descriptor cannot be read; its ids are then 0.
            GetUsbscanDeviceDescriptor(record.portName, &record.vendorId, &record.productId);
            records.push_back(record);
        }
    }
    // Only a successful start may be balanced. The result 1 (already initialised on this thread)
    // is a success too and needs it; a negative one, such as a thread in another mode, must not be
    // undone.
    if (static_cast<std::int32_t>(apartment) >= 0) {
        Platform::ComUninitialize();
    }
}

void GetUsbscanDeviceDescriptor(const std::u16string& portName, std::uint32_t* vendorId, std::uint32_t* productId)
{
    *vendorId = 0;
    *productId = 0;
    const PortHandle port(portName, Usb::ShareRead | Usb::ShareWrite, Usb::FlagOverlapped);
    if (!port.isOpen()) {
        return;
    }
    std::uint8_t descriptor[8] = {};
    std::uint32_t returned = 0;
    // Four bytes are the least that hold both ids, each with its low byte first: 34 12 gives
    // 0x1234.
    if (Usb::Current().GetUsbscanDescriptor(port.get(), descriptor, sizeof descriptor, &returned) == Usb::Success &&
        returned >= 4) {
        *vendorId = static_cast<std::uint32_t>(descriptor[0] | (descriptor[1] << 8));
        *productId = static_cast<std::uint32_t>(descriptor[2] | (descriptor[3] << 8));
    }
}

std::u16string GetUSBPortInfo(const std::u16string& devicePath, USBPortInfoType type)
{
    // The block below closes the exclusive handle before the switch. GetUSBPortExtDeviceID and
    // GetUSBPortStatus open the same port again, which would fail while that handle was held.
    std::vector<std::uint8_t> identifier;
    {
        // Exclusive: a port that another program holds open gives nothing.
        const PortHandle port(devicePath, 0);
        if (!port.isOpen()) {
            return std::u16string();
        }
        std::uint8_t input[8] = {};
        std::vector<std::uint8_t> reply(kIdentifierReplyBytes);
        std::uint32_t returned = 0;
        if (Usb::Current().GetDeviceId(port.get(), Usb::IdControl::UsbPrintGet1284Id, input, sizeof input,
                                       reply.data(), kIdentifierReplyBytes, Usb::NoEvent, &returned) == Usb::Success &&
            returned > 2) {
            // More than 2 bytes are guaranteed by the test above, so the subtraction cannot wrap
            // below zero. A reply of 60 bytes leaves 58.
            std::uint32_t length = std::min(returned, kIdentifierReplyBytes) - 2;
            length = std::min(length, kIdentifierTextBytes);
            identifier.assign(reply.begin() + 2, reply.begin() + 2 + length);
        }
    }
    std::u16string out;
    switch (type) {
    case USBPORT_DEVICE_ID:
        // Unlike the vendor replies, the identifier is not cut at a zero byte; its length alone
        // decides.
        for (std::uint8_t byte : identifier) {
            out += VeltrixFramework::Common::CodePageToWide(byte);
        }
        return out;
    case USBPORT_EXT_DEVICE_ID:
        return GetUSBPortExtDeviceID(devicePath, &out) ? out : std::u16string();
    case USBPORT_STATUS:
        return GetUSBPortStatus(devicePath, &out) ? out : std::u16string();
    default:
        return std::u16string();
    }
}

bool GetUSBPortExtDeviceID(const std::u16string& devicePath, std::u16string* out)
{
    const PortHandle port(devicePath, Usb::ShareRead | Usb::ShareWrite);
    if (!port.isOpen()) {
        return false;
    }
    const auto reply = VendorReply(port, kExtendedIdCommand);
    if (!reply || reply->empty()) {
        return false;
    }
    *out = FromCodePage(*reply);
    return true;
}

bool GetUSBPortStatus(const std::u16string& devicePath, std::u16string* out)
{
    const PortHandle port(devicePath, Usb::ShareRead | Usb::ShareWrite);
    if (!port.isOpen()) {
        return false;
    }
    const auto reply = VendorReply(port, kStatusCommand);
    if (!reply || reply->empty()) {
        return false;
    }
    // A value, not bits as on the network.
    switch ((*reply)[0] & 0x0F) {
    // A first byte of 0x14 has the low bits 4 and gives Error. The value 3 matches no case and is
    // not read as 1 and 2 together.
    case 1:
        *out = u"Normal";
        break;
    case 2:
        *out = u"Warning";
        break;
    case 4:
        *out = u"Error";
        break;
    default:
        break;
    }
    // Also reached for an unknown value, so true alone does not mean that *out was written.
    return true;
}
