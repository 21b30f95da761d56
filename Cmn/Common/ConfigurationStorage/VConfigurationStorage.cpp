#include "Cmn/Common/ConfigurationStorage/VConfigurationStorage.h"

#include <cstring>

#include "Cmn/Common/Logger.h"
#include "Cmn/Common/VNarrowString.h"

namespace VeltrixFramework::Common {

namespace {
constexpr const char16_t* kCategory = u"VF_CMN";
}

VConfigurationStorage::VConfigurationStorage(const VSP<VCryptoProvider>& provider) : provider_(provider) {}

VConfigurationStorage::~VConfigurationStorage() = default;

bool VConfigurationStorage::open(const VString& path, std::uint32_t mode)
{
    accessMode_ = mode;
    return doOpen(path, mode);
}

bool VConfigurationStorage::checkAccess(const VString& name, std::uint32_t neededBit)
{
    if (!isOpen() || name.isEmpty()) {
        VF_LOG(kCategory, 4, u"Key name is empty or object is invalid");
        return false;
    }
    if ((accessMode_ & neededBit) == 0) {
        if (neededBit == ModeRead) {
            VF_LOG(kCategory, 4, u"Read operation is prohibited");
        } else {
            VF_LOG(kCategory, 4, u"Write operation is prohibited");
        }
        return false;
    }
    return true;
}

bool VConfigurationStorage::getString(const VString& name, VString& out, bool encoded)
{
    if (!checkAccess(name, ModeRead)) {
        return false;
    }
    if (!encoded) {
        VString text;
        if (!doGetString(name, text)) {
            VF_LOG(kCategory, 4, u"Cannot get value for the %ts key", name.data());
            return false;
        }
        out = text;
        return true;
    }

    std::vector<std::uint8_t> bytes;
    if (!doReadAndDecodeData(name, bytes)) {
        return false;
    }
    // The stored text ends at its 0 byte; a value without one is taken whole.
    std::size_t length = 0;
    while (length < bytes.size() && bytes[length] != 0) {
        ++length;
    }
    VString text;
    if (!text.assignFromUtf8(reinterpret_cast<const char*>(bytes.data()), length)) {
        // A value that does not decode to a text (a wrong key, damaged data) is a failed read,
        // never an empty text: the caller's value stays as it was.
        VF_LOG(kCategory, 4, u"Decoded value of the %ts key is not a valid text",
               name.data());
        return false;
    }
    out = text;
    VF_LOG(kCategory, 0, u"getString had success");
    return true;
}

bool VConfigurationStorage::getUInt32(const VString& name, std::uint32_t& out, bool encoded)
{
    if (!checkAccess(name, ModeRead)) {
        return false;
    }
    if (!encoded) {
        return doGetUInt32(name, out);
    }
    std::vector<std::uint8_t> bytes;
    if (!doReadAndDecodeData(name, bytes)) {
        return false;
    }
    if (bytes.size() != 4) {
        VF_LOG(kCategory, 4, u"Decoded type is greater than 32 bits");
        return false;
    }
    out = (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
          (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
    VF_LOG(kCategory, 0, u"Get 32 bits number had success");
    return true;
}

bool VConfigurationStorage::setString(const VString& name, const VString& text, bool encoded)
{
    if (!checkAccess(name, ModeWrite)) {
        return false;
    }
    if (!encoded) {
        if (!doSetString(name, text)) {
            return false;
        }
        VF_LOG(kCategory, 0, u"Set string had success");
        return true;
    }

    VNarrowString utf8;
    if (!utf8.assignUtf8(text.data())) {
        // A text that is not valid UTF-16 (an unpaired surrogate) has no UTF-8 form: storing
        // an empty text in its place would lose the value without telling anyone.
        VF_LOG(kCategory, 4, u"The text for the %ts key is not valid UTF-16",
               name.data());
        return false;
    }
    const std::size_t length = utf8.length();
    std::vector<std::uint8_t> bytes(length + 1, 0);
    if (length > 0) {
        std::memcpy(bytes.data(), utf8.data(), length);
    }
    if (!doEncodeAndSetData(name, bytes)) {
        return false;
    }
    VF_LOG(kCategory, 0, u"setString had success");
    return true;
}

bool VConfigurationStorage::setUInt32(const VString& name, std::uint32_t value, bool encoded)
{
    if (!checkAccess(name, ModeWrite)) {
        return false;
    }
    if (!encoded) {
        return doSetUInt32(name, value);
    }
    const std::vector<std::uint8_t> bytes = {
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    if (!doEncodeAndSetData(name, bytes)) {
        return false;
    }
    VF_LOG(kCategory, 0, u"Set Long had success");
    return true;
}

bool VConfigurationStorage::doReadAndDecodeData(const VString& name, std::vector<std::uint8_t>& out)
{
    std::vector<std::uint8_t> raw;
    if (!doGetBinary(name, raw)) {
        VF_LOG(kCategory, 4, u"Problem with getting the %ts value",
               name.data());
        return false;
    }
    if (!provider_) {
        return false;
    }
    return provider_->decodeData(raw, out);
}

bool VConfigurationStorage::doEncodeAndSetData(const VString& name, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> encoded;
    if (provider_ && provider_->encodeData(data, encoded)) {
        VF_LOG(kCategory, 0, u"Encoded successfully");
        return doSetBinary(name, encoded);
    }
    VF_LOG(kCategory, 4, u"Problems with encode data");
    return false;
}

bool VConfigurationStorage::doOpen(const VString&, std::uint32_t) { return false; }
bool VConfigurationStorage::doGetString(const VString&, VString&) { return false; }
bool VConfigurationStorage::doSetString(const VString&, const VString&) { return false; }
bool VConfigurationStorage::doGetUInt32(const VString&, std::uint32_t&) { return false; }
bool VConfigurationStorage::doSetUInt32(const VString&, std::uint32_t) { return false; }
bool VConfigurationStorage::doGetDWord(const VString&, std::uint32_t&) { return false; }
bool VConfigurationStorage::doSetDWord(const VString&, std::uint32_t) { return false; }
bool VConfigurationStorage::doGetBinary(const VString&, std::vector<std::uint8_t>&) { return false; }
bool VConfigurationStorage::doSetBinary(const VString&, const std::vector<std::uint8_t>&) { return false; }
bool VConfigurationStorage::close() { return false; }
bool VConfigurationStorage::isOpen() { return false; }

} // namespace VeltrixFramework::Common
