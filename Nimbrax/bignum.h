#pragma once
// Signed big integers of fixed capacity for the public-key algorithms (RSA, DSA, elliptic
// curves): octet conversions, integer and modular arithmetic, Montgomery multiplication and
// exponentiation, random numbers and the probabilistic primality test.
//
// Conventions of the family:
// - The result comes first, the operands after it; unless said otherwise the result may be the
//   same number as an operand.
// - Null pointers answer NIMBRAX_ERR_NULL, values that are not accepted NIMBRAX_ERR_INVALID.
// - A number never grows: a result that needs more significant words than the destination's
//   capacity answers NIMBRAX_ERR_TOO_SMALL and leaves the destination as it was. Leading zero
//   words (and leading zero octets on loading) do not count.
// - A failed scratch allocation answers NIMBRAX_ERR_MEMORY and leaves the result as it was.
// - Results are normalized (no leading zero words); a zero result is non-negative and holds one
//   zero word, like the shared constant Zorq_BN_ZERO.

#include "Nimbrax/NimbraxStatus.h"

#include <cstdint>

// A signed integer of at most `capacity` 32-bit words. The words lie in the same memory block as
// the record, directly behind it, so one allocation holds a number and one free releases it.
// value = (-1)^negative * sum(words[i] * 2^(32*i)) for i < used; words at index used and above
// are not part of the value.
struct NimbraxBigNum {
    std::uint32_t negative; // 0 non-negative, anything else negative
    std::uint32_t used;     // words in use, least significant first
    std::uint32_t capacity; // words the number can hold, fixed at creation
    std::uint32_t* words;
};

// The Montgomery context of one odd modulus m. The record and its three numbers lie in one block.
struct NimbraxMontContext {
    std::uint32_t bits;       // bit length of m rounded up to a multiple of 32; R = 2^bits
    NimbraxBigNum* rr;        // R^2 mod m
    NimbraxBigNum* modulus;   // a copy of m
    NimbraxBigNum* ni;        // the one-word number -m^-1 mod 2^32
    std::uint32_t wordInverse; // the word of ni
};

// The shared read-only numbers 0 and 1 (capacity 2, one used word).
extern const NimbraxBigNum Zorq_BN_ZERO;
extern const NimbraxBigNum Zorq_BN_ONE;

// Creation.
// Bytes that a number of the given capacity takes, rounded so that numbers can be laid out one
// behind another in one block; 0 when the capacity is too large for one allocation.
std::int32_t Zorq_BN_size(std::uint32_t capacity);
// New zero number in one zero-filled block (give it back with free); null when memory is exhausted.
NimbraxBigNum* Zorq_BN_alloc(std::uint32_t capacity);
// Lays a zero number of the given capacity out in a caller's block of Zorq_BN_size(capacity) bytes.
NimbraxBigNum* Zorq_BN_place(void* block, std::uint32_t capacity);
// n = 0 with used 0 and every word of its capacity cleared.
NimbraxStatus Zorq_BN_clear(NimbraxBigNum* n);
NimbraxStatus Zorq_BN_copy(NimbraxBigNum* dst, const NimbraxBigNum* src);

// Octet strings (big-endian, unsigned).
// n = the value of the octets. An empty input gives used 0; all-zero octets give one zero word.
NimbraxStatus Zorq_BN_fromOctets(const std::uint8_t* octets, std::uint32_t length, NimbraxBigNum* n);
// Exactly `length` octets: the low `length` octets of |n|, zero where n has no words.
NimbraxStatus Zorq_BN_toOctets(const NimbraxBigNum* n, std::uint32_t length, std::uint8_t* out);
// Exactly `length` octets, left-padded with zeros; NIMBRAX_ERR_TOO_SMALL (nothing written) when
// |n| needs more octets.
NimbraxStatus Zorq_BN_toOctetsChecked(const NimbraxBigNum* n, std::uint32_t length, std::uint8_t* out);

// Comparisons: 1, 0 or -1. A null number reads as zero.
int Zorq_BN_compareMagnitude(const NimbraxBigNum* a, const NimbraxBigNum* b);
int Zorq_words_compare(const std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* b, std::uint32_t bCount);
int Zorq_BN_compare(const NimbraxBigNum* a, const NimbraxBigNum* b);

// n = a random number of at most `bits` bits from the C library's rand (never seeded here):
// bits/32 whole words, then one word masked to bits%32 bits; used = (bits-1)/32 + 1, not
// normalized. Each word is r1 ^ (r2 << 11) of two successive 15-bit rand values, so bits 26 to 31
// of every word are 0.
NimbraxStatus Zorq_BN_random(NimbraxBigNum* n, std::uint32_t bits);

// Shifts. Left keeps src's sign; right gives |src| div 2^bits with src's sign.
NimbraxStatus Zorq_BN_shiftLeft(NimbraxBigNum* dst, const NimbraxBigNum* src, std::uint32_t bits);
NimbraxStatus Zorq_BN_shiftRight(NimbraxBigNum* dst, const NimbraxBigNum* src, std::uint32_t bits);
// Word-array shifts by 1 to 31 bits over `count` words (dst may be src). Left returns the word
// shifted out of the top; right returns the bits shifted out of the bottom, at the top of a word.
std::uint32_t Zorq_words_shiftLeft(std::uint32_t* dst, const std::uint32_t* src, std::uint32_t count, std::uint32_t bits);
std::uint32_t Zorq_words_shiftRight(std::uint32_t* dst, const std::uint32_t* src, std::uint32_t count, std::uint32_t bits);

// Signed addition, subtraction and multiplication.
NimbraxStatus Zorq_BN_add(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b);
NimbraxStatus Zorq_BN_sub(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b);
NimbraxStatus Zorq_BN_mul(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b);

// Word arrays, least significant word first.
// dst (aCount words) = a + b, aCount >= bCount; returns the carry out of the top (0 or 1).
std::uint32_t Zorq_words_add(std::uint32_t* dst, const std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* b, std::uint32_t bCount);
// dst (aCount words) = a - b, a >= b; returns 0, or -1 when a borrow runs out of the top.
int Zorq_words_sub(std::uint32_t* dst, const std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* b, std::uint32_t bCount);
// dst (aCount + bCount words, apart from a and b) = a * b.
void Zorq_words_mul(std::uint32_t* dst, const std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* b, std::uint32_t bCount);
// a -= w * d over dCount + 1 words of a; returns the borrow out of the top word.
std::uint32_t Zorq_words_mulSub(std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* d, std::uint32_t dCount, std::uint32_t w);
// a += w * m, the carry carried up through aCount words; returns the carry out of the top.
std::uint32_t Zorq_words_mulAdd(std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* m, std::uint32_t mCount, std::uint32_t w);
// Long division: quotient (aCount - dn + 1 words, dn being d's count without leading zero words;
// none when aCount < dn), remainder (dCount words) or null. Returns 1 when the remainder is nonzero, 0 when it is zero, NIMBRAX_ERR_INVALID
// for a zero divisor, NIMBRAX_ERR_MEMORY.
int Zorq_words_div(std::uint32_t* quotient, std::uint32_t* remainder, const std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* d, std::uint32_t dCount);
// Replaces the low mCount words of a by a mod m and clears the words above them.
NimbraxStatus Zorq_words_mod(std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* m, std::uint32_t mCount);

// Division with truncation: quotient sign = sign(a) ^ sign(d), remainder has a's sign. Either
// output may be null, not both; NIMBRAX_ERR_INVALID for a zero divisor.
NimbraxStatus Zorq_BN_div(NimbraxBigNum* quotient, NimbraxBigNum* remainder, const NimbraxBigNum* a, const NimbraxBigNum* d);
// r = a when |a| < |m|, else |a| mod |m| with m's sign; NIMBRAX_ERR_INVALID for m = 0.
NimbraxStatus Zorq_BN_mod(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* m);
// Modular operations on non-negative operands and a positive modulus; results in [0, m).
NimbraxStatus Zorq_BN_modAdd(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b, const NimbraxBigNum* m);
NimbraxStatus Zorq_BN_modSub(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b, const NimbraxBigNum* m);
// r = |a*b| mod |m| with the sign sign(a) ^ sign(b).
NimbraxStatus Zorq_BN_modMul(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b, const NimbraxBigNum* m);
// r = a^-1 mod m; NIMBRAX_ERR_NEGATIVE for a negative a; NIMBRAX_ERR_NO_INVERSE (r = 0) when a
// and m share a factor or a = 0 mod m.
NimbraxStatus Zorq_BN_modInverse(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* m);

// Montgomery arithmetic.
// New context with three numbers of the given capacity, bits 0; null when memory is exhausted.
NimbraxMontContext* Zorq_BN_montAlloc(std::uint32_t capacity);
void Zorq_BN_montFree(NimbraxMontContext* context);
// Fills the context for the odd modulus m. NIMBRAX_ERR_INVALID when either is null or m is
// negative; NIMBRAX_ERR_NO_INVERSE when m is even (or zero); NIMBRAX_ERR_TOO_SMALL when m does
// not fit the context.
NimbraxStatus Zorq_BN_montSetup(NimbraxMontContext* context, const NimbraxBigNum* m);
// r = a * R^-1 mod m (a non-negative).
NimbraxStatus Zorq_BN_montReduce(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxMontContext* context);
// r = a * b * R^-1 mod m.
NimbraxStatus Zorq_BN_montMul(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b, const NimbraxMontContext* context);
// r = base^exponent mod m for an odd positive m; a base outside [0, m) is reduced first.
// NIMBRAX_ERR_NO_INVERSE for an even or zero m, NIMBRAX_ERR_INVALID for a negative m or exponent.
// A fixed-window exponentiation over the exponent's own bits, skipping the multiplications of
// zero windows: for public exponents.
NimbraxStatus Zorq_BN_modExp(NimbraxBigNum* r, const NimbraxBigNum* base, const NimbraxBigNum* exponent, const NimbraxBigNum* m);
// The same for a secret exponent, in time independent of its value and of the base's: the same
// fixed window over max(exponentBits, 32 * exponent->used) bits, one multiplication per window
// whatever its digit, table entries read whole by masks, and Montgomery steps without a
// data-dependent subtraction. exponentBits is a public bound (the bit length of the group order).
NimbraxStatus Zorq_BN_modExpSecret(NimbraxBigNum* r, const NimbraxBigNum* base, const NimbraxBigNum* exponent,
                                   std::uint32_t exponentBits, const NimbraxBigNum* m);
// r = a*b mod m for a and b in [0, m) (else NIMBRAX_ERR_INVALID), in time independent of their
// values: two Montgomery products instead of a division.
NimbraxStatus Zorq_BN_modMulSecret(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b, const NimbraxBigNum* m);
// r = (a + b) mod m under the same conditions, without a data-dependent subtraction.
NimbraxStatus Zorq_BN_modAddSecret(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b, const NimbraxBigNum* m);

// Constant-time word arithmetic modulo an odd m of n words, for the code that computes on
// secrets (the elliptic-curve scalar multiplication). Operands lie in [0, m); the time of each
// call depends on n alone.
// out = table entry `index` of `count` entries of n words, every entry read.
void Zorq_words_select(std::uint32_t* out, const std::uint32_t* table, std::uint32_t count, std::uint32_t n,
                       std::uint32_t index);
// -m0^-1 mod 2^32 for an odd word m0.
std::uint32_t Zorq_words_negInverse(std::uint32_t m0);
// out = a*b*R^-1 mod m (R = 2^(32n)); t holds 3n + 1 words; out may be a or b.
void Zorq_words_montMul(std::uint32_t* out, const std::uint32_t* a, const std::uint32_t* b, const std::uint32_t* m,
                        std::uint32_t n, std::uint32_t wordInverse, std::uint32_t* t);
// out = (a + b) mod m and out = (a - b) mod m; t holds n words; out may be a or b.
void Zorq_words_modAdd(std::uint32_t* out, const std::uint32_t* a, const std::uint32_t* b, const std::uint32_t* m,
                       std::uint32_t n, std::uint32_t* t);
void Zorq_words_modSub(std::uint32_t* out, const std::uint32_t* a, const std::uint32_t* b, const std::uint32_t* m,
                       std::uint32_t n, std::uint32_t* t);

// Bit lengths: of |n| (0 for zero); of one word; of a non-negative int (0 for negative values).
std::uint32_t Zorq_BN_bitLength(const NimbraxBigNum* n);
std::uint32_t Zorq_word_bitLength(const std::uint32_t* word);
std::uint32_t Zorq_int_bitLength(int value);

// gcd of two words; gcd(a, 0) = a.
std::uint32_t Zorq_word_gcd(std::uint32_t a, std::uint32_t b);
// 0 when gcd(a, b) = 1, NIMBRAX_ERR_FAILED otherwise.
NimbraxStatus Zorq_BN_isCoprime(const NimbraxBigNum* a, const NimbraxBigNum* b);
// 0 when n passes the small-prime sieve and every Miller-Rabin iteration; NIMBRAX_ERR_INVALID
// when n is zero, even, 1, negative or found composite. Meant for candidates far above 2^32: the
// sieve reports small primes that divide one of its words (3, 5, 7, ...) as composite.
NimbraxStatus Zorq_BN_isProbablePrime(const NimbraxBigNum* n, std::uint32_t iterations);
