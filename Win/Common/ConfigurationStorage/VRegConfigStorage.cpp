#include "Win/Common/ConfigurationStorage/VRegConfigStorage.h"

#include <new>
#include <string_view>

#include "Cmn/Common/Logger.h"
#include "Cmn/Common/WideText.h"

namespace VeltrixFramework::Common {

namespace reg = Platform::Registry;

namespace {

constexpr const char16_t* kCategory = u"VF_CMN";

std::u16string_view View(const VString& text) { return std::u16string_view(text.data(), text.length()); }

} // namespace

void SplitRegistryPath(const VString& path, reg::Key& root, VString& subKey)
{
    struct RootName {
        const char16_t* name;
        std::size_t length;
        reg::Key key;
    };
    static const RootName kRoots[] = {
        {u"HKEY_CURRENT_USER", 17, reg::CurrentUser},
        {u"HKEY_LOCAL_MACHINE", 18, reg::LocalMachine},
    };
    const std::size_t length = path.length();
    for (const RootName& candidate : kRoots) {
        if (length >= candidate.length && WideCompareNoCase(path.data(), candidate.name, candidate.length) == 0) {
            root = candidate.key;
            // The unit after the root's name is skipped unchecked.
            const std::size_t start = candidate.length + 1;
            if (start < length) {
                subKey.assign(path.data() + start, length - start);
            } else {
                subKey.clear();
            }
            return;
        }
    }
    root = reg::CurrentUser;
    subKey = path;
}

VRegConfigStorage::VRegConfigStorage(const VSP<VCryptoProvider>& provider) : VConfigurationStorage(provider) {}

VRegConfigStorage::~VRegConfigStorage() { close(); }

bool VRegConfigStorage::close()
{
    if (key_ != 0) {
        reg::CloseKey(key_);
        key_ = 0;
    }
    return true;
}

bool VRegConfigStorage::isOpen() { return key_ != 0; }

bool VRegConfigStorage::doOpen(const VString& path, std::uint32_t mode)
{
    close(); // a storage opened again gives back the key it held
    reg::Key root = reg::CurrentUser;
    VString subKey;
    SplitRegistryPath(path, root, subKey);
    std::uint32_t access = 0;
    if (mode == 1) {
        access = reg::AccessRead;
    } else if (mode == 2) {
        access = reg::AccessWrite;
    } else if (mode == 3) {
        access = reg::AccessRead | reg::AccessWrite;
    }
    reg::Key key = 0;
    if (reg::OpenKey(root, View(subKey), access, &key) == reg::Success) {
        key_ = key;
        return true;
    }
    if (mode == 1) {
        // Nothing to read: the storage stays closed, and every read is refused.
        return true;
    }
    if (reg::CreateKey(root, View(subKey), access, &key) != reg::Success) {
        return false;
    }
    key_ = key;
    return true;
}

bool VRegConfigStorage::readValue(const VString& name, std::uint32_t expectedType, std::uint32_t maxBytes,
                                  std::vector<std::uint8_t>& bytes)
{
    std::uint32_t type = 0;
    std::uint32_t size = maxBytes;
    std::uint32_t error = reg::OutOfMemory;
    try {
        bytes.assign(maxBytes, 0);
        error = reg::QueryValue(key_, View(name), &type, bytes.data(), &size);
    } catch (const std::bad_alloc&) {
    }
    if (error != reg::Success || type != expectedType) {
        VF_LOG(kCategory, 3, u"Cannot get registry value");
        return false;
    }
    bytes.resize(size);
    return true;
}

bool VRegConfigStorage::writeValue(const VString& name, std::uint32_t type, const std::uint8_t* data,
                                   std::uint32_t size)
{
    return reg::SetValue(key_, View(name), type, data, size) == reg::Success;
}

bool VRegConfigStorage::doGetString(const VString& name, VString& out)
{
    std::vector<std::uint8_t> bytes;
    if (!readValue(name, reg::TypeString, MaxValueBytes, bytes)) {
        return false;
    }
    // The text ends at its first 0 unit, or with the value when it was stored without one: a
    // value that fills the whole limit is read as exactly its own units, never beyond them. An
    // odd last byte counts as a unit whose high byte is 0.
    const std::size_t units = (bytes.size() + 1) / 2;
    bytes.resize(units * 2, 0);
    std::size_t length = 0;
    while (length < units && (bytes[2 * length] != 0 || bytes[2 * length + 1] != 0)) {
        ++length;
    }
    VString text;
    if (length > 0) {
        std::vector<char16_t> buffer(length);
        for (std::size_t i = 0; i < length; ++i) {
            buffer[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
        if (!text.assign(buffer.data(), length)) {
            VF_LOG(kCategory, 3, u"Cannot get registry value");
            return false;
        }
    }
    out = text;
    return true;
}

bool VRegConfigStorage::doSetString(const VString& name, const VString& text)
{
    // UTF-16LE with the terminator: (length + 1) x 2 bytes.
    const std::size_t length = text.length();
    if (length >= 0x7FFFFFFFu / 2) {
        return false;
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.assign((length + 1) * 2, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = *text.at(i);
        bytes[2 * i] = static_cast<std::uint8_t>(unit & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(unit >> 8);
    }
    return writeValue(name, reg::TypeString, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

bool VRegConfigStorage::doGetUInt32(const VString& name, std::uint32_t& out)
{
    std::vector<std::uint8_t> bytes;
    if (!readValue(name, reg::TypeDword, 4, bytes)) {
        return false;
    }
    if (bytes.size() != 4) {
        // A number value shorter than a number is damaged, not a smaller number.
        VF_LOG(kCategory, 3, u"Cannot get registry value");
        return false;
    }
    out = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
          (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return true;
}

bool VRegConfigStorage::doSetUInt32(const VString& name, std::uint32_t value)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return writeValue(name, reg::TypeDword, bytes, 4);
}

bool VRegConfigStorage::doGetDWord(const VString& name, std::uint32_t& out) { return doGetUInt32(name, out); }

bool VRegConfigStorage::doSetDWord(const VString& name, std::uint32_t value) { return doSetUInt32(name, value); }

bool VRegConfigStorage::doGetBinary(const VString& name, std::vector<std::uint8_t>& out)
{
    std::vector<std::uint8_t> bytes;
    if (!readValue(name, reg::TypeBinary, MaxValueBytes, bytes)) {
        return false;
    }
    try {
        out = bytes;
    } catch (const std::bad_alloc&) {
        VF_LOG(kCategory, 3, u"Cannot fill inner structure");
        return false;
    }
    return true;
}

bool VRegConfigStorage::doSetBinary(const VString& name, const std::vector<std::uint8_t>& data)
{
    if (data.size() > 0xFFFFFFFFu) {
        return false;
    }
    return writeValue(name, reg::TypeBinary, data.empty() ? nullptr : data.data(),
                      static_cast<std::uint32_t>(data.size()));
}

} // namespace VeltrixFramework::Common
