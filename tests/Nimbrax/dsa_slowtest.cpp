// DSA parameter generation at the sizes above 576 bits (L = 640 to 1024), checked by OpenSSL: p and q
// prime, q | p - 1, g of order q, and a key pair on them that signs for OpenSSL. Each size draws
// hundreds of SEEDs, which takes long in instrumented builds.

#include "tests/Nimbrax/DsaPeer.h"

#include <gtest/gtest.h>

namespace {

class DsaLargeParameters : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(DsaLargeParameters, ArePrimeAndSignForOpenSsl) { DsaPeer::ExpectValidParameters(GetParam()); }

INSTANTIATE_TEST_SUITE_P(SizeIndex, DsaLargeParameters, ::testing::Range(2u, 9u),
                         [](const auto& info) { return "L" + std::to_string(512 + 64 * info.param); });

} // namespace
