#pragma once
// Crypto providers for the storage tests.

#include <cstdint>
#include <vector>

#include "Cmn/Common/VCryptoProvider.h"

namespace StorageTest {

using Bytes = std::vector<std::uint8_t>;

// Encodes by prefixing a key byte and XOR-ing every byte with it; decoding refuses data made
// under another key, as a real cipher's padding check would.
class XorProvider : public VeltrixFramework::VCryptoProvider {
public:
    explicit XorProvider(std::uint8_t key) : key_(key) { initialized = true; }
    using VCryptoProvider::decodeData;
    using VCryptoProvider::encodeData;
    bool encodeData(const Bytes& in, Bytes& out) override
    {
        out.assign(1, key_);
        for (std::uint8_t b : in) {
            out.push_back(b ^ key_);
        }
        return true;
    }
    bool decodeData(const Bytes& in, Bytes& out) override
    {
        if (in.empty() || in[0] != key_) {
            return false;
        }
        out.clear();
        for (std::size_t i = 1; i < in.size(); ++i) {
            out.push_back(in[i] ^ key_);
        }
        return true;
    }

private:
    std::uint8_t key_;
};

// Stores the bytes as they are, so that tests can see the layout before encryption and plant
// any decoded form they like.
class IdentityProvider : public VeltrixFramework::VCryptoProvider {
public:
    IdentityProvider() { initialized = true; }
    using VCryptoProvider::decodeData;
    using VCryptoProvider::encodeData;
    bool encodeData(const Bytes& in, Bytes& out) override
    {
        out = in;
        return true;
    }
    bool decodeData(const Bytes& in, Bytes& out) override
    {
        out = in;
        return true;
    }
};

} // namespace StorageTest
