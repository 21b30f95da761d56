#pragma once
// Words to and from octets in a fixed byte order, whatever the host's: the block ciphers and the
// SHA family read and write big-endian words, MD5 and the random generator's date-time vector
// little-endian ones.

#include <cstdint>

inline std::uint32_t Zorq_loadBE32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

inline void Zorq_storeBE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

inline std::uint64_t Zorq_loadBE64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(Zorq_loadBE32(p)) << 32 | Zorq_loadBE32(p + 4);
}

inline void Zorq_storeBE64(std::uint8_t* p, std::uint64_t v)
{
    Zorq_storeBE32(p, static_cast<std::uint32_t>(v >> 32));
    Zorq_storeBE32(p + 4, static_cast<std::uint32_t>(v));
}

inline std::uint32_t Zorq_loadLE32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void Zorq_storeLE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
