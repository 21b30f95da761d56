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
