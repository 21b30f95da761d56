/*
 * Resolves a port's driver key to a printing interface and reads what can be learned through it.
 * The lookups scan device lists from the start: the first turns the key into an instance id, the
 * second finds the printing interface that belongs to this id and collects its registry values.
 * The identifier is then read by opening the interface path itself. Results travel through output
 * parameters, and no state is kept between calls.
 */
#include "Win/USBSDK/VUSBPrintingInterface.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "Cmn/Common/Logger.h"
#include "Win/USBSDK/VUSBSystem.h"

namespace VeltrixFramework::USBSDK::Inner {

namespace Usb = Platform::Usb;
using Common::VString;

namespace {

constexpr const char16_t* Category = u"VF_USB_SDK";

// Registry value types.
constexpr std::uint32_t RegSz = 1;
constexpr std::uint32_t RegExpandSz = 2;
constexpr std::uint32_t RegDword = 4;
constexpr std::uint32_t RegDwordBigEndian = 5;
constexpr std::uint32_t RegQword = 11;

constexpr int MiscInfoTries = 3;

// The view borrows the text's memory, so it must not outlive the text or a change to it.
std::u16string_view View(const VString& text) { return std::u16string_view(text.c_str(), text.length()); }

VString FromUnits(const std::u16string& units)
{
    VString text;
    // The text ends at its first zero unit, as a zero-filled buffer would end it.
    text.assign(units.data(), std::char_traits<char16_t>::length(units.c_str()));
    return text;
}

// Exact comparison; two empty texts are equal.
bool SameId(const std::u16string& a, const VString& b)
{
    // Going through c_str() cuts the first text at its first zero unit, so terminators left in a
    // service reply do not spoil the match. The second text counts with its full length.
    return std::u16string_view(a.c_str()) == View(b);
}

} // namespace

// Compares the driver property of one present device after another with the key. A device whose
// property cannot be read is passed over, but once the key has matched, a failure to read the id
// ends the search.
std::uint32_t GetDeviceInstanceId(const VString& driverKey, VString& instanceId)
{
    Usb::Service& usb = Usb::Current();
    VDeviceListHolder list;
    const std::uint32_t opened = usb.OpenDeviceList(Usb::ListKind::AllDevices, list.out());
    if (opened != Usb::Success) {
        VF_LOG(Category, 4, u"USB GetDeviceInstanceId: device classes enumeration error 0x%X: %ts", opened,
               SystemErrorText(opened).c_str());
        return 1;
    }
    Usb::DeviceInfo device;
    for (std::uint32_t index = 0; usb.EnumDevice(list.get(), index, &device) == Usb::Success; ++index) {
        std::u16string driver;
        std::uint32_t required = 0;
        if (usb.GetDeviceProperty(list.get(), device, Usb::DeviceProperty::Driver, 4096, &driver, &required) !=
            Usb::Success) {
            continue;
        }
        if (!SameId(driver, driverKey)) {
            continue;
        }
        std::u16string id;
        const std::uint32_t error = usb.GetDeviceInstanceId(list.get(), device, 2048, &id);
        if (error != Usb::Success) {
            VF_LOG(Category, 4, u"USB GetDeviceInstanceId: device instance id retrieval error 0x%X: %ts", error,
                   SystemErrorText(error).c_str());
            return 1;
        }
        instanceId = FromUnits(id);
        return 0;
    }
    VF_LOG(Category, 4, u"USB GetDeviceInstanceId: driver key name '%ts' not found", driverKey.c_str());
    return 1;
}

// Goes through the devices that offer a printing interface and tests each one's own id first, then
// its parent's. Devices that cannot be queried are passed over; after a match, a path that cannot
// be read is a failure.
std::uint32_t GetChildDevicePath(const VString& instanceId, VString& interfacePath, VUSBMiscInfoMap& miscInfo)
{
    Usb::Service& usb = Usb::Current();
    VDeviceListHolder list;
    const std::uint32_t opened = usb.OpenDeviceList(Usb::ListKind::PrintInterfaces, list.out());
    if (opened != Usb::Success) {
        VF_LOG(Category, 4, u"USB GetChildDevicePath: device interfaces enumeration error 0x%X: %ts", opened,
               SystemErrorText(opened).c_str());
        return 1;
    }
    Usb::DeviceInfo device;
    for (std::uint32_t index = 0; usb.EnumDevice(list.get(), index, &device) == Usb::Success; ++index) {
        Usb::InterfaceInfo interfaceInfo;
        // Passing the device limits the enumeration to its own interfaces, and index 0 takes the
        // first of them.
        if (usb.EnumInterface(list.get(), &device, 0, &interfaceInfo) != Usb::Success) {
            continue;
        }
        std::u16string id;
        if (usb.GetDeviceInstanceId(list.get(), device, 4096, &id) != Usb::Success) {
            continue;
        }
        bool matches = SameId(id, instanceId);
        if (!matches) {
            // A composite device's printing interface lives on a child of the device.
            Usb::DeviceNode parent = 0;
            std::u16string parentId;
            // These two calls answer 0 for success, and the chain stops at the first failure, so
            // no id is read from an unset parent. For example, a child
            // USB\VID_1234&PID_5678&MI_01\... matches through its parent
            // USB\VID_1234&PID_5678\....
            matches = usb.GetParent(device.node, &parent) == 0 && usb.GetNodeId(parent, 4096, &parentId) == 0 &&
                      SameId(parentId, instanceId);
        }
        if (!matches) {
            continue;
        }
        std::u16string path;
        std::uint32_t required = 0;
        const std::uint32_t error = usb.GetInterfacePath(list.get(), interfaceInfo, 4096, &path, &required);
        if (error != Usb::Success) {
            VF_LOG(Category, 4, u"USB GetChildDevicePath: device interface detail retrieval error 0x%X: %ts", error,
                   SystemErrorText(error).c_str());
            return 1;
        }
        interfacePath = FromUnits(path);
        // Registry values are extras: whether they can be read does not affect the result, which
        // depends on the path alone.
        FillMiscInfoMap(list.get(), interfaceInfo, miscInfo);
        return 0;
    }
    VF_LOG(Category, 4, u"USB GetChildDevicePath: device instance id '%ts' not found", instanceId.c_str());
    return 1;
}

void FillMiscInfoMap(Usb::DeviceList list, const Usb::InterfaceInfo& interfaceInfo, VUSBMiscInfoMap& miscInfo)
{
    VKeyHolder key;
    const std::uint32_t error = Usb::Current().OpenInterfaceKey(list, interfaceInfo, key.out());
    if (error != Usb::Success) {
        VF_LOG(Category, 4, u"USB FillMiscInfoMap: SetupDiOpenDeviceInterfaceRegKey error 0x%X: %ts", error,
               SystemErrorText(error).c_str());
        return;
    }
    AddMiscInfoEntry(key.get(), u"Port Number", miscInfo);
    AddMiscInfoEntry(key.get(), u"Base Name", miscInfo);
}

// Each try starts afresh: it asks for type and size, prepares a buffer to suit, then reads. Only a
// MoreData answer leads to another try; other errors end the call without an entry.
void AddMiscInfoEntry(Usb::Key key, const char16_t* name, VUSBMiscInfoMap& miscInfo)
{
    Usb::Service& usb = Usb::Current();
    const std::u16string_view valueName(name);
    for (int attempt = 0; attempt < MiscInfoTries; ++attempt) {
        std::uint32_t type = 0;
        std::uint32_t size = 0;
        std::uint32_t error = usb.QueryKeyValue(key, valueName, &type, nullptr, &size);
        if (error != Usb::Success) {
            VF_LOG(Category, 4, u"USB AddMiscInfoEntry(%ts): RegQueryValueEx error %d", name, error);
            return;
        }
        VUSBMiscInfoValue value;
        std::vector<std::uint8_t> bytes;
        if (type == RegSz || type == RegExpandSz) {
            // A text of the reported size; a size no buffer can hold adds nothing.
            try {
                bytes.reserve(size);
            } catch (const std::exception&) {
                return;
            }
        }
        switch (type) {
        case RegSz:
        case RegExpandSz:
            value.kind = VUSBMiscInfoValue::Text;
            // The reserve above has already taken this memory, so the fill cannot fail for lack of
            // it.
            bytes.assign(size, 0);
            break;
        case RegDword:
        case RegDwordBigEndian:
            value.kind = VUSBMiscInfoValue::Number32;
            // Numbers get a fixed buffer whatever size was reported, which keeps the byte indexes
            // used below in range.
            bytes.assign(4, 0);
            break;
        case RegQword:
            value.kind = VUSBMiscInfoValue::Number64;
            bytes.assign(8, 0);
            break;
        default:
            return; // no kind of the map holds it
        }
        std::uint32_t readType = 0;
        std::uint32_t readSize = static_cast<std::uint32_t>(bytes.size());
        // A text of size 0 is not read at all and is stored as empty. An empty vector's data() may
        // be null, which would turn the read into another size query.
        error = bytes.empty() ? Usb::Success
                              : usb.QueryKeyValue(key, valueName, &readType, bytes.data(), &readSize);
        if (error == Usb::MoreData) {
            continue; // the value grew in between
        }
        if (error != Usb::Success) {
            VF_LOG(Category, 4, u"USB AddMiscInfoEntry(%ts): RegQueryValueEx error %d", name, error);
            return;
        }
        if (value.kind == VUSBMiscInfoValue::Text) {
            // Units are built from byte pairs, low byte first. An odd last byte is dropped: 7
            // bytes give 3 units.
            std::u16string units(bytes.size() / 2, u'\0');
            for (std::size_t i = 0; i < units.size(); ++i) {
                units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            }
            value.text = FromUnits(units);
        } else {
            std::uint64_t number = 0;
            // Runs from the last byte to the first, since the lowest byte is stored first: 05 00
            // 00 00 gives 5. The test comes before the decrement, so the unsigned index does not
            // wrap.
            for (std::size_t i = bytes.size(); i-- > 0;) {
                number = (number << 8) | bytes[i];
            }
            if (type == RegDwordBigEndian) {
                // Replaces the number from the loop, which read the bytes in the wrong order for
                // this type: 00 00 00 05 came out as 0x05000000 and becomes 5.
                number = (std::uint64_t{bytes[0]} << 24) | (std::uint64_t{bytes[1]} << 16) |
                         (std::uint64_t{bytes[2]} << 8) | bytes[3];
            }
            value.number = number;
        }
        miscInfo.emplace(VString(name), std::move(value));
        return;
    }
    // Reached only when every try ended with MoreData.
    VF_LOG(Category, 4, u"USB AddMiscInfoEntry(%ts): can't get value after %d tries, giving up", name,
           MiscInfoTries);
}

// Opens the interface, settles a buffer size, then tries the identifier controls in turn. Once the
// interface is open the answer is 0, even if the identifier stays empty.
std::uint32_t GetDeviceId(const VString& interfacePath, VString& identifier)
{
    Usb::Service& usb = Usb::Current();
    VFileHolder file;
    const std::uint32_t opened =
        usb.CreateFile(View(interfacePath), Usb::AccessRead | Usb::AccessWrite, 0, 0, file.out());
    if (opened != Usb::Success) {
        VF_LOG(Category, 4, u"USB GetDeviceId: can't create device file '%ts', error 0x%X : %ts",
               interfacePath.c_str(), opened, SystemErrorText(opened).c_str());
        return 1;
    }
    std::uint32_t size = 0;
    std::uint32_t returned = 0;
    if (usb.QueryDeviceIdSize(file.get(), &size, &returned) == Usb::Success && returned > 0) {
        // 0xFFFF is the largest length that the reply's two-byte prefix can express.
        size = std::min<std::uint32_t>(size, 0xFFFF);
    } else {
        // Used when the size query fails or returns nothing.
        size = 255;
    }
    // The extra byte is never offered to the control, so a zero follows even a full reply, and the
    // buffer is not empty when size is 0.
    std::vector<std::uint8_t> reply(std::size_t{size} + 1, 0);
    std::uint32_t length = 0;
    // The first control that succeeds with at least one byte wins, and the later ones are not
    // sent.
    for (Usb::IdControl control :
         {Usb::IdControl::ParallelQueryDeviceId, Usb::IdControl::UsbPrintGet1284Id, Usb::IdControl::Unnamed232420}) {
        std::uint32_t count = 0;
        if (usb.GetDeviceId(file.get(), control, nullptr, 0, reply.data(), size, Usb::NoEvent, &count) ==
                Usb::Success &&
            count > 0) {
            // The count is limited to what the buffer was offered: 300 reported for a size of 255
            // gives 255.
            length = std::min(count, size);
            break;
        }
    }
    identifier.clear();
    // The reply begins with the identifier's two-byte big-endian length; only the text after it
    // is the identifier. It ends at a zero byte or at the reply's end, whatever the prefix says.
    if (length > 2) {
        const char* text = reinterpret_cast<const char*>(reply.data()) + 2;
        // A 12-byte reply leaves 10 bytes of text after the prefix; a reply of 2 bytes or fewer
        // has none and never gets here.
        const std::size_t available = length - 2;
        const std::size_t end = std::find(text, text + available, '\0') - text;
        if (end > 0) {
            identifier.assignFromUtf8(text, end);
        }
    }
    return 0;
}

} // namespace VeltrixFramework::USBSDK::Inner
