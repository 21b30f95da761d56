#pragma once
// The crypto provider of stored values: AES-128 in CBC mode with PKCS #7 padding and the CrAL
// layer's fixed initialisation vector, through a CrAL session and an imported key. n bytes
// encrypt to exactly ((n / 16) + 1) * 16 bytes, with no header; the same input always gives the
// same output. Values stored by one build are read by another, so none of this may change.
//
// Construction never throws: a provider that could not copy its key, open its session or
// import its key stays dead (isInitialized() false) and answers false to every data operation.
// A failed encryption or decryption leaves the session's operation active, after which the
// provider keeps failing; build a new one. One provider is used by one thread at a time.

#include <cstdint>
#include <vector>

#include "Cmn/Common/VCryptoProvider.h"
#include "Cmn/CrALSDK/VCrALKey.h"
#include "Cmn/CrALSDK/VCrALSession.h"

namespace VeltrixFramework::CrALSDK {

class VCrALCryptoProvider : public VCryptoProvider {
public:
    // keySizeSelector 0 means a 128-bit key, 1 a 256-bit key; other values never work. The
    // CrAL C interface must have been started (C_Initialize).
    VCrALCryptoProvider(const std::uint8_t* keyBytes, std::uint32_t keyLength, std::int32_t keySizeSelector);
    ~VCrALCryptoProvider() override;

    bool encodeData(const std::uint8_t* data, std::uint32_t length, std::vector<std::uint8_t>& out) override;
    bool encodeData(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) override;
    bool decodeData(const std::uint8_t* data, std::uint32_t length, std::vector<std::uint8_t>& out) override;
    bool decodeData(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) override;

private:
    // Members in this order: destruction deletes the key before it closes the session.
    VCrALSession session;
    VCrALKey key;
    std::vector<std::uint8_t> keyBytes;
};

} // namespace VeltrixFramework::CrALSDK
