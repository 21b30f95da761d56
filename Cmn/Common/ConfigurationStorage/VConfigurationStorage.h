#pragma once
// The framework's key/value store: named texts and 32-bit numbers under one open location,
// each stored plainly or encoded. An encoded value is turned into bytes and passed through the
// storage's crypto provider before it is written and after it is read:
//
//   value   plain form                        encoded form (binary)
//   text    the UTF-16 text and terminator    provider's encoding of the UTF-8 bytes and one 0 byte
//   u32     4 bytes, least significant first  provider's encoding of the 4 bytes, most significant first
//
// This class holds the provider and the access mode and carries out the plain/encoded logic
// and the checks; a subclass supplies the storage through the do... operations, which answer
// false here, so a bare VConfigurationStorage refuses everything. Every answer is a bool;
// failures are logged under "VF_CMN" and nothing throws. A storage has no lock: one storage is
// used by one thread at a time.

#include <cstdint>
#include <vector>

#include "Cmn/Common/VCryptoProvider.h"
#include "Cmn/Common/VNoncopyable.h"
#include "Cmn/Common/VSP.h"
#include "Cmn/Common/VString.h"

namespace VeltrixFramework::Common {

class VConfigurationStorage : public VNoncopyable {
public:
    // Access mode bits of open.
    static constexpr std::uint32_t ModeRead = 1;
    static constexpr std::uint32_t ModeWrite = 2;

    // provider may be empty: the encoded forms then always fail.
    explicit VConfigurationStorage(const VSP<VCryptoProvider>& provider);
    virtual ~VConfigurationStorage();

    // Stores mode as the access mode and opens the location at path.
    bool open(const VString& path, std::uint32_t mode);

    bool getString(const VString& name, VString& out, bool encoded);
    bool getUInt32(const VString& name, std::uint32_t& out, bool encoded);
    bool setString(const VString& name, const VString& text, bool encoded);
    bool setUInt32(const VString& name, std::uint32_t value, bool encoded);

    virtual bool close();
    virtual bool isOpen();

    std::uint32_t accessMode() const noexcept { return accessMode_; }

protected:
    // The storage proper, supplied by a subclass.
    virtual bool doOpen(const VString& path, std::uint32_t mode);
    virtual bool doGetString(const VString& name, VString& out);
    virtual bool doSetString(const VString& name, const VString& text);
    virtual bool doGetUInt32(const VString& name, std::uint32_t& out);
    virtual bool doSetUInt32(const VString& name, std::uint32_t value);
    // A second u32 pair with the same meaning; nothing in the framework calls it.
    virtual bool doGetDWord(const VString& name, std::uint32_t& out);
    virtual bool doSetDWord(const VString& name, std::uint32_t value);
    virtual bool doGetBinary(const VString& name, std::vector<std::uint8_t>& out);
    virtual bool doSetBinary(const VString& name, const std::vector<std::uint8_t>& data);

    // The encoded path: reads the binary value and decodes it, or encodes data and writes it.
    bool doReadAndDecodeData(const VString& name, std::vector<std::uint8_t>& out);
    bool doEncodeAndSetData(const VString& name, const std::vector<std::uint8_t>& data);

private:
    // The checks every accessor makes first; logs and answers false when one fails.
    bool checkAccess(const VString& name, std::uint32_t neededBit);

    VSP<VCryptoProvider> provider_;
    std::uint32_t accessMode_ = ModeRead;
};

} // namespace VeltrixFramework::Common
