#pragma once
// What the algorithm-library tests share: byte strings, a container that goes back to the
// factory at the end of its scope, and the OpenSSL numbers through which the public-key tests
// meet their OpenSSL peer.

#include <malloc.h>
#include <openssl/bn.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/bignum.h"

namespace NimbraxTest {

using Bytes = std::vector<std::uint8_t>;

// How many times over the long differential tables run: instrumented builds, whose private-key
// operations are some ten times slower, run a fifth of their cases.
#ifdef NDEBUG
constexpr int kLongRun = 5;
#else
constexpr int kLongRun = 1;
#endif

// A container of the given id, released at the end of the scope.
struct Container {
    explicit Container(std::uint32_t id) : c(create_NimbraxContainer(id)) {}
    ~Container() { release_NimbraxContainer(c); }
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    NimbraxContainer* operator->() const { return c; }
    operator NimbraxContainer*() const { return c; }
    // The container's context as the family's record.
    template <typename Context>
    Context* context() const
    {
        return static_cast<Context*>(NimbraxContext(c));
    }
    NimbraxContainer* c;
};

// True when every number, words included, lies inside the container's context block and has the
// given capacity: the context is one allocation, so the release's wipe of that block covers the
// keys it holds.
inline bool NumbersInContextBlock(const Container& container, std::initializer_list<const NimbraxBigNum*> numbers,
                                  std::uint32_t capacity)
{
    const void* context = NimbraxContext(container.c);
    if (context == nullptr)
        return false;
    const auto* block = static_cast<const unsigned char*>(context);
    const std::size_t extent = malloc_usable_size(const_cast<void*>(context));
    for (const NimbraxBigNum* n : numbers) {
        const auto* first = reinterpret_cast<const unsigned char*>(n);
        const auto* end = reinterpret_cast<const unsigned char*>(n->words + n->capacity);
        if (first < block || end > block + extent || n->capacity != capacity)
            return false;
    }
    return true;
}

struct FreeBn {
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, FreeBn>;

// One BN_CTX for the whole test program.
inline BN_CTX* bnCtx()
{
    static std::unique_ptr<BN_CTX, void (*)(BN_CTX*)> ctx(BN_CTX_new(), BN_CTX_free);
    return ctx.get();
}

// An OpenSSL number from big-endian octets.
inline Bn toBn(const std::uint8_t* bytes, std::size_t length)
{
    return Bn(BN_bin2bn(bytes, static_cast<int>(length), nullptr));
}
inline Bn toBn(const Bytes& bytes) { return toBn(bytes.data(), bytes.size()); }

// An OpenSSL number as exactly length big-endian octets; a number that does not fit is a fault
// of the test and throws.
inline Bytes toBytes(const BIGNUM* b, int length)
{
    Bytes out(static_cast<std::size_t>(length));
    if (BN_bn2binpad(b, out.data(), length) != length)
        throw std::length_error("number does not fit the octet count");
    return out;
}

} // namespace NimbraxTest
