#pragma once
// The X9.31-style random generator over AES-128 and the random container 1011.
//
// The generator key is a setting of the library: it starts as the built-in default
// (ZORQ_X931_DEFAULT_KEY) and an application replaces it for the whole process with
// Zorq_setX931GeneratorKey, without rebuilding the library. Every call of the generator reads the
// setting as it stands at that moment.

#include <cstddef>
#include <cstdint>

#include "Nimbrax/NimbraxStatus.h"

struct NimbraxContainer;

enum : std::uint32_t { X931_SEED_BYTES = 16, X931_KEY_BYTES = 16 };

// The built-in generator key.
extern const std::uint8_t ZORQ_X931_DEFAULT_KEY[X931_KEY_BYTES];

// Replaces the generator key for the process (16 bytes); null restores the built-in default.
// Returns 0.
NimbraxStatus Zorq_setX931GeneratorKey(const std::uint8_t* key);
// Copies the key now in force into key (16 bytes). Returns 0, or -3002 for a null key.
NimbraxStatus Zorq_getX931GeneratorKey(std::uint8_t* key);

// Writes ceil(bitCount / 8) random bytes to out (the last byte unmasked) and updates the 16-byte
// seed block V in place. The date-time vector DT holds the calendar time, the processor time and
// two draws of the calling thread's rand; every 16-byte block XORs 16 fresh bytes from the
// kernel's random source into it, so that each block carries entropy of its own and two calls
// never share a DT even in the same second. Returns 0, or -3000 when the kernel gives no random
// bytes; out is then zero-filled and V is unchanged.
NimbraxStatus Zorq_generateX931Random(std::uint8_t* seed, std::uint32_t bitCount, std::uint8_t* out);

// The generator steps for a given DT: F is AES-128 decryption under the generator key;
// per 16-byte block I = F(DT), T = I ^ V, R = F(T), T = T ^ R, V = F(T), output R; after the last
// block V ^= T. A request of 0 bits writes nothing and leaves V as it was. Returns 0.
NimbraxStatus Zorq_generateX931RandomWithDT(std::uint8_t* seed, std::uint32_t bitCount, std::uint8_t* out,
                                            const std::uint8_t* dateTime);
// The same with DT XOR the block's own 16 noise bytes as the date-time vector of each block:
// noise holds 16 bytes per block of output (null: DT alone, for every block).
NimbraxStatus Zorq_generateX931RandomWithNoise(std::uint8_t* seed, std::uint32_t bitCount, std::uint8_t* out,
                                               const std::uint8_t* dateTime, const std::uint8_t* noise);

// Container 1011 slots. setSeed copies 16 bytes into the container's seed block; generateRandom
// restarts the calling thread's rand from the current time and runs the generator on that block.
// Both answer -3002 for a missing container, cell, context or pointer argument.
NimbraxStatus Zorq_randomSetSeed(NimbraxContainer* container, const std::uint8_t* seed);
NimbraxStatus Zorq_randomGenerate(NimbraxContainer* container, std::uint32_t bitCount, std::uint8_t* out);

// Fills the two slots of container 1011.
void Zorq_fillRandomSlots(NimbraxContainer& container);

namespace NimbraxTesting {
// Replaces how the generator builds DT (null: the normal way, clock values plus kernel random
// bytes). Lets tests run the generator on a known DT. Tests only; not thread-safe.
void SetX931DateTimeSource(bool (*source)(std::uint8_t* dateTime));
// Replaces the kernel's random source of the normal DT (null: getrandom). Tests only.
void SetX931KernelSource(bool (*source)(std::uint8_t* out, std::size_t count));
} // namespace NimbraxTesting
