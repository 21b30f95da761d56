// USBPrintDevice and the lookups between port names and printing interfaces.
#include "deviceiolib/USB/USBPrintDevice.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>

namespace DeviceIOLib {

using VeltrixFramework::Common::VString;
namespace Usb = Platform::Usb;

namespace {

// Used when the driver does not answer the size query in GetDeviceID.
constexpr std::uint32_t kDefaultIdSize = 4096;
// A device-reported identifier size is capped here before it chooses an allocation.
constexpr std::uint32_t kMaximumIdSize = 0xFFFF;
// GetSerialNumber declares one byte more than this, which leaves room for the closing 0 after a
// full reply.
constexpr std::uint32_t kSerialReplyBytes = 255;
// "Base Name" is read into 255 bytes while walking the interfaces and from a device-class key.
constexpr std::uint32_t kBaseNameBytes = 255;

std::u16string_view View(const VString& text) { return std::u16string_view(text.c_str(), text.length()); }

// Folds A to Z only, independent of the locale; any other letter, such as an accented one, must
// match exactly.
char16_t AsciiLower(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit; }

bool EqualIgnoringAsciiCase(std::u16string_view a, std::u16string_view b)
{
    // The sizes are compared first because this form of std::equal reads as many units from b as a
    // has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return AsciiLower(x) == AsciiLower(y); });
}

// A REG_DWORD-sized value of an open key.
bool ReadNumber(Usb::Service& usb, Usb::Key key, const char16_t* name, std::int32_t* number)
{
    // Zeroed beforehand, so bytes the query does not fill count as 0. The value is put together
    // low byte first: 02 01 00 00 gives 258. number is written only after a successful read.
    std::uint8_t bytes[4] = {};
    std::uint32_t size = sizeof bytes;
    if (usb.QueryKeyValue(key, name, nullptr, bytes, &size) != Usb::Success) {
        return false;
    }
    *number = static_cast<std::int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                        (static_cast<std::uint32_t>(bytes[3]) << 24));
    return true;
}

// A text value read into a zeroed buffer of declared size bytes: answers whether the read
// worked; text holds the units up to the first 0 unit either way.
bool ReadText(Usb::Service& usb, Usb::Key key, const char16_t* name, std::uint32_t size, std::u16string* text)
{
    // The two spare zero bytes let an odd size be read in pairs. With size 255 the last unit joins
    // byte 254 with the zero at 255, so the loop stays inside the buffer even when the text has no
    // terminator.
    std::vector<std::uint8_t> buffer(size + 2, 0);
    std::uint32_t length = size;
    const bool read = usb.QueryKeyValue(key, name, nullptr, buffer.data(), &length) == Usb::Success;
    text->clear();
    for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        text->push_back(unit);
    }
    return read;
}

// The IEEE 1284 identifier controls, tried in this order.
constexpr Usb::IdControl kIdControls[] = {Usb::IdControl::ParallelQueryDeviceId, Usb::IdControl::UsbPrintGet1284Id,
                                          Usb::IdControl::Unnamed232420};

} // namespace

// --- Port names and keys ----------------------------------------------------------------------

void SplitPortName(const VString& portName, VString& baseName, std::int32_t& portNumber)
{
    const std::size_t length = portName.length();
    if (length < 3) {
        baseName = u"";
        portNumber = -1;
        return;
    }
    // The split is by position, not by where the digits begin: LPT1 gives base name L, and its
    // last three characters PT1 read as 0 because they do not start with a digit.
    const char16_t* digits = portName.c_str() + length - 3;
    const char16_t* end = portName.c_str() + length;
    const char16_t* p = digits;
    while (p < end && (*p == u' ' || (*p >= u'\t' && *p <= u'\r'))) {
        ++p;
    }
    bool negative = false;
    if (p < end && (*p == u'+' || *p == u'-')) {
        negative = *p == u'-';
        ++p;
    }
    // At most three digits are read, so the number stays within 999 and cannot overflow.
    std::int32_t number = 0;
    while (p < end && *p >= u'0' && *p <= u'9') {
        number = number * 10 + (*p - u'0');
        ++p;
    }
    portNumber = negative ? -number : number;
    baseName.assign(portName.c_str(), length - 3);
}

std::u16string ReplaceAll(std::u16string text, const std::u16string& search, const std::u16string& replacement)
{
    // An empty search text is found at every position, so without this return the loop below would
    // not end.
    if (search.empty()) {
        return text;
    }
    std::size_t at = 0;
    while ((at = text.find(search, at)) != std::u16string::npos) {
        text.replace(at, search.size(), replacement);
        // Steps over the inserted text so that it is not searched again; replacing a with aa would
        // otherwise go on forever.
        at += replacement.size();
    }
    return text;
}

std::u16string USBPortKeyPath(const std::u16string& devicePath)
{
    const std::size_t hash = devicePath.rfind(u'#');
    std::u16string key = u"SYSTEM\\ControlSet001\\Control\\DeviceClasses\\";
    key += hash == std::u16string::npos ? devicePath : devicePath.substr(hash + 1);
    key += u"\\";
    key += ReplaceAll(devicePath, u"\\", u"#");
    key += u"\\#\\Device Parameters";
    return key;
}

std::int32_t GetUSBPortFromRegistry(const VString& devicePath, VString& baseName)
{
    Usb::Service& usb = Usb::Current();
    Usb::Key key = Usb::NoKey;
    if (usb.OpenDeviceClassKey(USBPortKeyPath(std::u16string(View(devicePath))), &key) != Usb::Success) {
        return -1;
    }
    std::int32_t portNumber = -1;
    // The number and the name are read independently: an unreadable number gives -1, yet the base
    // name is still set when its own value can be read.
    if (!ReadNumber(usb, key, u"Port Number", &portNumber)) {
        portNumber = -1;
    }
    std::u16string text;
    if (ReadText(usb, key, u"Base Name", kBaseNameBytes, &text)) {
        baseName = text.c_str();
    }
    usb.CloseKey(key);
    return portNumber;
}

// Walks the printing interfaces, builds each one's port name from its registry pair and compares
// it with the wanted name as a whole. Unlike SplitPortName, this finds USB1234 as base USB with
// number 1234. Once the list is open, each way out of the loop is a break, so that the list is
// closed at the end.
std::int32_t FindUSBPrintDevicePath(const VString& portName, VString& interfacePath)
{
    Usb::Service& usb = Usb::Current();
    Usb::DeviceList list = Usb::NoList;
    if (usb.OpenDeviceList(Usb::ListKind::PrintInterfaces, &list) != Usb::Success) {
        return kNoInterfaceList;
    }
    std::int32_t result = kNoSuchPort;
    for (std::uint32_t index = 0;; ++index) {
        Usb::InterfaceInfo info;
        const std::uint32_t enumerated = usb.EnumInterface(list, nullptr, index, &info);
        if (enumerated == Usb::NoMoreItems) {
            break;
        }
        if (enumerated != Usb::Success) {
            continue;
        }
        Usb::Key key = Usb::NoKey;
        if (usb.OpenInterfaceKey(list, info, &key) != Usb::Success) {
            continue;
        }
        std::int32_t number = 0;
        const bool numbered = ReadNumber(usb, key, u"Port Number", &number);
        std::u16string base;
        // The default name applies only when the read failed and left no text; a value that was
        // read as empty stays empty.
        if (numbered && !ReadText(usb, key, u"Base Name", kBaseNameBytes, &base) && base.empty()) {
            base = u"USB";
        }
        // Closed before the test on numbered, so that skipping an interface without a port number
        // does not leave its key open.
        usb.CloseKey(key);
        if (!numbered) {
            continue;
        }
        char digits[16];
        // Pads to three digits without cutting longer numbers: 1 becomes 001 and 1234 stays 1234.
        // The longest 32-bit value needs 11 characters and a terminator, which fits in 16.
        std::snprintf(digits, sizeof digits, "%03d", number);
        std::u16string name = base;
        name.append(digits, digits + std::char_traits<char>::length(digits));
        if (!EqualIgnoringAsciiCase(name, View(portName))) {
            continue;
        }
        std::uint32_t required = 0;
        // This first call passes no buffer and is made for the size alone, so its result is not
        // checked. The size is in bytes, hence the halving for 16-bit units below.
        usb.GetInterfacePath(list, info, 0, nullptr, &required);
        std::u16string path;
        try {
            // Reserving here turns a lack of memory into kNoMemory instead of an exception that
            // would skip closing the list.
            path.reserve(required / 2);
        } catch (const std::bad_alloc&) {
            result = kNoMemory;
            break;
        }
        if (usb.GetInterfacePath(list, info, required, &path, &required) != Usb::Success) {
            result = kNoInterfaceDetail;
            break;
        }
        interfacePath = path.c_str();
        result = 0;
        break;
    }
    usb.CloseDeviceList(list);
    return result;
}

// --- USBPrintDevice ---------------------------------------------------------------------------

USBPrintDevice::USBPrintDevice(VString portName) : portName_(std::move(portName)) {}

USBPrintDevice::~USBPrintDevice()
{
    Close();
    portName_.clear();
    devicePath_.clear();
}

bool USBPrintDevice::Open()
{
    // An open device keeps its handle and path; the port is looked up again only after Close.
    if (IsOpen()) {
        return true;
    }
    VString path;
    // The failure codes have the top bit set and so are negative, while 0 means found.
    if (FindUSBPrintDevicePath(portName_, path) < 0) {
        return false;
    }
    // Stored before the file is opened, so devicePath() names the interface even when opening it
    // fails.
    devicePath_ = path;
    Usb::Handle handle = Usb::NoHandle;
    if (Usb::Current().CreateFile(View(devicePath_), Usb::AccessRead | Usb::AccessWrite,
                                  Usb::ShareRead | Usb::ShareWrite, 0, &handle) != Usb::Success ||
        handle == Usb::NoHandle) {
        return false;
    }
    // Set only after success, so IsOpen stays false after a failed attempt and Open can be tried
    // again.
    handle_ = handle;
    return true;
}

// Resetting the handle makes a second Close do nothing, which the destructor relies on when the
// caller has already closed the device.
void USBPrintDevice::Close()
{
    if (IsOpen()) {
        Usb::Current().CloseHandle(handle_);
        handle_ = Usb::NoHandle;
    }
}

// Asks for the size, then tries the identifier controls in order until one returns bytes. The
// output is emptied first, so each early way out leaves an empty identifier.
void USBPrintDevice::GetDeviceID(VString& deviceId)
{
    deviceId = u"";
    if (!IsOpen()) {
        return;
    }
    Usb::Service& usb = Usb::Current();
    std::uint32_t size = 0;
    std::uint32_t returned = 0;
    if (usb.QueryDeviceIdSize(handle_, &size, &returned) != Usb::Success) {
        size = kDefaultIdSize;
    }
    size = std::min(size, kMaximumIdSize);
    // One byte beyond the size offered to the driver holds the terminator written at
    // buffer[returned].
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size) + 1, 0);
    for (const Usb::IdControl control : kIdControls) {
        returned = 0;
        // A call that succeeds with 0 bytes counts as no answer, and the next control is tried.
        if (usb.GetDeviceId(handle_, control, nullptr, 0, buffer.data(), size, Usb::NoEvent, &returned) !=
                Usb::Success ||
            returned == 0) {
            continue;
        }
        // A count above the buffer size would put the terminator outside the buffer.
        returned = std::min(returned, size);
        buffer[returned] = 0;
        // The two length bytes stay in front of the text; a 0 in either would end it there.
        for (std::uint32_t i = 0; i < 2 && i < returned; ++i) {
            if (buffer[i] == 0) {
                buffer[i] = '*';
            }
        }
        // The count includes the closing 0. A failed conversion gives an empty identifier, and the
        // return below then ends the search without trying the remaining controls.
        if (!deviceId.assignFromMultiByte(reinterpret_cast<const char*>(buffer.data()), returned + 1)) {
            deviceId = u"";
        }
        return;
    }
}

bool USBPrintDevice::Vendor(const std::uint8_t block[5], std::uint8_t* out, std::uint32_t length,
                            std::uint32_t* returned)
{
    *returned = 0;
    // The open test comes first, so a closed device fails without a driver call and with returned
    // at 0.
    return IsOpen() &&
           Usb::Current().VendorGetCommand(handle_, block, 5, out, length, Usb::NoEvent, returned) == Usb::Success;
}

bool USBPrintDevice::VendorRequest(std::uint16_t requestType, std::uint8_t request, std::uint16_t value,
                                   std::uint16_t index, std::vector<std::uint8_t>& reply, std::uint16_t length,
                                   std::uint16_t& transferred)
{
    if (requestType != 0xC1 && requestType != 0xA1) {
        return false;
    }
    // The request byte is followed by value and index, high byte first: value 0x0102 goes out as
    // 01 02.
    const std::uint8_t block[5] = {request, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value),
                                   static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    // The driver writes to this local buffer, not to reply, which is how a failed request leaves
    // the caller's data untouched.
    std::vector<std::uint8_t> out(length, 0);
    std::uint32_t returned = 0;
    bool done = false;
    if (requestType == 0xC1) {
        done = Vendor(block, out.data(), length, &returned);
    } else if (IsOpen()) {
        done = Usb::Current().GetDeviceId(handle_, Usb::IdControl::UsbPrintGet1284Id, block, 5, out.data(), length,
                                          Usb::NoEvent, &returned) == Usb::Success;
    }
    if (!done) {
        return false;
    }
    // Keeps the copy within out, and since length is a 16-bit number the cast below loses nothing.
    returned = std::min<std::uint32_t>(returned, length);
    transferred = static_cast<std::uint16_t>(returned);
    reply.assign(out.begin(), out.begin() + returned);
    return true;
}

VString USBPrintDevice::GetSerialNumber()
{
    // The same layout as in VendorRequest: request 0x49, value 0x0001, index 0.
    const std::uint8_t block[5] = {0x49, 0x00, 0x01, 0x00, 0x00};
    std::uint8_t out[kSerialReplyBytes + 1] = {};
    std::uint32_t returned = 0;
    VString serial;
    if (!Vendor(block, out, kSerialReplyBytes, &returned)) {
        return serial;
    }
    // After this cap the closing 0 lands at index 255 at most, the last byte of out.
    returned = std::min(returned, kSerialReplyBytes);
    out[returned] = 0;
    if (!serial.assignFromMultiByte(reinterpret_cast<const char*>(out), returned + 1)) {
        serial = u"";
    }
    return serial;
}

} // namespace DeviceIOLib
