#pragma once
// Builds key files byte by byte, wrapping with OpenSSL rather than the key manager, so that the
// tests and the fuzz corpus check the file format against an independent writer.

#include "tests/KeyManager/KeyWrapReference.h"

#include <stdint.h>

#include <vector>

namespace KeyFileBuilder {

using Bytes = std::vector<uint8_t>;

inline void putWord(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// One value of a wrapped form: L, W and the wrap of the value's bytes padded with zeros to whole
// blocks (an empty value is an 8-byte slot of zeros). w overrides W when not 0.
inline void putWrappedValue(Bytes& out, const uint8_t* kek, const Bytes& value, uint32_t length, uint32_t w = 0)
{
    Bytes padded = value;
    padded.resize((value.size() + 7) / 8 * 8, 0);
    putWord(out, length);
    const uint32_t slot = 8 + static_cast<uint32_t>(padded.size());
    putWord(out, w != 0 ? w : slot);
    if (padded.empty()) {
        out.insert(out.end(), 8, 0);
    } else {
        const Bytes wrapped = KeyWrapReference::Wrap(kek, 128, padded.data(), padded.size());
        out.insert(out.end(), wrapped.begin(), wrapped.end());
    }
}

inline void putPlainValue(Bytes& out, const Bytes& value)
{
    putWord(out, static_cast<uint32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

// The blob of a symmetric key record in its wrapped form.
inline Bytes SymmetricBlob(const uint8_t* kek, uint32_t handle, uint32_t attributes, const Bytes& key,
                           uint32_t length, uint32_t w = 0)
{
    Bytes blob;
    putWord(blob, handle);
    putWord(blob, attributes);
    putWrappedValue(blob, kek, key, length, w);
    return blob;
}

inline Bytes SymmetricBlob(const uint8_t* kek, uint32_t handle, uint32_t attributes, const Bytes& key)
{
    return SymmetricBlob(kek, handle, attributes, key, static_cast<uint32_t>(key.size()));
}

// The blob of an EC or ECDH key record: d wrapped, X and Y plain.
inline Bytes ECBlob(const uint8_t* kek, uint32_t handle, uint32_t attributes, uint32_t curve, const Bytes& d,
                    const Bytes& x, const Bytes& y)
{
    Bytes blob;
    putWord(blob, handle);
    putWord(blob, attributes);
    putWord(blob, curve);
    putWrappedValue(blob, kek, d, static_cast<uint32_t>(d.size()));
    putPlainValue(blob, x);
    putPlainValue(blob, y);
    return blob;
}

// The blob of an RSA key record: values 0 and 3 to 7 wrapped, 1 and 2 plain.
inline Bytes RSABlob(const uint8_t* kek, uint32_t handle, uint32_t attributes, const std::vector<Bytes>& values)
{
    Bytes blob;
    putWord(blob, handle);
    putWord(blob, attributes);
    for (size_t i = 0; i < 8; ++i) {
        if (i == 1 || i == 2) {
            putPlainValue(blob, values[i]);
        } else {
            putWrappedValue(blob, kek, values[i], static_cast<uint32_t>(values[i].size()));
        }
    }
    return blob;
}

// One record of the file: blob length, complemented handle and attribute word, blob.
inline void PutRecord(Bytes& file, uint32_t handle, uint32_t attributes, const Bytes& blob)
{
    putWord(file, static_cast<uint32_t>(blob.size()));
    putWord(file, ~handle);
    putWord(file, ~attributes);
    file.insert(file.end(), blob.begin(), blob.end());
}

} // namespace KeyFileBuilder
