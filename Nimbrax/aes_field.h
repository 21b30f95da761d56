#pragma once
// The AES field GF(2^8) mod x^8 + x^4 + x^3 + x + 1 and the AES S-box, at compile time. AES builds
// its round tables from them, ARIA uses the S-box as its first substitution box, and SNOW 2.0
// builds the S function of its finite-state machine from them.

#include <array>
#include <cstdint>

// a * b in the AES field.
constexpr std::uint8_t Zorq_aesFieldMul(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t product = 0;
    while (b != 0) {
        if (b & 1)
            product ^= a;
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return product;
}

// The AES S-box: the field inverse (0 maps to 0) followed by the affine transformation
// b ^ rotl(b,1) ^ rotl(b,2) ^ rotl(b,3) ^ rotl(b,4) ^ 0x63.
constexpr std::array<std::uint8_t, 256> Zorq_makeAesSBox()
{
    std::array<std::uint8_t, 256> box{};
    for (int x = 0; x < 256; ++x) {
        // x^254 by square and multiply.
        std::uint8_t inverse = 0;
        if (x != 0) {
            std::uint8_t power = static_cast<std::uint8_t>(x), result = 1;
            for (int e = 254; e != 0; e >>= 1) {
                if (e & 1)
                    result = Zorq_aesFieldMul(result, power);
                power = Zorq_aesFieldMul(power, power);
            }
            inverse = result;
        }
        std::uint8_t b = inverse, s = inverse;
        for (int i = 0; i < 4; ++i) {
            b = static_cast<std::uint8_t>((b << 1) | (b >> 7));
            s ^= b;
        }
        box[x] = static_cast<std::uint8_t>(s ^ 0x63);
    }
    return box;
}

// The inverse of a substitution box that is a permutation.
constexpr std::array<std::uint8_t, 256> Zorq_invertSBox(const std::array<std::uint8_t, 256>& box)
{
    std::array<std::uint8_t, 256> inverse{};
    for (int x = 0; x < 256; ++x)
        inverse[box[x]] = static_cast<std::uint8_t>(x);
    return inverse;
}
