#pragma once
// The library's own rand/srand. The random generator, the key generators and the crypto layer
// mix two draws of it into their inputs, and their behaviour is stated in terms of a generator
// that yields 0..32767 and keeps one state per thread, seeded with 1 until a thread calls
// Zorq_srand. The C library's rand shares one state across threads on Linux, so it is not used.

#include <cstdint>

// The largest value Zorq_rand returns.
constexpr int ZORQ_RAND_MAX = 32767;

// Restarts the calling thread's sequence from seed.
void Zorq_srand(std::uint32_t seed);

// The next value, 0..32767, of the calling thread's sequence.
int Zorq_rand();

// The seed block of the key and nonce generators: four 32-bit words, each (r1 << 16) ^ r2 of two
// successive values of the calling thread's sequence, stored little-endian (16 octets).
void Zorq_randSeedWords(std::uint8_t* seed);

// count seed octets, each the low octet of the second of two successive values of the calling
// thread's sequence (the first value of each pair is drawn and dropped).
void Zorq_randSeedOctets(std::uint8_t* seed, std::uint32_t count);
