#pragma once
// RSA: the context of the RSA containers (1051 and 1054 for a 128-octet modulus, 1055 for 256,
// 1056 for 384, 1057 for 64), key setting, key-pair generation, the four operations pkEncrypt,
// pkDecrypt, sign and verify, and the message encodings they use (EME-PKCS1-v1_5, EME-OAEP,
// EMSA-PKCS1-v1_5 and EMSA-PSS, all with SHA-1, and MGF1 with SHA-1).
//
// Every private operation is one full modular exponentiation with d: the context keeps no primes
// and no CRT values. It runs in time independent of d and of the value: a blinded base and the
// constant-time exponentiation. Keys, messages and signatures cross the slots as big-endian octet
// strings. The two encryption encodings carry the message as an octet string with its length, so
// a message's leading zero octets come back; the raw encoding and the results of the other
// operations are numbers, written without leading zero octets.

#include <cstdint>

#include "Nimbrax/NimbraxStatus.h"
#include "Nimbrax/bignum.h"

struct NimbraxContainer;

// Message encodings, the value of NimbraxRSAKey::encodingId.
enum : std::uint32_t {
    NIMBRAX_RSA_EME_PKCS1_V15 = 1131,  // pkEncrypt, pkDecrypt
    NIMBRAX_RSA_EME_OAEP = 1132,       // pkEncrypt, pkDecrypt: SHA-1, MGF1 with SHA-1, empty label
    NIMBRAX_RSA_EMSA_PKCS1_V15 = 1133, // sign, verify: the SHA-1 DigestInfo
    NIMBRAX_RSA_EMSA_PSS = 1138,       // sign, verify: SHA-1, MGF1 with SHA-1, 20-octet salt
    NIMBRAX_RSA_RAW = 1204,            // all four: the input octets are the RSA input value
};

// Direction of the encoding functions. Any other value makes them return 0 and do nothing.
enum : std::uint32_t {
    NIMBRAX_ENCODE = 11111, // build an encoded message from a value
    NIMBRAX_DECODE = 11112, // check an encoded message and extract its content
};

// The context of an RSA container: one zero-filled block holding the record and its three numbers,
// each of capacity modulusBytes/2 + 1 words (twice the modulus words plus one). The container's
// release wipes and frees the whole block.
struct NimbraxRSAKey {
    NimbraxBigNum* n;           // the modulus
    NimbraxBigNum* e;           // the public exponent
    NimbraxBigNum* d;           // the private exponent
    std::uint32_t modulusBytes; // k, fixed at creation
    std::uint32_t encodingId;   // the encoding the four operations use; 0 until a key is set
};

// A new all-zero context for a k-octet modulus (k a positive multiple of 8, at most 4096); null
// when memory is exhausted or k is not accepted.
NimbraxRSAKey* Zorq_createRSAContext(std::uint32_t modulusBytes);
// The constructors the container factory calls for the five RSA ids.
void* Zorq_createRSAContext64();
void* Zorq_createRSAContext128();
void* Zorq_createRSAContext256();
void* Zorq_createRSAContext384();
// Fills the seven RSA slots of a container.
void Zorq_fillRSASlots(NimbraxContainer& container);

// ---- slots (each answers -3002 for a missing container, cell or context) ----

// Loads n (required) and, when given, e and d, and stores the encoding id unchecked. -3004 when a
// part has more significant octets than k (leading zero octets do not count); the context is then
// left as it was.
NimbraxStatus Zorq_RSA_setKey(NimbraxContainer* container, std::uint32_t encodingId, const std::uint8_t* n,
                              std::uint32_t nLength, const std::uint8_t* e, std::uint32_t eLength, const std::uint8_t* d,
                              std::uint32_t dLength);
// A new key with a random public exponent of at most 8k - 8 bits. n, e and d are written as exactly
// k octets to the outputs that are not null, k to each length out that is not null.
NimbraxStatus Zorq_RSA_generateKeypair(NimbraxContainer* container, std::uint32_t encodingId, std::uint8_t* n,
                                       std::uint32_t* nLength, std::uint8_t* e, std::uint32_t* eLength,
                                       std::uint8_t* d, std::uint32_t* dLength);
// A new key for the caller's public exponent (odd, nonzero, at most k significant octets, else
// -3003 or -3004). Writes n and d as k octets each.
NimbraxStatus Zorq_RSA_generateKeypairWithE(NimbraxContainer* container, std::uint32_t encodingId,
                                            const std::uint8_t* e, std::uint32_t eLength, std::uint8_t* n,
                                            std::uint32_t* nLength, std::uint8_t* d, std::uint32_t* dLength);

// The four operations. Outputs need room for k octets; results are written without leading zero
// octets, their count to the length out when it is not null, except the message that pkDecrypt
// takes out of an EME-PKCS1-v1_5 or EME-OAEP block, which keeps its own length. The private
// operations (pkDecrypt, sign) blind the value when e is set and run the constant-time
// exponentiation. Inputs longer than k: -3004; an RSA
// input value not below n: -3003; an encoding the operation does not handle: -3003.
NimbraxStatus Zorq_RSA_pkEncrypt(NimbraxContainer* container, const std::uint8_t* in, std::uint32_t inLength,
                                 std::uint8_t* out, std::uint32_t* outLength);
NimbraxStatus Zorq_RSA_pkDecrypt(NimbraxContainer* container, const std::uint8_t* in, std::uint32_t inLength,
                                 std::uint8_t* out, std::uint32_t* outLength);
// With the two signature encodings the first 20 input octets are the SHA-1 hash of the message.
NimbraxStatus Zorq_RSA_sign(NimbraxContainer* container, const std::uint8_t* in, std::uint32_t inLength,
                            std::uint8_t* signature, std::uint32_t* signatureLength);
// Returns 0 once the check has run and writes its outcome to *result: 0 for a valid signature,
// -3011 (or -3003 for a malformed EMSA-PKCS1-v1_5 block) otherwise. A refused call (bad lengths,
// encoding) returns its status and leaves *result untouched.
NimbraxStatus Zorq_RSA_verify(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t dataLength,
                              const std::uint8_t* signature, std::uint32_t signatureLength, NimbraxStatus* result);

// ---- encodings (k = the modulus length in octets) ----

// Encode: out = the k-octet encoded message of the inLength-octet message, *outLength = k. Decode:
// in is the k-octet encoded message, out the message and *outLength its length. out has room for
// k octets. -3004 for a message too long (k - 11 or more octets), -3003 for an encoded message
// that does not check (fewer than eight padding octets included); decoding looks at every octet
// and decides at the end, in time independent of where a block goes wrong.
NimbraxStatus Zorq_EME_PKCS1_v15(std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* in,
                                 std::uint32_t inLength, std::uint32_t direction, std::uint32_t k);
// The same for OAEP; messages of k - 42 or more octets are refused.
NimbraxStatus Zorq_EME_OAEP(std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* in,
                            std::uint32_t inLength, std::uint32_t direction, std::uint32_t k);
// Encode: encodedOut = the encoded message of the 20-octet hash. Decode: checks encodedIn against
// the hash: 0, -3003 for a malformed block, -3011 for another hash.
NimbraxStatus Zorq_EMSA_PKCS1_v15(NimbraxBigNum* encodedOut, const NimbraxBigNum* encodedIn, const std::uint8_t* hash,
                                  std::uint32_t direction, std::uint32_t k);
// The same for PSS over an encoded message of emBits bits (the modulus bit length minus one).
// Decoding accepts any salt length; every failure is -3011.
NimbraxStatus Zorq_EMSA_PSS(NimbraxBigNum* encodedOut, const NimbraxBigNum* encodedIn, const std::uint8_t* hash,
                            std::uint32_t emBits, std::uint32_t direction);
// MGF1 with SHA-1: maskLength octets of mask from the seed. -3001 when its scratch block cannot be
// had, -3002 for a null pointer.
NimbraxStatus Zorq_MGF1(std::uint8_t* mask, const std::uint8_t* seed, std::uint32_t seedLength,
                        std::uint32_t maskLength);
