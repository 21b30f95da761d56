#pragma once
// Working memory of the public-key code (RSA, DSA, elliptic curves): several numbers of one
// capacity laid out in one zero-filled block, and octet blocks, each wiped and freed at the end of
// the scope (they hold primes, nonces, keys, messages and masks).

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/bignum.h"

template <std::uint32_t Count>
class NimbraxNumberBlock {
public:
    explicit NimbraxNumberBlock(std::uint32_t capacity)
    {
        const std::int32_t size = Zorq_BN_size(capacity);
        if (size == 0 || size > 0x7FFFFFFF / static_cast<std::int32_t>(Count))
            return;
        block_ = static_cast<unsigned char*>(NBMalloc(size * static_cast<std::int32_t>(Count)));
        if (block_ == nullptr)
            return;
        for (std::uint32_t i = 0; i < Count; ++i)
            numbers_[i] = Zorq_BN_place(block_ + static_cast<std::size_t>(i) * static_cast<std::size_t>(size), capacity);
    }
    ~NimbraxNumberBlock() { NBFree(block_); }
    NimbraxNumberBlock(const NimbraxNumberBlock&) = delete;
    NimbraxNumberBlock& operator=(const NimbraxNumberBlock&) = delete;
    bool ok() const { return block_ != nullptr; }
    NimbraxBigNum* operator[](std::uint32_t i) const { return numbers_[i]; }

private:
    unsigned char* block_ = nullptr;
    NimbraxBigNum* numbers_[Count] = {};
};

// A context record followed by its numbers, all of one capacity, in one block, so that one free
// releases the record and every number: the record's bytes rounded up to the numbers' alignment,
// and the bytes of the whole block.
inline std::size_t Zorq_recordHeaderBytes(std::size_t recordBytes)
{
    return (recordBytes + alignof(NimbraxBigNum) - 1) / alignof(NimbraxBigNum) * alignof(NimbraxBigNum);
}
inline std::size_t Zorq_recordBlockBytes(std::size_t recordBytes, std::uint32_t capacity, std::uint32_t count)
{
    return Zorq_recordHeaderBytes(recordBytes) + count * static_cast<std::size_t>(Zorq_BN_size(capacity));
}
// Lays numbers of the capacity out one after the other from `numbers` on, storing each through
// its field in order; returns the byte after the last.
inline unsigned char* Zorq_placeNumbers(unsigned char* numbers, std::uint32_t capacity,
                                        std::initializer_list<NimbraxBigNum**> fields)
{
    const std::size_t size = static_cast<std::size_t>(Zorq_BN_size(capacity));
    for (NimbraxBigNum** field : fields) {
        *field = Zorq_BN_place(numbers, capacity);
        numbers += size;
    }
    return numbers;
}

// A zero-filled octet block, wiped and freed at the end of the scope; not ok() when the heap
// refuses or the size exceeds what the allocator takes.
class NimbraxOctets {
public:
    explicit NimbraxOctets(std::uint64_t size)
        : data_(size <= 0x7FFFFFFF ? static_cast<std::uint8_t*>(NBMalloc(static_cast<std::int32_t>(size))) : nullptr)
    {
    }
    ~NimbraxOctets() { NBFree(data_); }
    NimbraxOctets(const NimbraxOctets&) = delete;
    NimbraxOctets& operator=(const NimbraxOctets&) = delete;
    bool ok() const { return data_ != nullptr; }
    std::uint8_t* get() const { return data_; }

private:
    std::uint8_t* data_;
};

// The octet count of a number without leading zero octets (0 for zero).
inline std::uint32_t Zorq_significantOctets(const NimbraxBigNum* value) { return (Zorq_BN_bitLength(value) + 7) / 8; }

// The number that signatures take of a hash: its leftmost bits up to the bit length of the group
// order (all of it when it is shorter), the same in signing and verifying.
inline NimbraxStatus Zorq_hashToNumber(const std::uint8_t* hash, std::uint32_t hashLength, std::uint32_t orderBits,
                                       NimbraxBigNum* out)
{
    const std::uint32_t wanted = (orderBits + 7) / 8;
    const std::uint32_t take = hashLength < wanted ? hashLength : wanted;
    NimbraxStatus status = Zorq_BN_fromOctets(hash, take, out);
    if (status == NIMBRAX_OK && 8 * take > orderBits)
        status = Zorq_BN_shiftRight(out, out, 8 * take - orderBits);
    return status;
}

// s = k^-1 (h + x r) mod q for a prime q, the second half of a DSA or ECDSA signature, in time
// independent of the nonce k and the key x: the inverse as k^(q-2) by the constant-time
// exponentiation, products and sum without a division. k lies in [1, q - 1], r in [0, q); h is
// public and reduced as it comes. NIMBRAX_ERR_FAILED when k has no inverse (q not prime).
inline NimbraxStatus Zorq_signatureHalf(NimbraxBigNum* s, const NimbraxBigNum* k, const NimbraxBigNum* x,
                                        const NimbraxBigNum* h, const NimbraxBigNum* r, const NimbraxBigNum* q)
{
    NimbraxNumberBlock<4> t(q->capacity);
    if (!t.ok())
        return NIMBRAX_ERR_MEMORY;
    NimbraxBigNum* kInverse = t[0];
    NimbraxBigNum* sum = t[1];
    NimbraxBigNum* key = t[2];
    NimbraxBigNum* check = t[3];
    NimbraxStatus status = Zorq_BN_sub(kInverse, q, &Zorq_BN_ONE);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_sub(kInverse, kInverse, &Zorq_BN_ONE);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_modExpSecret(kInverse, k, kInverse, Zorq_BN_bitLength(q), q);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_modMulSecret(check, kInverse, k, q);
    if (status == NIMBRAX_OK && Zorq_BN_compare(check, &Zorq_BN_ONE) != 0)
        status = NIMBRAX_ERR_FAILED;
    // A key set from outside may lie above q; only then is it reduced.
    if (status == NIMBRAX_OK)
        status = Zorq_BN_compareMagnitude(x, q) >= 0 ? Zorq_BN_mod(key, x, q) : Zorq_BN_copy(key, x);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_mod(sum, h, q);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_modMulSecret(key, key, r, q);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_modAddSecret(sum, sum, key, q);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_modMulSecret(s, kInverse, sum, q);
    return status;
}

// Stops the enclosing function with the status of a failing step.
#define NIMBRAX_TRY(expression)                                                                     \
    do {                                                                                            \
        const NimbraxStatus nimbraxTryStatus_ = (expression);                                       \
        if (nimbraxTryStatus_ != NIMBRAX_OK)                                                        \
            return nimbraxTryStatus_;                                                               \
    } while (0)
