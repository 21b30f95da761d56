// Digests, signatures, the RSA path, key generation, wrapping, derivation, random bytes and the key
// file through the C interface, with OpenSSL as the independent implementation: digests, RSA OAEP
// and PSS, ECDSA and ECDH on secp160r1 must agree with it both ways.

#include <cstring>
#include <string>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "CrALFixture.h"
#include "CrAL/CrALAdapters.h"
#include "CrAL/CrALCurves.h"
#include "CrAL/CrALHelpers.h"
#include "Nimbrax/NimbraxContainer.h"
#include "CrAL/CrALKeyRecords.h"
#include "CrAL/CrALOperations.h"
#include "CrAL/KeyManager.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives the number as big-endian bytes of minimal length. BN_num_bytes leaves out leading zeros,
// so a coordinate or private value whose top byte is zero comes out as 19 bytes instead of 20, and
// EcPublic has to pad it back.
Bytes BnBytes(const EVP_PKEY* key, const char* name)
{
    BIGNUM* bn = nullptr;
    // With bn null on entry OpenSSL allocates the number itself, so it belongs to this function
    // and is released below.
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1) << name;
    Bytes out(BN_num_bytes(bn));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

// Fills a length-prefixed value in host byte order. The bytes must fit the value's array, and
// whatever lies behind them stays as it was, which is why callers start from a zeroed record and
// convert to wire form after the last value is set.
template <class Value>
void SetValue(Value& value, const Bytes& bytes)
{
    value.length = static_cast<uint32_t>(bytes.size());
    std::memcpy(value.bytes, bytes.data(), bytes.size());
}

// The reverse of SetValue. It trusts the length field, so a record that came in wire form must go
// through its FromWire conversion first; read earlier, the length would have its bytes in the
// wrong order.
template <class Value>
Bytes ValueOf(const Value& value)
{
    return Bytes(value.bytes, value.bytes + value.length);
}

// OpenSSL keys are reference counted and have to go back through EVP_PKEY_free, not delete. A
// unique_ptr skips its deleter for null, so a failed key import needs no special handling.
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// An RSA public key for OpenSSL from n and e.
Pkey RsaPublic(const Bytes& n, const Bytes& e)
{
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    BIGNUM* bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
    BIGNUM* be = BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr);
    // The builder keeps a reference to each number and copies it when OSSL_PARAM_BLD_to_param
    // runs, so bn and be have to stay alive at least until then.
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, bn);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, be);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    // The public selection with n and e alone gives a key that can verify and encrypt but not sign
    // or decrypt. If the import fails, key stays null and the returned Pkey is empty.
    EXPECT_EQ(EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params), 1);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(bn);
    BN_free(be);
    return Pkey(key);
}

// A public key on a named curve for OpenSSL from its coordinates.
Pkey EcPublic(const char* curve, const Bytes& x, const Bytes& y)
{
    // Builds the uncompressed point form: the byte 04, then x, then y, each widened to the 20
    // bytes of a 160-bit field, 41 bytes in all. An x of 19 bytes gets 20 - 19 = 1 zero in front.
    // The subtraction is unsigned, so neither coordinate may be longer than 20 bytes.
    Bytes point = {0x04};
    point.insert(point.end(), 20 - x.size(), 0);
    point.insert(point.end(), x.begin(), x.end());
    point.insert(point.end(), 20 - y.size(), 0);
    point.insert(point.end(), y.begin(), y.end());
    // These parameters point at the curve name and at the point buffer without copying them, so
    // both must outlive the EVP_PKEY_fromdata call. The length 0 for the name tells OpenSSL to
    // measure the string itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(curve), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EXPECT_EQ(EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params), 1);
    EVP_PKEY_CTX_free(ctx);
    return Pkey(key);
}

// EVP_PKEY_sign and EVP_PKEY_verify work on a finished digest, not on the message, so the helpers
// and tests hash with this before they call them.
Bytes Sha1(const Bytes& data)
{
    Bytes out(20);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha1(), nullptr);
    return out;
}

// One PKEY operation (sign, verify, encrypt, decrypt) set up by `setup` on a new context.
template <class Setup>
EVP_PKEY_CTX* Context(EVP_PKEY* key, Setup setup)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    setup(ctx);
    return ctx;
}

// Sets PSS with SHA-1 for both the message hash and the mask function. The salt is fixed at 20
// bytes, the digest length, so a verification also fails on a signature made with any other salt
// length. Call it after the sign or verify init, because OpenSSL refuses these settings on a
// context without an operation.
void Pss(EVP_PKEY_CTX* ctx)
{
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1());
    EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1());
    EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, 20);
}

// Sets OAEP with SHA-1 for both the label hash and the mask function; like Pss it has to follow
// the operation's init. The padding costs 2 * 20 + 2 = 42 bytes, so with a 1024-bit key OpenSSL
// takes plaintexts of up to 128 - 42 = 86 bytes.
void Oaep(EVP_PKEY_CTX* ctx)
{
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
    EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1());
    EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1());
}

// Hashes the message and checks the signature over the digest. EVP_PKEY_verify returns 1 for a
// match, 0 for a mismatch and may return a negative value on an error, so the result is compared
// with 1 and not used as a truth value.
bool OpenSSLVerifiesPss(EVP_PKEY* key, const Bytes& data, const Bytes& signature)
{
    const Bytes digest = Sha1(data);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    EVP_PKEY_verify_init(ctx);
    Pss(ctx);
    const int ok = EVP_PKEY_verify(ctx, signature.data(), signature.size(), digest.data(), digest.size());
    EVP_PKEY_CTX_free(ctx);
    return ok == 1;
}

Bytes OpenSSLSign(EVP_PKEY* key, const Bytes& data, bool pss)
{
    const Bytes digest = Sha1(data);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    EVP_PKEY_sign_init(ctx);
    if (pss) {
        Pss(ctx);
    } else {
        EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1());
    }
    size_t length = 0;
    // The call with a null output asks for the largest possible size. The second call then stores
    // the true length, and the resize cuts the buffer down to it.
    EVP_PKEY_sign(ctx, nullptr, &length, digest.data(), digest.size());
    Bytes out(length);
    EXPECT_EQ(EVP_PKEY_sign(ctx, out.data(), &length, digest.data(), digest.size()), 1);
    out.resize(length);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// OAEP mixes in a random seed, so two encryptions of the same plaintext differ. Tests can
// therefore not compare ciphertexts and check them by decrypting on the other side.
Bytes OpenSSLOaepEncrypt(EVP_PKEY* key, const Bytes& plain)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    Oaep(ctx);
    size_t length = 0;
    EVP_PKEY_encrypt(ctx, nullptr, &length, plain.data(), plain.size());
    Bytes out(length);
    EXPECT_EQ(EVP_PKEY_encrypt(ctx, out.data(), &length, plain.data(), plain.size()), 1);
    out.resize(length);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// OpenSSL's OAEP decryption, or an empty vector when it refuses.
Bytes OpenSSLOaepDecrypt(EVP_PKEY* key, const Bytes& cipher)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    EVP_PKEY_decrypt_init(ctx);
    Oaep(ctx);
    size_t length = 0;
    // For decryption the size query reports an upper bound, not the plaintext's length, which is
    // known once the padding has been removed. The real call below updates length and the buffer
    // shrinks to match.
    EVP_PKEY_decrypt(ctx, nullptr, &length, cipher.data(), cipher.size());
    Bytes out(length);
    if (EVP_PKEY_decrypt(ctx, out.data(), &length, cipher.data(), cipher.size()) != 1) {
        length = 0;
    }
    out.resize(length);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// RSA without padding is plain modular exponentiation, so it is deterministic and its output can
// be compared byte for byte. The input must be exactly as long as the modulus and, read as a
// number, smaller than it.
Bytes OpenSSLRaw(EVP_PKEY* key, const Bytes& in, bool encrypt)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
    // The output size is known in advance to be the modulus size, so length starts as the buffer's
    // capacity and no separate size query is made.
    size_t length = EVP_PKEY_get_size(key);
    Bytes out(length);
    const int ok = encrypt ? EVP_PKEY_encrypt(ctx, out.data(), &length, in.data(), in.size())
                           : EVP_PKEY_decrypt(ctx, out.data(), &length, in.data(), in.size());
    EXPECT_EQ(ok, 1);
    out.resize(length);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// r || s (20 bytes each) to DER and back.
Bytes ToDer(const Bytes& rs)
{
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // ECDSA_SIG_set0 takes over both numbers, so they are released together with sig and must not
    // be freed here.
    ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), 20, nullptr), BN_bin2bn(rs.data() + 20, 20, nullptr));
    unsigned char* der = nullptr;
    // With der null the encoder allocates a buffer of the right size, which then has to be
    // released with OPENSSL_free.
    const int length = i2d_ECDSA_SIG(sig, &der);
    Bytes out(der, der + length);
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    return out;
}

// DER integers have no fixed width, so r and s are padded on the left to 20 bytes each; an r of 19
// bytes gets one zero in front. Without that the halves would not sit at offsets 0 and 20, where
// the layer's 40-byte signature has them.
Bytes FromDer(const Bytes& der)
{
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    Bytes out(40);
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), out.data(), 20);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), out.data() + 20, 20);
    ECDSA_SIG_free(sig);
    return out;
}

// Reference encryption used to prove which AES key lies behind a handle. The cipher follows from
// the key length: 16 bytes give AES-128, 24 give AES-192, and any other length is treated as
// AES-256.
Bytes AesEcbOpenSSL(const Bytes& key, const Bytes& block)
{
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb()
                                                                                        : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr);
    // With padding off, and an input of whole blocks, EVP_EncryptUpdate puts out everything at
    // once, so no final call is needed and out has exactly the input's size.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(block.size());
    int length = 0;
    EVP_EncryptUpdate(ctx, out.data(), &length, block.data(), static_cast<int>(block.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Holds three OpenSSL keys that are made once per suite, since generating them for each test would
// cost time. The tests import them into the layer by ImportRsa or ImportEc, run an operation there
// and check it with the same key in OpenSSL, or the other way round. The keys are shared, so a
// test must not change or free them.
class Asymmetric : public CrALLayer {
protected:
    static void SetUpTestSuite()
    {
        // 1024 bits give the 128-byte ciphertexts, signatures and buffers that the tests below
        // count on.
        rsa_ = EVP_RSA_gen(1024);
        ec_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp160r1");
        // The second EC key plays the other party in the key agreement test.
        peer_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp160r1");
        ASSERT_NE(rsa_, nullptr);
        ASSERT_NE(ec_, nullptr) << "OpenSSL lacks secp160r1";
    }
    static void TearDownTestSuite()
    {
        // EVP_PKEY_free accepts null, so a set-up that stopped halfway can be cleaned up the same
        // way.
        EVP_PKEY_free(rsa_);
        EVP_PKEY_free(ec_);
        EVP_PKEY_free(peer_);
    }

    // The OpenSSL RSA key imported whole (n, e, d) under encrypt type 1.
    uint32_t ImportRsa(uint32_t session)
    {
        // The record is over 4 KB, so it lives on the heap. It is zeroed because just three of its
        // values are filled, and the others must read as length 0.
        auto record = std::make_unique<CrALRSAKeyRecord>();
        std::memset(record.get(), 0, sizeof *record);
        SetValue(record->values[CRAL_RSA_MODULUS], BnBytes(rsa_, OSSL_PKEY_PARAM_RSA_N));
        SetValue(record->values[CRAL_RSA_PUBLIC_EXPONENT], BnBytes(rsa_, OSSL_PKEY_PARAM_RSA_E));
        SetValue(record->values[CRAL_RSA_PRIVATE_EXPONENT], BnBytes(rsa_, OSSL_PKEY_PARAM_RSA_D));
        // Converts the record in place. It has to come after the last SetValue, and from here on
        // the lengths can no longer be read as host numbers.
        CrALRSAKeyRecordToWire(record.get());
        // Leaves the session on encrypt type 1, the one under which it encrypts and wraps with RSA
        // keys. A test that wants a symmetric key next has to set type 0 first.
        EXPECT_EQ(C_ChangeEncryptType(session, 1), CRAL_OK);
        uint32_t handle = 0;
        // Wrapping key 0 means that the record arrives in the clear and no decryption takes place.
        EXPECT_EQ(C_UnwrapKey(session, 0, reinterpret_cast<uint8_t*>(record.get()), sizeof *record, &handle), CRAL_OK);
        return handle;
    }

    // An OpenSSL EC key imported whole under an EC (or ECDH) asymmetric mapping.
    uint32_t ImportEc(uint32_t session, EVP_PKEY* key, int algorithm)
    {
        // The asymmetric mapping decides which record layout the import expects, so it is set
        // before the unwrap. It stays set afterwards, as does encrypt type 1, and later calls on
        // the session see both.
        EXPECT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_ASYMMETRIC, algorithm, 0, 0, 208, 2), CRAL_OK);
        CrALECKeyRecord record{};
        record.curveId = CRAL_CURVE_SECP160R1;
        SetValue(record.d, BnBytes(key, OSSL_PKEY_PARAM_PRIV_KEY));
        SetValue(record.x, BnBytes(key, OSSL_PKEY_PARAM_EC_PUB_X));
        SetValue(record.y, BnBytes(key, OSSL_PKEY_PARAM_EC_PUB_Y));
        CrALECKeyRecordToWire(&record);
        EXPECT_EQ(C_ChangeEncryptType(session, 1), CRAL_OK);
        uint32_t handle = 0;
        EXPECT_EQ(C_UnwrapKey(session, 0, reinterpret_cast<uint8_t*>(&record), sizeof record, &handle), CRAL_OK);
        return handle;
    }

    // Gives signing and verification the same algorithm, padding and key length, so that Sign and
    // Verify on one session fit together. A failing ASSERT in here returns from this helper and
    // not from the calling test.
    static void SignWith(uint32_t session, int algorithm, int keyLengthId, int padding)
    {
        ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_SIGN, algorithm, 0, padding, keyLengthId, 2), CRAL_OK);
        ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_VERIFY, algorithm, 0, padding, keyLengthId, 2),
                  CRAL_OK);
    }

    // Signs in one step. The buffer is larger than the results expected here, 128 bytes for RSA
    // with 1024 bits and 40 for ECDSA, and is cut to the length the layer reports.
    static Bytes Sign(uint32_t session, uint32_t key, const Bytes& data)
    {
        Bytes signature(512, 0xEE);
        uint32_t length = 0;
        EXPECT_EQ(C_SignInit(session, key), CRAL_OK);
        EXPECT_EQ(C_Sign(session, data.data(), static_cast<uint32_t>(data.size()), signature.data(), &length),
                  CRAL_OK);
        signature.resize(length);
        return signature;
    }

    // Verifies in one step and hands the result back, capturing the text the layer prints on
    // failure. A failed verification leaves the session active, so another Verify on the same
    // session would already fail at its Init; a failing case has to come last.
    static CrALResult Verify(uint32_t session, uint32_t key, const Bytes& data, const Bytes& signature)
    {
        EXPECT_EQ(C_VerifyInit(session, key), CRAL_OK);
        CrALResult result = CRAL_OK;
        Printed([&] {
            result = C_Verify(session, data.data(), static_cast<uint32_t>(data.size()), signature.data(),
                              static_cast<uint32_t>(signature.size()));
        });
        return result;
    }

    static EVP_PKEY* rsa_;
    static EVP_PKEY* ec_;
    static EVP_PKEY* peer_;
};

EVP_PKEY* Asymmetric::rsa_ = nullptr;
EVP_PKEY* Asymmetric::ec_ = nullptr;
EVP_PKEY* Asymmetric::peer_ = nullptr;

// 200 bytes span three full 64-byte hash blocks and 8 bytes more, so hashing this message crosses
// block borders and ends in a partial block.
const Bytes kMessage = Pattern(200, 3);

#ifndef CRAL_SLOW_TESTS
// ---- digests ----

TEST_F(Asymmetric, DigestsMatchOpenSSL)
{
    struct Case {
        const char* name;
        int algorithm;
        const EVP_MD* (*md)();
        uint32_t length;
    };
    const Case cases[] = {{"MD5", CRAL_ALG_MD5, EVP_md5, 16}, {"SHA-1", CRAL_ALG_SHA1, EVP_sha1, 20}};
    const uint32_t session = Open();
    for (const Case& c : cases) {
        ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_DIGEST, c.algorithm, 0, 0, 0, 2), CRAL_OK) << c.name;
        // The sizes sit at the padding borders of a 64-byte block. 55 bytes plus the marker byte
        // and the 8-byte length fill one block exactly, 55 + 1 + 8 = 64, while a message of 64
        // bytes needs a second block for padding alone.
        for (size_t size : {size_t{1}, size_t{55}, size_t{64}, size_t{200}}) {
            const Bytes data = Pattern(size, 9);
            Bytes expected(EVP_MAX_MD_SIZE);
            unsigned int expectedLength = 0;
            EVP_Digest(data.data(), data.size(), expected.data(), &expectedLength, c.md(), nullptr);
            expected.resize(expectedLength);

            Bytes out(32, 0xEE);
            uint32_t length = 0;
            ASSERT_EQ(C_DigestInit(session), CRAL_OK);
            ASSERT_EQ(C_Digest(session, data.data(), static_cast<uint32_t>(size), out.data(), &length), CRAL_OK);
            EXPECT_EQ(length, c.length);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + length), expected) << c.name << " " << size;
            EXPECT_EQ(Record(session).state, CRAL_STATE_DIGEST_DONE);

            // In two parts.
            ASSERT_EQ(C_DigestInit(session), CRAL_OK);
            ASSERT_EQ(C_DigestUpdate(session, data.data(), 1), CRAL_OK);
            // A one-byte message has no second part, so no update of length 0 is made.
            if (size > 1) {
                ASSERT_EQ(C_DigestUpdate(session, data.data() + 1, static_cast<uint32_t>(size - 1)), CRAL_OK);
            }
            ASSERT_EQ(C_DigestFinal(session, out.data(), &length), CRAL_OK);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + length), expected) << c.name << " " << size;
        }
        // The key adds nothing: the empty string's digest.
        Bytes empty(EVP_MAX_MD_SIZE);
        unsigned int emptyLength = 0;
        EVP_Digest(nullptr, 0, empty.data(), &emptyLength, c.md(), nullptr);
        empty.resize(emptyLength);
        Bytes out(32);
        uint32_t length = 0;
        ASSERT_EQ(C_DigestInit(session), CRAL_OK);
        // No key was stored under this handle here and the call still succeeds. It moves the state
        // on to update, and that is what allows the final call to run although no data was given.
        ASSERT_EQ(C_DigestKey(session, 12345), CRAL_OK);
        EXPECT_EQ(Record(session).state, CRAL_STATE_DIGEST_UPDATE);
        ASSERT_EQ(C_DigestFinal(session, out.data(), &length), CRAL_OK);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + length), empty) << c.name;
    }
}

TEST_F(Asymmetric, DigestChecksComeInOrder)
{
    const uint32_t session = Open();
    const uint32_t unknown = session + 50;
    Bytes out(32);
    uint32_t length = 0;
    const uint8_t* data = kMessage.data();
    // The results are computed while the table is being filled, from top to bottom, so the calls
    // run one after another on the same session before the first comparison. C_Digest looks at the
    // session before its pointers, and C_DigestFinal looks at the output pointer before the
    // session.
    struct Case {
        const char* name;
        CrALResult result;
        CrALResult expected;
    };
    // Idle: everything but Init is refused with 145 once the arguments that are checked at once pass.
    const Case idle[] = {
        {"Digest unknown session", C_Digest(unknown, nullptr, 0, nullptr, nullptr), CRAL_SESSION_HANDLE_INVALID},
        {"Digest noted 416 before 145", C_Digest(session, nullptr, 0, out.data(), &length),
         CRAL_OPERATION_NOT_INITIALIZED},
        {"Update idle", C_DigestUpdate(session, data, 4), CRAL_OPERATION_NOT_INITIALIZED},
        {"Key idle", C_DigestKey(session, 1), CRAL_OPERATION_NOT_INITIALIZED},
        {"Final null at once", C_DigestFinal(unknown, nullptr, &length), CRAL_INVALID_PARAMETER},
        {"Final unknown session", C_DigestFinal(unknown, out.data(), &length), CRAL_SESSION_HANDLE_INVALID},
        {"Final idle", C_DigestFinal(session, out.data(), &length), CRAL_OPERATION_NOT_INITIALIZED},
        {"Init unknown", C_DigestInit(unknown), CRAL_SESSION_HANDLE_INVALID},
    };
    for (const Case& c : idle) {
        EXPECT_EQ(c.result, c.expected) << c.name;
    }
    // None of the refused calls may have moved the state.
    EXPECT_EQ(Record(session).state, CRAL_STATE_IDLE);

    ASSERT_EQ(C_DigestInit(session), CRAL_OK);
    EXPECT_EQ(C_DigestInit(session), CRAL_OPERATION_ACTIVE);
    // The refusals from here to the update leave the operation running, which the successful
    // update below confirms.
    EXPECT_EQ(C_Digest(session, data, 0, out.data(), &length), CRAL_INVALID_PARAMETER);
    EXPECT_EQ(C_DigestUpdate(session, nullptr, 4), CRAL_INVALID_PARAMETER);
    EXPECT_EQ(C_DigestFinal(session, out.data(), &length), CRAL_OPERATION_NOT_INITIALIZED) << "final needs an update";
    ASSERT_EQ(C_DigestUpdate(session, data, 4), CRAL_OK);
    EXPECT_EQ(C_DigestKey(session, 1), CRAL_OPERATION_NOT_INITIALIZED) << "the key only right after Init";
    // Once data has gone in through an update, the one-shot call is refused: the two ways of
    // feeding a digest cannot be mixed within one operation.
    EXPECT_EQ(C_Digest(session, data, 4, out.data(), &length), CRAL_OPERATION_NOT_INITIALIZED);
}

TEST_F(Asymmetric, AFailedDigestReleasesItsContainerAndStaysActive)
{
    const uint32_t session = Open();
    ASSERT_EQ(C_DigestInit(session), CRAL_OK);
    // The mapping changes to MD5 while a SHA-1 digest runs: the MD5 adapter finds no container of its own.
    ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_DIGEST, CRAL_ALG_MD5, 0, 0, 0, 2), CRAL_OK);
    Bytes out(32, 0xEE);
    // 77 and the 0xEE fill are markers. Both are still there at the end, so no failing call wrote
    // a length or any output.
    uint32_t length = 77;
    EXPECT_EQ(C_Digest(session, kMessage.data(), 10, out.data(), &length), CRAL_FUNCTION_FAILED);
    // The failed step releases the container and must also clear the pointer, otherwise the calls
    // below would reach freed memory.
    EXPECT_EQ(Record(session).operationContext->container, nullptr);
    EXPECT_EQ(Record(session).state, CRAL_STATE_DIGEST_INIT);
    // Back on SHA-1 nothing reaches the released container (under ASan a use would show).
    ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_DIGEST, CRAL_ALG_SHA1, 0, 0, 0, 2), CRAL_OK);
    EXPECT_EQ(C_Digest(session, kMessage.data(), 10, out.data(), &length), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(C_DigestUpdate(session, kMessage.data(), 10), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(C_DigestKey(session, 1), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(length, 77u);
    EXPECT_EQ(out, Bytes(32, 0xEE));
    // The state is still the one after Init, so a new Init counts as a second one. None of the
    // calls in this test brings the session back to idle.
    EXPECT_EQ(C_DigestInit(session), CRAL_OPERATION_ACTIVE);
}

// ---- the curve table ----

TEST(CurveTable, EqualsOpenSSLsCurves)
{
    struct Case {
        uint32_t id;
        int nid;
    };
    // Compares the domain parameters of both prime curves with OpenSSL's own, so a wrong byte in
    // the table shows up here and not as an unexplained signature failure.
    for (const Case& c : {Case{CRAL_CURVE_SECP160R1, NID_secp160r1}, Case{CRAL_CURVE_P192, NID_X9_62_prime192v1}}) {
        const CurveParams* curve = CrALFindCurve(c.id);
        ASSERT_NE(curve, nullptr) << c.id;
        EXPECT_EQ(curve->fieldType, CRAL_FIELD_PRIME);
        EC_GROUP* group = EC_GROUP_new_by_curve_name(c.nid);
        BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
        EC_GROUP_get_curve(group, p, a, b, nullptr);
        EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), x, y, nullptr);
        // The order belongs to the group. It is therefore missing from the list of numbers freed
        // below, and it has to be compared before the group is released.
        const BIGNUM* n = EC_GROUP_get0_order(group);
        // Compares as numbers, not as bytes, so leading zeros in a table entry make no difference.
        auto same = [](const CurveValue& value, const BIGNUM* bn) {
            BIGNUM* ours = BN_bin2bn(value.bytes, static_cast<int>(value.length), nullptr);
            const bool equal = BN_cmp(ours, bn) == 0;
            BN_free(ours);
            return equal;
        };
        EXPECT_TRUE(same(curve->p, p)) << c.id;
        EXPECT_TRUE(same(curve->a, a)) << c.id;
        EXPECT_TRUE(same(curve->b, b)) << c.id;
        EXPECT_TRUE(same(curve->gx, x)) << c.id;
        EXPECT_TRUE(same(curve->gy, y)) << c.id;
        EXPECT_TRUE(same(curve->n, n)) << c.id;
        BN_free(p), BN_free(a), BN_free(b), BN_free(x), BN_free(y);
        EC_GROUP_free(group);
    }
    // An id that the table does not hold gives null and no fallback curve.
    EXPECT_EQ(CrALFindCurve(415), nullptr);
}

// ---- RSA ----

TEST_F(Asymmetric, RsaOaepBothWaysWithOpenSSL)
{
    const uint32_t session = Open();
    const uint32_t key = ImportRsa(session);
    // OAEP with SHA-1 takes messages of up to k - 43 bytes here (k - 42 is refused).
    for (size_t size : {size_t{1}, size_t{16}, size_t{85}}) {
        Bytes plain = Pattern(size, 1);
        plain[0] = 0; // a leading zero octet comes back
        Bytes cipher(128, 0xEE);
        uint32_t length = 0;
        ASSERT_EQ(C_EncryptInit(session, key), CRAL_OK);
        ASSERT_EQ(C_Encrypt(session, plain.data(), static_cast<uint32_t>(size), cipher.data(), &length), CRAL_OK);
        // The ciphertext has the modulus's length whatever the plaintext's size is, here 1024 / 8
        // = 128.
        EXPECT_EQ(length, 128u) << "a ciphertext is always k bytes";
        EXPECT_EQ(Record(session).state, CRAL_STATE_ENCRYPT_DONE);
        EXPECT_EQ(OpenSSLOaepDecrypt(rsa_, cipher), plain) << size;

        const Bytes theirs = OpenSSLOaepEncrypt(rsa_, plain);
        Bytes back(256, 0xEE);
        ASSERT_EQ(C_DecryptInit(session, key), CRAL_OK);
        ASSERT_EQ(C_Decrypt(session, theirs.data(), static_cast<uint32_t>(theirs.size()), back.data(), &length),
                  CRAL_OK);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + length), plain) << size;
    }
    // Too long for OAEP with a 1024-bit key.
    Bytes cipher(128);
    uint32_t length = 0;
    ASSERT_EQ(C_EncryptInit(session, key), CRAL_OK);
    // 86 = 128 - 42 is the first length the layer refuses. OpenSSL's own OAEP would still take it,
    // so this pins the layer's stricter limit.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(C_Encrypt(session, kMessage.data(), 86, cipher.data(), &length), CRAL_FUNCTION_FAILED); }),
              "NIMBRAX RSA Encrypt fail!! check error code\n");
    EXPECT_EQ(C_EncryptInit(session, key), CRAL_OPERATION_ACTIVE) << "the failed one-shot leaves it active";
}

TEST_F(Asymmetric, RsaRawAgreesWithOpenSSLAndUpdatesAreWholeOperations)
{
    const uint32_t session = Open();
    const uint32_t key = ImportRsa(session);
    ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_ASYMMETRIC, CRAL_ALG_RSA, 0, CRAL_PADDING_RSA_RAW, 272, 2),
              CRAL_OK);
    // Without padding the input has to fill the whole modulus, so it is exactly 128 bytes long.
    Bytes value = Pattern(128, 5);
    // OpenSSL generates a 1024-bit modulus with its top bit set, so the first byte of n is at
    // least 0x80 and a value starting with 0x01 is certain to be smaller.
    value[0] = 0x01; // below n
    const Bytes expected = OpenSSLRaw(rsa_, value, true);
    Bytes out(128, 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(C_EncryptInit(session, key), CRAL_OK);
    // Each update is a complete RSA operation with its own output; nothing is carried over. The
    // same input therefore gives the same 128 bytes twice.
    ASSERT_EQ(C_EncryptUpdate(session, value.data(), 128, out.data(), &length), CRAL_OK);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), expected);
    ASSERT_EQ(C_EncryptUpdate(session, value.data(), 128, out.data(), &length), CRAL_OK) << "a second operation";
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), expected);
    EXPECT_EQ(Record(session).state, CRAL_STATE_ENCRYPT_UPDATE);
    // The final call takes input of its own, unlike the digest's, and afterwards releases the
    // container.
    ASSERT_EQ(C_EncryptFinal(session, value.data(), 128, out.data(), &length), CRAL_OK);
    EXPECT_EQ(Record(session).operationContext->container, nullptr);

    Bytes back(128);
    ASSERT_EQ(C_DecryptInit(session, key), CRAL_OK);
    ASSERT_EQ(C_Decrypt(session, expected.data(), 128, back.data(), &length), CRAL_OK);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + length), value);
}

TEST_F(Asymmetric, RsaPathRefusals)
{
    const uint32_t session = Open();
    const uint32_t key = ImportRsa(session);
    Bytes out(128);
    uint32_t length = 0;
    // An asymmetric padding the adapter does not know: 7 at the update, before the key is set.
    Record(session).mappings.asymmetric = (Record(session).mappings.asymmetric & ~0xF000000u) | 0x2000000u;
    // Init succeeds although the padding in the mapping word is unknown, since that is noticed
    // when data arrives. The word was written directly into the session record just above.
    ASSERT_EQ(C_EncryptInit(session, key), CRAL_OK);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(C_Encrypt(session, kMessage.data(), 16, out.data(), &length), CRAL_PADDING_INVALID); }), "");
    // This refusal too releases the container.
    EXPECT_EQ(Record(session).operationContext->container, nullptr);
    Close(session);

    const uint32_t ec = Open();
    ASSERT_EQ(C_ChangeCryptoMapping(ec, CRAL_MAPPING_ASYMMETRIC, CRAL_ALG_EC, 0, 0, 208, 2), CRAL_OK);
    ASSERT_EQ(C_ChangeEncryptType(ec, 1), CRAL_OK);
    // Other than the unknown padding above, an algorithm that does not encrypt is already caught
    // at Init.
    EXPECT_EQ(C_EncryptInit(ec, key), CRAL_ALGORITHM_INVALID);
    // Decryption input shorter than 16 bytes.
    const uint32_t other = Open();
    const uint32_t otherKey = ImportRsa(other);
    ASSERT_EQ(C_DecryptInit(other, otherKey), CRAL_OK);
    EXPECT_EQ(C_Decrypt(other, kMessage.data(), 15, out.data(), &length), CRAL_INVALID_PARAMETER);
}

TEST_F(Asymmetric, RsaPssSignaturesBothWaysWithOpenSSL)
{
    const uint32_t session = Open();
    const uint32_t key = ImportRsa(session);
    // No sign mapping is set in this test, so it relies on the session's starting values giving
    // RSA with PSS and SHA-1.
    const Bytes signature = Sign(session, key, kMessage);
    EXPECT_EQ(signature.size(), 128u);
    EXPECT_EQ(Record(session).state, CRAL_STATE_SIGN_DONE);
    EXPECT_TRUE(OpenSSLVerifiesPss(rsa_, kMessage, signature));

    const Bytes theirs = OpenSSLSign(rsa_, kMessage, true);
    EXPECT_EQ(Verify(session, key, kMessage, theirs), CRAL_OK);
    EXPECT_EQ(Record(session).state, CRAL_STATE_VERIFY_DONE);

    // A signature of another message: 5 after the message, and the state stays at 5.
    Bytes other = kMessage;
    other[7] ^= 1;
    // Calls the layer directly and not through Verify, because the printed text itself is compared
    // below.
    ASSERT_EQ(C_VerifyInit(session, key), CRAL_OK);
    const std::string printed = Printed([&] {
        EXPECT_EQ(C_Verify(session, other.data(), static_cast<uint32_t>(other.size()), theirs.data(), 128),
                  CRAL_FUNCTION_FAILED);
    });
    EXPECT_EQ(printed, "NIMBRAX RSA Verify fail!! check error code[-3011]\n");
    EXPECT_EQ(Record(session).state, CRAL_STATE_VERIFY_INIT);
    EXPECT_EQ(Record(session).operationContext->container, nullptr);
    // The repeated step finds no container: 5, nothing read from freed memory.
    EXPECT_EQ(C_Verify(session, kMessage.data(), static_cast<uint32_t>(kMessage.size()), theirs.data(), 128),
              CRAL_FUNCTION_FAILED);
    EXPECT_EQ(C_VerifyInit(session, key), CRAL_OPERATION_ACTIVE);

    // In parts.
    const uint32_t parts = Open();
    ASSERT_EQ(C_SignInit(parts, key), CRAL_OK);
    ASSERT_EQ(C_SignUpdate(parts, kMessage.data(), 50), CRAL_OK);
    ASSERT_EQ(C_SignUpdate(parts, kMessage.data() + 50, 150), CRAL_OK);
    Bytes partsSignature(128);
    uint32_t length = 0;
    ASSERT_EQ(C_SignFinal(parts, partsSignature.data(), &length), CRAL_OK);
    // PSS uses a random salt, so this signature is not compared with the earlier one; it is enough
    // that OpenSSL accepts it over the whole message.
    EXPECT_TRUE(OpenSSLVerifiesPss(rsa_, kMessage, partsSignature));
    ASSERT_EQ(C_VerifyInit(parts, key), CRAL_OK);
    // Signing took the message as 50 + 150 bytes and verifying takes all 200 at once. The split
    // must not matter.
    ASSERT_EQ(C_VerifyUpdate(parts, kMessage.data(), 200), CRAL_OK);
    EXPECT_EQ(C_VerifyFinal(parts, partsSignature.data(), 128), CRAL_OK);
    EXPECT_EQ(Record(parts).state, CRAL_STATE_VERIFY_DONE);
}

TEST_F(Asymmetric, SignatureChecksComeInOrder)
{
    const uint32_t session = Open();
    const uint32_t unknown = session + 50;
    Bytes sig(128);
    uint32_t length = 0;
    const uint8_t* data = kMessage.data();
    struct Case {
        const char* name;
        CrALResult result;
        CrALResult expected;
    };
    // The cases separate three layers of checks. A bad argument with an unknown session gives the
    // parameter error, good arguments with an unknown session give the handle error, and a known
    // but idle session gives the not-initialized error. The calls run in this order while the
    // table is built.
    const Case cases[] = {
        {"Sign 416 at once", C_Sign(unknown, data, 0, sig.data(), &length), CRAL_INVALID_PARAMETER},
        {"Sign null length", C_Sign(unknown, data, 4, sig.data(), nullptr), CRAL_INVALID_PARAMETER},
        {"Sign unknown", C_Sign(unknown, data, 4, sig.data(), &length), CRAL_SESSION_HANDLE_INVALID},
        {"Sign idle", C_Sign(session, data, 4, sig.data(), &length), CRAL_OPERATION_NOT_INITIALIZED},
        {"SignUpdate 416", C_SignUpdate(unknown, nullptr, 4), CRAL_INVALID_PARAMETER},
        {"SignUpdate idle", C_SignUpdate(session, data, 4), CRAL_OPERATION_NOT_INITIALIZED},
        {"SignFinal 416", C_SignFinal(unknown, nullptr, &length), CRAL_INVALID_PARAMETER},
        {"SignFinal idle", C_SignFinal(session, sig.data(), &length), CRAL_OPERATION_NOT_INITIALIZED},
        {"SignInit unknown", C_SignInit(unknown, 1), CRAL_SESSION_HANDLE_INVALID},
        {"Verify 416 at once", C_Verify(unknown, data, 4, sig.data(), 0), CRAL_INVALID_PARAMETER},
        {"Verify unknown", C_Verify(unknown, data, 4, sig.data(), 4), CRAL_SESSION_HANDLE_INVALID},
        {"Verify idle", C_Verify(session, data, 4, sig.data(), 4), CRAL_OPERATION_NOT_INITIALIZED},
        {"VerifyUpdate idle", C_VerifyUpdate(session, data, 4), CRAL_OPERATION_NOT_INITIALIZED},
        {"VerifyFinal 416", C_VerifyFinal(unknown, nullptr, 4), CRAL_INVALID_PARAMETER},
        {"VerifyFinal idle", C_VerifyFinal(session, sig.data(), 4), CRAL_OPERATION_NOT_INITIALIZED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.name;
    }
    // EC with MD5 is refused at Init; with SHA-1 it is accepted.
    SignWith(session, CRAL_ALG_EC, 208, 0);
    // The hash for signing comes from the session's digest mapping and not from the sign mapping,
    // so changing the digest is enough to make Init refuse.
    ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_DIGEST, CRAL_ALG_MD5, 0, 0, 0, 2), CRAL_OK);
    EXPECT_EQ(C_SignInit(session, 1), CRAL_ALGORITHM_INVALID);
    EXPECT_EQ(C_VerifyInit(session, 1), CRAL_ALGORITHM_INVALID);
    EXPECT_EQ(Record(session).state, CRAL_STATE_IDLE);
    ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_DIGEST, CRAL_ALG_SHA1, 0, 0, 0, 2), CRAL_OK);
    // Init accepts handle 1 without looking the key up; that it is not stored shows at the signing
    // step.
    ASSERT_EQ(C_SignInit(session, 1), CRAL_OK);
    EXPECT_EQ(Record(session).state, CRAL_STATE_SIGN_INIT);
    EXPECT_EQ(C_SignInit(session, 1), CRAL_OPERATION_ACTIVE);
    EXPECT_EQ(C_SignFinal(session, sig.data(), &length), CRAL_OPERATION_NOT_INITIALIZED) << "final needs an update";
    // Key 1 is not stored: the key read fails, the container (none yet) and the state stay.
    Printed([&] { EXPECT_EQ(C_Sign(session, data, 4, sig.data(), &length), CRAL_KMM_INVALID); });
    EXPECT_EQ(Record(session).state, CRAL_STATE_SIGN_INIT);
}

// ---- ECDSA ----

TEST_F(Asymmetric, EcdsaBothWaysWithOpenSSL)
{
    const uint32_t session = Open();
    const uint32_t key = ImportEc(session, ec_, CRAL_ALG_EC);
    SignWith(session, CRAL_ALG_EC, 208, 0);
    const Bytes signature = Sign(session, key, kMessage);
    // The layer returns r and s side by side, 20 bytes each, without DER framing.
    ASSERT_EQ(signature.size(), 40u);

    const Bytes digest = Sha1(kMessage);
    const Bytes der = ToDer(signature);
    // OpenSSL expects DER, so the signature was converted first. It gets the finished SHA-1
    // digest, the same hash the layer applies to the message itself.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, ec_, nullptr);
    EVP_PKEY_verify_init(ctx);
    EXPECT_EQ(EVP_PKEY_verify(ctx, der.data(), der.size(), digest.data(), digest.size()), 1);
    EVP_PKEY_CTX_free(ctx);

    ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, ec_, nullptr);
    EVP_PKEY_sign_init(ctx);
    size_t length = 0;
    EVP_PKEY_sign(ctx, nullptr, &length, digest.data(), digest.size());
    Bytes theirs(length);
    ASSERT_EQ(EVP_PKEY_sign(ctx, theirs.data(), &length, digest.data(), digest.size()), 1);
    // The size query gave a maximum. DER lengths vary from one signature to the next, so the
    // buffer is cut to what was really written.
    theirs.resize(length);
    EVP_PKEY_CTX_free(ctx);
    EXPECT_EQ(Verify(session, key, kMessage, FromDer(theirs)), CRAL_OK);
    Bytes bad = FromDer(theirs);
    // Changes the lowest bit of s, the last of the 40 bytes. This check comes last because the
    // failure leaves the session active.
    bad[39] ^= 1;
    EXPECT_EQ(Verify(session, key, kMessage, bad), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(Record(session).state, CRAL_STATE_VERIFY_INIT);
}

TEST_F(Asymmetric, EcdsaOnlyOnSecp160r1AndEcdhSignsNothing)
{
    const uint32_t session = Open();
    const uint32_t key = ImportEc(session, ec_, CRAL_ALG_EC);
    SignWith(session, CRAL_ALG_EC, 208, 0);
    // The record names the P-192 entry of the table: no curve set-up of the layer fits it.
    CrALECKeyRecord record{};
    // Fetches the stored record so that the adapter can be called directly, without the dispatch
    // in C_Sign in between.
    ASSERT_EQ(KMM_getECKeyPart(session, &record, key, 2), CRAL_OK);
    Bytes sig(64);
    uint32_t length = 0;
    // A copy with just the curve id changed, so the refusal below can be put down to the curve and
    // not to the key values.
    CrALECKeyRecord p192 = record;
    p192.curveId = CRAL_CURVE_P192;
    OperationContext context{};
    ASSERT_EQ(ecdsa_sign_init(&context), CRAL_OK);
    EXPECT_EQ(ecdsa_sign_update(&context, Sha1(kMessage).data(), 20, sig.data(), &length, &p192), CRAL_FUNCTION_FAILED);
    // The final call succeeds after the failed update too, and the context ends up without a
    // container.
    EXPECT_EQ(ecdsa_sign_final(&context), CRAL_OK);
    EXPECT_EQ(context.container, nullptr);

    // ECDH is refused by the sign dispatch with 8, once its key has been read.
    const uint32_t ecdhKey = ImportEc(session, ec_, CRAL_ALG_ECDH);
    // The mask clears the algorithm byte and leaves the padding and key length from SignWith in
    // place. Init still accepts the word; the refusal comes with the data.
    Record(session).mappings.sign = (Record(session).mappings.sign & ~0xFF0000u) | CRAL_ALG_ECDH;
    ASSERT_EQ(C_SignInit(session, ecdhKey), CRAL_OK);
    EXPECT_EQ(C_Sign(session, kMessage.data(), 10, sig.data(), &length), CRAL_ALGORITHM_INVALID);
}

// ---- wrapping ----

TEST_F(Asymmetric, WrappedAesKeysCrossWithOpenSSL)
{
    const uint32_t session = Open();
    const uint32_t rsaKey = ImportRsa(session);
    // The symmetric key is imported under type 0 and the RSA wrapping runs under type 1, so the
    // test has to switch between the two around each step.
    ASSERT_EQ(C_ChangeEncryptType(session, 0), CRAL_OK);
    const Bytes aes = Pattern(16, 0x40);
    const uint32_t aesKey = Import(session, aes);
    ASSERT_EQ(C_ChangeEncryptType(session, 1), CRAL_OK);

    Bytes wrapped(128, 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(C_WrapKey(session, rsaKey, aesKey, wrapped.data(), &length), CRAL_OK);
    EXPECT_EQ(length, 128u);
    // Wrapping makes the wrapping key the session's current key, not the key that was wrapped.
    EXPECT_EQ(Record(session).currentKey, rsaKey);
    // What was encrypted is the bare 16-byte key, with no header or length in front of it.
    EXPECT_EQ(OpenSSLOaepDecrypt(rsa_, wrapped), aes);

    const Bytes theirKey = Pattern(16, 0x90);
    Bytes theirs = OpenSSLOaepEncrypt(rsa_, theirKey);
    uint32_t unwrapped = 0;
    ASSERT_EQ(C_UnwrapKey(session, rsaKey, theirs.data(), static_cast<uint32_t>(theirs.size()), &unwrapped), CRAL_OK);
    // The unwrapped key is now used as an AES key, so the session goes back to the symmetric path
    // before EncryptInit.
    ASSERT_EQ(C_ChangeEncryptType(session, 0), CRAL_OK);
    ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_SYMMETRIC, CRAL_ALG_AES, CRAL_MODE_ECB, CRAL_PADDING_NONE,
                                    192, 2),
              CRAL_OK);
    const Bytes block = Pattern(16, 1);
    Bytes out(16);
    ASSERT_EQ(C_EncryptInit(session, unwrapped), CRAL_OK);
    ASSERT_EQ(C_Encrypt(session, block.data(), 16, out.data(), &length), CRAL_OK);
    // A handle does not reveal its key, so equal ciphertexts for one block serve as the proof that
    // the right bytes were stored.
    EXPECT_EQ(out, AesEcbOpenSSL(theirKey, block));

    // A plain length the symmetric algorithm does not have.
    ASSERT_EQ(C_ChangeEncryptType(session, 1), CRAL_OK);
    // The decryption itself works here. The refusal is about the 15 bytes that come out, which fit
    // no AES key length.
    Bytes odd = OpenSSLOaepEncrypt(rsa_, Pattern(15, 2));
    EXPECT_EQ(C_UnwrapKey(session, rsaKey, odd.data(), 128, &unwrapped), CRAL_KEY_SIZE_INVALID);
    // A key of another length than the mapping's: 14.
    ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_SYMMETRIC, CRAL_ALG_AES, CRAL_MODE_ECB, CRAL_PADDING_NONE,
                                    240, 2),
              CRAL_OK);
    // Key length 240 stands for 32-byte keys, while the stored key has 16, so the wrap is refused
    // although the key exists.
    EXPECT_EQ(C_WrapKey(session, rsaKey, aesKey, wrapped.data(), &length), CRAL_KEY_INVALID);
    EXPECT_EQ(C_WrapKey(session, rsaKey, 0x5151, wrapped.data(), &length), CRAL_KMM_INVALID);
    EXPECT_EQ(C_WrapKey(session, rsaKey, aesKey, nullptr, &length), CRAL_INVALID_PARAMETER);
}

TEST_F(Asymmetric, PublicPartsExportInWireForm)
{
    const uint32_t session = Open();
    const uint32_t rsaKey = ImportRsa(session);
    auto record = std::make_unique<CrALRSAKeyRecord>();
    std::memset(record.get(), 0, sizeof *record);
    uint32_t length = 0;
    ASSERT_EQ(C_WrapKey(session, 0, rsaKey, reinterpret_cast<uint8_t*>(record.get()), &length), CRAL_OK);
    EXPECT_EQ(length, 4136u);
    const auto* raw = reinterpret_cast<const uint8_t*>(record.get());
    // The raw bytes are read before FromWire, which converts the record in place. The first byte
    // is widened to unsigned because a byte of 0x80 or more shifted by 24 would overflow a signed
    // int; the smaller shifts cannot.
    EXPECT_EQ((uint32_t{raw[0]} << 24) | (raw[1] << 16) | (raw[2] << 8) | raw[3], rsaKey) << "big-endian handle";
    CrALRSAKeyRecordFromWire(record.get());
    EXPECT_EQ(ValueOf(record->values[CRAL_RSA_MODULUS]), BnBytes(rsa_, OSSL_PKEY_PARAM_RSA_N));
    EXPECT_EQ(record->values[CRAL_RSA_PRIVATE_EXPONENT].length, 0u) << "no private value leaves";

    // Import sizes: RSA wants 4136 bytes, EC 240.
    Bytes data(4136);
    uint32_t handle = 0;
    EXPECT_EQ(C_UnwrapKey(session, 0, data.data(), 4135, &handle), CRAL_KEY_SIZE_INVALID);
    ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_ASYMMETRIC, CRAL_ALG_EC, 0, 0, 208, 2), CRAL_OK);
    EXPECT_EQ(C_UnwrapKey(session, 0, data.data(), 4136, &handle), CRAL_KEY_SIZE_INVALID);
    EXPECT_EQ(C_UnwrapKey(session, 0, data.data(), 239, &handle), CRAL_KEY_SIZE_INVALID);
}

// ---- key pairs ----

#endif

// A generated pair of the asymmetric mapping's size, exported with wrapping key 0: OpenSSL
// verifies its signature and encrypts to it for C_Decrypt.
void CheckGeneratedRsaPair(uint32_t session, int keyLengthId, int bits)
{
    // The generator takes the pair's size from this mapping, so it has to be set before
    // C_GenerateKeyPair. Being a function outside the fixture, this helper looks the session up
    // through CrALFindSession.
    ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_ASYMMETRIC, CRAL_ALG_RSA, 0, CRAL_PADDING_RSA_OAEP,
                                    keyLengthId, 2),
              CRAL_OK);
    // The sign word gets the OAEP padding constant, and the signature still comes out as PSS, as
    // OpenSSL's check below confirms.
    ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_SIGN, CRAL_ALG_RSA, 0, CRAL_PADDING_RSA_OAEP, keyLengthId, 2),
              CRAL_OK);
    uint32_t key = 0;
    ASSERT_EQ(C_GenerateKeyPair(session, &key), CRAL_OK);
    EXPECT_NE(key, 0u);
    EXPECT_EQ(CrALFindSession(session)->currentKey, key);
    auto record = std::make_unique<CrALRSAKeyRecord>();
    std::memset(record.get(), 0, sizeof *record);
    uint32_t length = 0;
    ASSERT_EQ(C_WrapKey(session, 0, key, reinterpret_cast<uint8_t*>(record.get()), &length), CRAL_OK);
    CrALRSAKeyRecordFromWire(record.get());
    Pkey pub = RsaPublic(ValueOf(record->values[CRAL_RSA_MODULUS]), ValueOf(record->values[CRAL_RSA_PUBLIC_EXPONENT]));
    // The generator does not force the modulus's top bit: k bytes, of bits or bits - 1 bits.
    ASSERT_GE(EVP_PKEY_get_bits(pub.get()), bits - 1);
    ASSERT_LE(EVP_PKEY_get_bits(pub.get()), bits);
    Bytes signature(512);
    ASSERT_EQ(C_SignInit(session, key), CRAL_OK);
    ASSERT_EQ(C_Sign(session, kMessage.data(), static_cast<uint32_t>(kMessage.size()), signature.data(), &length),
              CRAL_OK);
    ASSERT_EQ(length, static_cast<uint32_t>(bits / 8));
    signature.resize(length);
    EXPECT_TRUE(OpenSSLVerifiesPss(pub.get(), kMessage, signature));

    const Bytes secret = Pattern(32, 0x11);
    const Bytes cipher = OpenSSLOaepEncrypt(pub.get(), secret);
    // Generating and signing did not need encrypt type 1, but decrypting with an RSA key does.
    ASSERT_EQ(C_ChangeEncryptType(session, 1), CRAL_OK);
    Bytes back(256);
    ASSERT_EQ(C_DecryptInit(session, key), CRAL_OK);
    ASSERT_EQ(C_Decrypt(session, cipher.data(), static_cast<uint32_t>(cipher.size()), back.data(), &length), CRAL_OK);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + length), secret);
}

#ifdef CRAL_SLOW_TESTS
// Generating 2048 bits takes long, so this runs in a separate build. With CRAL_SLOW_TESTS defined
// the other tests of the document are compiled out and this one remains.
TEST_F(Asymmetric, GeneratedRsa2048PairWorksWithOpenSSL) { CheckGeneratedRsaPair(Open(), 288, 2048); }
#else
TEST_F(Asymmetric, GeneratedRsaPairWorksWithOpenSSL) { CheckGeneratedRsaPair(Open(), 272, 1024); }

TEST_F(Asymmetric, GeneratedEcPairLiesOnTheCurveAndSigns)
{
    const uint32_t session = Open();
    ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_ASYMMETRIC, CRAL_ALG_EC, 0, 0, 208, 2), CRAL_OK);
    SignWith(session, CRAL_ALG_EC, 208, 0);
    uint32_t key = 0;
    ASSERT_EQ(C_GenerateKeyPair(session, &key), CRAL_OK);
    CrALECKeyRecord record{};
    uint32_t length = 0;
    ASSERT_EQ(C_WrapKey(session, 0, key, reinterpret_cast<uint8_t*>(&record), &length), CRAL_OK);
    // The EC record has a fixed size, so the length is 240 however short the coordinates are.
    EXPECT_EQ(length, 240u);
    CrALECKeyRecordFromWire(&record);
    EXPECT_EQ(record.curveId, 709u);
    // The private value must not leave with the exported record.
    EXPECT_EQ(record.d.length, 0u);
    Pkey pub = EcPublic("secp160r1", ValueOf(record.x), ValueOf(record.y)); // fromdata checks the point
    ASSERT_NE(pub, nullptr);
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, pub.get(), nullptr);
    // Goes further than the import: OpenSSL also checks that the point is not at infinity and that
    // multiplying it by the group order gives infinity.
    EXPECT_EQ(EVP_PKEY_public_check(check), 1);
    EVP_PKEY_CTX_free(check);

    const Bytes signature = Sign(session, key, kMessage);
    const Bytes digest = Sha1(kMessage);
    const Bytes der = ToDer(signature);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pub.get(), nullptr);
    EVP_PKEY_verify_init(ctx);
    EXPECT_EQ(EVP_PKEY_verify(ctx, der.data(), der.size(), digest.data(), digest.size()), 1);
    EVP_PKEY_CTX_free(ctx);
}

TEST_F(Asymmetric, KeyGenerationFailuresChangeNothing)
{
    const uint32_t session = Open();
    // 0x7777 and 0x55 are markers for the output handle and the current key. They are compared
    // after the failed generations to show that neither was written.
    uint32_t key = 0x7777;
    Record(session).currentKey = 0x55;
    // A symmetric word whose engine gives generate_random nothing to run on.
    Record(session).mappings.symmetric = (Record(session).mappings.symmetric & ~0xFu) | 5u;
    EXPECT_EQ(C_GenerateKey(session, &key), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(key, 0x7777u);
    EXPECT_EQ(Record(session).currentKey, 0x55u);
    // An RSA word of 512 bits: no pair of that size.
    ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_ASYMMETRIC, CRAL_ALG_RSA, 0, CRAL_PADDING_RSA_OAEP, 256, 2),
              CRAL_OK);
    EXPECT_EQ(C_GenerateKeyPair(session, &key), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(key, 0x7777u);
    EXPECT_EQ(Record(session).currentKey, 0x55u);
    // Clears the key length bits of the word, where 272 is 0x110. A missing size is reported as a
    // key size error, while the 512 bits above are a known size that fails in generation.
    Record(session).mappings.asymmetric &= ~0xFF0u;
    EXPECT_EQ(C_GenerateKeyPair(session, &key), CRAL_KEY_SIZE_INVALID);
    EXPECT_EQ(C_GenerateKey(session + 9, &key), CRAL_SESSION_HANDLE_INVALID);

    // The ordinary case: an AES-128 key that encrypts.
    Record(session).mappings.symmetric = (Record(session).mappings.symmetric & ~0xFu) | 2u;
    // The word has been put back to a working engine, so the same session succeeds after all the
    // failures, and now both the handle and the current key change.
    ASSERT_EQ(C_GenerateKey(session, &key), CRAL_OK);
    EXPECT_NE(key, 0u);
    EXPECT_EQ(Record(session).currentKey, key);
    ASSERT_EQ(C_EncryptInit(session, key), CRAL_OK);
}

// ---- derivation ----

TEST_F(Asymmetric, DerivedKeysMatchOpenSSLsEcdh)
{
    const uint32_t session = Open();
    const uint32_t own = ImportEc(session, ec_, CRAL_ALG_ECDH);
    const uint32_t peer = ImportEc(session, peer_, CRAL_ALG_ECDH);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, ec_, nullptr);
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer(ctx, peer_);
    size_t secretLength = 0;
    EVP_PKEY_derive(ctx, nullptr, &secretLength);
    Bytes secret(secretLength);
    ASSERT_EQ(EVP_PKEY_derive(ctx, secret.data(), &secretLength), 1);
    EVP_PKEY_CTX_free(ctx);
    // The ECDH secret is the shared point's x coordinate at full field width, 20 bytes for a
    // 160-bit curve, including leading zeros.
    ASSERT_EQ(secret.size(), 20u);

    const uint8_t* kIv = CRAL_FIXED_IV;
    struct Case {
        int id;
        uint32_t bytes;
    };
    // ImportEc left the session on type 1; the derived keys are used as AES keys and need type 0.
    ASSERT_EQ(C_ChangeEncryptType(session, 0), CRAL_OK);
    for (const Case& c : {Case{192, 16}, Case{224, 24}, Case{240, 32}}) {
        // The expected key is the secret itself, cut or extended. For 16 bytes the first 16 of the
        // 20 are taken. For 24 the 20 are followed by secret[0..3] XOR iv[0..3], and for 32 by
        // secret[0..11] XOR iv[0..11]. The index i starts at 0 for the added bytes, not at 20.
        Bytes expected(secret.begin(), secret.begin() + std::min<uint32_t>(c.bytes, 20));
        for (uint32_t i = 0; expected.size() < c.bytes; ++i) {
            expected.push_back(secret[i] ^ kIv[i]);
        }
        uint32_t key = 0;
        // The 128-bit case goes through its own entry point without a length id; the other two
        // name theirs.
        ASSERT_EQ(c.id == 192 ? C_DeriveKey128(session, own, peer, &key) : C_DeriveKey(session, own, peer, c.id, &key),
                  CRAL_OK)
            << c.id;
        ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_SYMMETRIC, CRAL_ALG_AES, CRAL_MODE_ECB,
                                        CRAL_PADDING_NONE, c.id, 2),
                  CRAL_OK);
        const Bytes block = Pattern(16, 4);
        Bytes out(16);
        uint32_t length = 0;
        ASSERT_EQ(C_EncryptInit(session, key), CRAL_OK);
        ASSERT_EQ(C_Encrypt(session, block.data(), 16, out.data(), &length), CRAL_OK);
        EXPECT_EQ(out, AesEcbOpenSSL(expected, block)) << c.id;
    }
    uint32_t key = 0;
    // 208 is the length id used with the EC keys, not one of the three AES lengths. Below it,
    // handle 0 is an argument error, while a non-zero handle that is not stored fails later, at
    // the key read.
    EXPECT_EQ(C_DeriveKey(session, own, peer, 208, &key), CRAL_KEY_SIZE_INVALID);
    EXPECT_EQ(C_DeriveKey(session, 0, peer, 192, &key), CRAL_INVALID_PARAMETER);
    EXPECT_EQ(C_DeriveKey(session, own, peer, 192, nullptr), CRAL_INVALID_PARAMETER);
    EXPECT_EQ(C_DeriveKey(session + 9, own, peer, 192, &key), CRAL_SESSION_HANDLE_INVALID);
    Printed([&] { EXPECT_EQ(C_DeriveKey(session, own, 0x4242, 192, &key), CRAL_KMM_INVALID); });
}

TEST(CrALDerive, SecretArgumentsAreCheckedInOrder)
{
    NimbraxContainer* container = create_NimbraxContainer(NIMBRAX_ID_ECDH);
    ASSERT_TRUE(CrALSetUpCurve(container, CRAL_CURVE_SECP160R1));
    // Forty zero bytes stand for the point (0, 0). It is not on the curve, since that would need
    // the coefficient b to be zero, so the last case passes the argument checks and fails in the
    // computation.
    uint8_t peer[40] = {};
    uint8_t own[20] = {1};
    uint8_t out[20];
    struct Case {
        const char* name;
        NimbraxContainer* container;
        const uint8_t* peer;
        const uint8_t* own;
        uint8_t* out;
        uint32_t engine, size;
        CrALResult expected;
        const char* printed;
    };
    // The cases follow the order of the checks, and the printed line tells apart failures that
    // share a result code. The size 19 case also passes a null private value: getting the size
    // message proves that the size is looked at first.
    const Case cases[] = {
        {"no container", nullptr, peer, own, out, 2, 20, CRAL_INVALID_PARAMETER, "Input key is NULL.\n"},
        {"no peer", container, nullptr, own, out, 2, 20, CRAL_INVALID_PARAMETER, "Input key is NULL.\n"},
        {"no output", container, peer, own, nullptr, 2, 20, CRAL_INVALID_PARAMETER,
         "Out buffer to store authentication key is NULL.\n"},
        {"engine 3", container, peer, own, out, 3, 20, CRAL_INVALID_PARAMETER, "This engine is not supported.\n"},
        {"size 19 before the private value", container, peer, nullptr, out, 2, 19, CRAL_INVALID_PARAMETER,
         "Out buffer size must be bigger than 20(bytes) or same in Nimbrax.\n"},
        {"no private value", container, peer, nullptr, out, 2, 20, CRAL_INVALID_PARAMETER,
         "Generated random number is NULL.\n"},
        {"a peer off the curve", container, peer, own, out, 2, 20, CRAL_FUNCTION_FAILED,
         "Zorq_generateDHKey is failed.\n"},
    };
    for (const Case& c : cases) {
        CrALResult result = CRAL_OK;
        EXPECT_EQ(Printed([&] { result = generate_ECDH_secret(c.engine, c.container, c.peer, c.own, c.out, c.size); }),
                  c.printed)
            << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
    release_NimbraxContainer(container);
}

TEST(CrALDerive, UnknownSessionBeforeStart)
{
    uint32_t key = 0;
    // The layer is not started here, so no handle can be known. The null output in the next call
    // is reported first all the same, as the argument checks come before the session lookup.
    EXPECT_EQ(C_DeriveKey(1, 2, 3, 192, &key), CRAL_SESSION_HANDLE_INVALID);
    EXPECT_EQ(C_DeriveKey(1, 2, 3, 192, nullptr), CRAL_INVALID_PARAMETER);
}

// ---- random bytes ----

TEST(CrALRandom, SeedAndCountsAlsoBeforeStart)
{
    // Neither call needs the layer started: the lock lives from load to exit.
    const Bytes seed = Pattern(17, 1);
    EXPECT_EQ(C_SeedRandom(seed.data(), 17), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(C_SeedRandom(seed.data(), 16), CRAL_OK);
    EXPECT_EQ(C_SeedRandom(nullptr, 16), CRAL_INVALID_PARAMETER);
    EXPECT_EQ(C_SeedRandom(seed.data(), 0), CRAL_INVALID_PARAMETER);
    // The counts lie just below, at and just above 16 bytes, along with a very short and a longer
    // request, to catch errors at the end of the output.
    for (uint32_t count : {1u, 15u, 16u, 17u, 100u}) {
        // Eight marker bytes follow the requested range; a write past count would change them.
        Bytes out(count + 8, 0xEE);
        ASSERT_EQ(C_GenerateRandom(out.data(), count), CRAL_OK) << count;
        EXPECT_EQ(Bytes(out.begin() + count, out.end()), Bytes(8, 0xEE)) << "exactly " << count << " bytes";
    }
    Bytes a(32), b(32);
    ASSERT_EQ(C_GenerateRandom(a.data(), 32), CRAL_OK);
    ASSERT_EQ(C_GenerateRandom(b.data(), 32), CRAL_OK);
    // Two equal blocks of 32 random bytes would have a chance of 1 in 2^256, so a match means that
    // the generator repeats itself.
    EXPECT_NE(a, b);
    uint8_t one = 0xEE;
    EXPECT_EQ(C_GenerateRandom(&one, 0), CRAL_INVALID_PARAMETER);
    EXPECT_EQ(C_GenerateRandom(nullptr, 4), CRAL_INVALID_PARAMETER);
    // (1 << 29) * 8 is 2^32, which becomes 0 in 32 bits, so the count has to be refused before it
    // is turned into bits. The buffer is one byte long, and its marker must survive.
    EXPECT_EQ(C_GenerateRandom(&one, 1u << 29), CRAL_INVALID_PARAMETER) << "count * 8 would wrap";
    EXPECT_EQ(C_GenerateRandom(&one, 0xFFFFFFFFu), CRAL_INVALID_PARAMETER);
    EXPECT_EQ(one, 0xEE);
}

// ---- key file ----

TEST_F(Asymmetric, KeysSurviveASaveAndLoadWithTheSelfTestsBetween)
{
    // mkstemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/cral_keys_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Just the name is needed; saving and loading are given the path and not this descriptor.
    close(fd);
    const uint32_t session = Open();
    const Bytes aes = Pattern(16, 0x21);
    const uint32_t aesKey = Import(session, aes);
    uint32_t pair = 0;
    ASSERT_EQ(C_GenerateKeyPair(session, &pair), CRAL_OK);
    auto exported = std::make_unique<CrALRSAKeyRecord>();
    std::memset(exported.get(), 0, sizeof *exported);
    uint32_t length = 0;
    ASSERT_EQ(C_WrapKey(session, 0, pair, reinterpret_cast<uint8_t*>(exported.get()), &length), CRAL_OK);
    CrALRSAKeyRecordFromWire(exported.get());
    // The public part is taken before the save. The signature made after the load is checked
    // against it, which shows that the handle still leads to the same pair.
    Pkey pub = RsaPublic(ValueOf(exported->values[CRAL_RSA_MODULUS]),
                         ValueOf(exported->values[CRAL_RSA_PUBLIC_EXPONENT]));

    // The key-file key is kept outside the session, so it is cleared first to make sure that the
    // two refusals really meet a missing key.
    KMM_clearKeyFileKey();
    EXPECT_EQ(C_SaveKeys(0, path), CRAL_FUNCTION_FAILED) << "no key-file key";
    EXPECT_EQ(C_LoadKeys(0, path), CRAL_FUNCTION_FAILED);
    const Bytes fileKey = Pattern(16, 0x33);
    KMM_setKeyFileKey(fileKey.data());
    ASSERT_EQ(C_SaveKeys(0, path), CRAL_OK);
    // The self-tests make and release databases of their own, refilling the shared random block.
    Printed([] { KMM_selfTest(); });
    ASSERT_EQ(C_LoadKeys(0, path), CRAL_OK);

    // The handles from before the save are used again without a new import, so their numbers have
    // to stay valid across the load.
    EXPECT_TRUE(OpenSSLVerifiesPss(pub.get(), kMessage, Sign(session, pair, kMessage)));
    ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_SYMMETRIC, CRAL_ALG_AES, CRAL_MODE_ECB, CRAL_PADDING_NONE,
                                    192, 2),
              CRAL_OK);
    const Bytes block = Pattern(16, 8);
    Bytes out(16);
    ASSERT_EQ(C_EncryptInit(session, aesKey), CRAL_OK);
    ASSERT_EQ(C_Encrypt(session, block.data(), 16, out.data(), &length), CRAL_OK);
    EXPECT_EQ(out, AesEcbOpenSSL(aes, block));
    // Clears the key again so that it does not carry over into other tests of the process.
    KMM_clearKeyFileKey();
    unlink(path);
}

// A plain TEST does not bring the layer up, so both calls have to report that it is not
// initialized.
TEST(CrALKeyFile, RefusedBeforeStart)
{
    EXPECT_EQ(C_SaveKeys(0, "/tmp/never"), CRAL_NOT_INITIALIZED);
    EXPECT_EQ(C_LoadKeys(0, "/tmp/never"), CRAL_NOT_INITIALIZED);
}
#endif

} // namespace
