#pragma once
// A crypto provider turns a byte string into its encrypted form and back. Configuration
// storage passes every encoded value through one: encodeData before the value is written,
// decodeData after it is read. This base class can do neither: all four data operations
// answer false and touch nothing. A derived provider sets initialized once it can work;
// whoever builds one checks isInitialized() and discards a provider that cannot.
//
// Providers are held through VSP<VCryptoProvider>; an empty pointer means no provider.

#include <cstdint>
#include <vector>

#include "Cmn/Common/VNoncopyable.h"

namespace VeltrixFramework {

class VCryptoProvider : public Common::VNoncopyable {
public:
    VCryptoProvider() noexcept = default;
    virtual ~VCryptoProvider();

    // Encrypts length bytes at data into out. True on success.
    virtual bool encodeData(const std::uint8_t* data, std::uint32_t length, std::vector<std::uint8_t>& out);
    virtual bool encodeData(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out);
    // Decrypts length bytes at data into out. True on success.
    virtual bool decodeData(const std::uint8_t* data, std::uint32_t length, std::vector<std::uint8_t>& out);
    virtual bool decodeData(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out);

    // True when the provider can encode and decode.
    bool isInitialized() const noexcept { return initialized; }

protected:
    bool initialized = false;
};

} // namespace VeltrixFramework
