#include "Nimbrax/NimbraxRand.h"

namespace {
// A linear congruential sequence whose high bits give the value, the classic form of rand.
thread_local std::uint32_t t_randState = 1;
} // namespace

void Zorq_srand(std::uint32_t seed) { t_randState = seed; }

int Zorq_rand()
{
    t_randState = t_randState * 214013u + 2531011u;
    return static_cast<int>((t_randState >> 16) & 0x7FFFu);
}

void Zorq_randSeedWords(std::uint8_t* seed)
{
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t r1 = static_cast<std::uint32_t>(Zorq_rand());
        const std::uint32_t r2 = static_cast<std::uint32_t>(Zorq_rand());
        const std::uint32_t word = (r1 << 16) ^ r2;
        for (std::uint32_t j = 0; j < 4; ++j)
            seed[4 * i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
}

void Zorq_randSeedOctets(std::uint8_t* seed, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        (void)Zorq_rand();
        seed[i] = static_cast<std::uint8_t>(Zorq_rand());
    }
}
