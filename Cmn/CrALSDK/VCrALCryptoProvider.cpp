#include "Cmn/CrALSDK/VCrALCryptoProvider.h"

#include <cstring>
#include <new>

#include "Cmn/Common/Logger.h"
#include "Cmn/Common/VResult.h"

namespace VeltrixFramework::CrALSDK {

using Common::VResult;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr const char16_t* kCategory = u"VF_CRAL_SDK";

// Sizes out to size bytes; false when the memory cannot be had.
bool Resize(Bytes& out, std::size_t size) noexcept
{
    try {
        out.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Wipes the bytes (the compiler may not drop it) and gives the memory back.
void WipeAndFree(Bytes& bytes) noexcept
{
    if (!bytes.empty()) {
        explicit_bzero(bytes.data(), bytes.size());
    }
    Bytes().swap(bytes);
}

} // namespace

VCrALCryptoProvider::VCrALCryptoProvider(const std::uint8_t* keyBytes_, std::uint32_t keyLength,
                                         std::int32_t keySizeSelector)
{
    if (!Resize(keyBytes, keyLength)) {
        VF_LOG(kCategory, 4, u"Cannot set inner buffer");
        return;
    }
    if (keyLength != 0 && keyBytes_ != nullptr) {
        std::memcpy(keyBytes.data(), keyBytes_, keyLength);
    }
    if (session.open() != VResult::SUCCESS) {
        VF_LOG(kCategory, 4, u"Cannot open CrAL session");
        return;
    }
    // An empty key reaches the C layer as a null pointer with length 0, which it refuses.
    if (session.unwrapKey(keyBytes.empty() ? nullptr : keyBytes.data(), static_cast<std::uint32_t>(keyBytes.size()),
                          keySizeSelector, key) != VResult::SUCCESS) {
        VF_LOG(kCategory, 4, u"Cannot initialize CrALKey");
        return;
    }
    initialized = true;
}

VCrALCryptoProvider::~VCrALCryptoProvider()
{
    // The key's bytes first; then the members go in reverse order: the CrAL key is deleted
    // while its session is still open, then the session is closed.
    WipeAndFree(keyBytes);
}

bool VCrALCryptoProvider::encodeData(const Bytes& in, Bytes& out)
{
    if (!initialized) {
        VF_LOG(kCategory, 4, u"Problem was in initialization time");
        return false;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(in.size());
    if (!Resize(out, key.encryptedSize(n))) {
        VF_LOG(kCategory, 4, u"Problem with initialization of inner structures");
        return false;
    }
    std::uint32_t produced = 0;
    const VResult result = key.encrypt(in.empty() ? nullptr : in.data(), n, out.data(), &produced);
    if (result != VResult::SUCCESS) {
        VF_LOG(kCategory, 4, u"Cannot encrypt error: %ts", Common::ResultName(result));
        return false;
    }
    out.resize(produced);
    return true;
}

bool VCrALCryptoProvider::decodeData(const Bytes& in, Bytes& out)
{
    if (!initialized) {
        VF_LOG(kCategory, 4, u"Problem was in initialization time");
        return false;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(in.size());
    // At least one byte of room, so that the output pointer handed down is never null.
    if (!Resize(out, n == 0 ? 1 : key.decryptedSize(n))) {
        VF_LOG(kCategory, 4, u"Problem with initialization of inner structures");
        return false;
    }
    std::uint32_t produced = 0;
    const VResult result = key.decrypt(in.empty() ? nullptr : in.data(), n, out.data(), &produced);
    if (result != VResult::SUCCESS) {
        // The plaintext of a value that failed may be partly in out: it is wiped.
        explicit_bzero(out.data(), out.size());
        VF_LOG(kCategory, 4, u"Cannot encrypt error: %ts", Common::ResultName(result));
        return false;
    }
    out.resize(produced);
    return true;
}

bool VCrALCryptoProvider::encodeData(const std::uint8_t* data, std::uint32_t length, Bytes& out)
{
    Bytes in;
    if (!Resize(in, length)) {
        VF_LOG(kCategory, 4, u"Problem with initialization of inner structures");
        return false;
    }
    if (length != 0 && data != nullptr) {
        std::memcpy(in.data(), data, length);
    }
    const bool answer = encodeData(in, out); // through the virtual table: an override serves both forms
    WipeAndFree(in);
    return answer;
}

bool VCrALCryptoProvider::decodeData(const std::uint8_t* data, std::uint32_t length, Bytes& out)
{
    if (length == 0) {
        VF_LOG(kCategory, 4, u"Input length is zero");
        return false;
    }
    Bytes in;
    if (!Resize(in, length)) {
        VF_LOG(kCategory, 4, u"Problem with initialization of inner structures");
        return false;
    }
    if (data != nullptr) {
        std::memcpy(in.data(), data, length);
    }
    return decodeData(in, out);
}

} // namespace VeltrixFramework::CrALSDK
