#pragma once
// The algorithm container: one record per algorithm instance, made by create_NimbraxContainer
// from a container id and given back to release_NimbraxContainer. It carries the id, a cell
// holding the algorithm's context and 31 operation slots; slots the algorithm does not offer
// are null.
//
// Conventions of every slot: the container comes first (except cipherEncrypt/cipherDecrypt);
// octet strings are big-endian byte arrays with a u32 length; produced lengths come back
// through a u32 pointer; every slot returns a NimbraxStatus and answers NIMBRAX_ERR_NULL for
// a null container, cell or context.

#include <cstdint>

#include "Nimbrax/NimbraxStatus.h"

struct NimbraxContainer;

// Container ids.
enum : std::uint32_t {
    NIMBRAX_ID_RANDOM = 1011,
    NIMBRAX_ID_MD5 = 1021,
    NIMBRAX_ID_SHA1 = 1022,
    NIMBRAX_ID_SHA256 = 1023,
    NIMBRAX_ID_SHA384 = 1024,
    NIMBRAX_ID_SHA512 = 1025,
    NIMBRAX_ID_AES_CMAC = 1031,
    NIMBRAX_ID_HMAC_MD5 = 1032,
    NIMBRAX_ID_HMAC_SHA1 = 1033,
    NIMBRAX_ID_HMAC_SHA256 = 1034,
    NIMBRAX_ID_HMAC_SHA384 = 1035,
    NIMBRAX_ID_HMAC_SHA512 = 1036,
    NIMBRAX_ID_AES128 = 1041,
    NIMBRAX_ID_DES = 1042,
    NIMBRAX_ID_TDES = 1043,     // two-key triple DES; a 24-byte key in cipherInit runs three-key
    NIMBRAX_ID_TDES_3KEY = 1044, // the three-key triple-DES key schedule only; not a container
    NIMBRAX_ID_RC4 = 1045,
    NIMBRAX_ID_SNOW2 = 1046,
    NIMBRAX_ID_AES192 = 1047,
    NIMBRAX_ID_AES256 = 1048,
    NIMBRAX_ID_RSA1024 = 1051,
    NIMBRAX_ID_RSA1024_B = 1054,
    NIMBRAX_ID_RSA2048 = 1055,
    NIMBRAX_ID_RSA3072 = 1056,
    NIMBRAX_ID_RSA512 = 1057,
    NIMBRAX_ID_DSA = 1061,
    NIMBRAX_ID_ECDSA = 1062,
    NIMBRAX_ID_ECDH = 1072,
};

// Slot signatures, in slot order.
typedef NimbraxStatus (*NimbraxSetSeedFn)(NimbraxContainer* c, const std::uint8_t* seed);
typedef NimbraxStatus (*NimbraxGenerateRandomFn)(NimbraxContainer* c, std::uint32_t bitCount, std::uint8_t* out);
typedef NimbraxStatus (*NimbraxHashInitFn)(NimbraxContainer* c);
typedef NimbraxStatus (*NimbraxHashUpdateFn)(NimbraxContainer* c, const std::uint8_t* data, std::uint32_t length);
typedef NimbraxStatus (*NimbraxHashFinalFn)(NimbraxContainer* c, std::uint8_t* digest);
typedef NimbraxStatus (*NimbraxHashDigestFn)(NimbraxContainer* c, const std::uint8_t* data, std::uint32_t length,
                                             std::uint8_t* digest);
typedef NimbraxStatus (*NimbraxMacInitFn)(NimbraxContainer* c, const std::uint8_t* key, std::uint32_t keyLength);
typedef NimbraxStatus (*NimbraxMacUpdateFn)(NimbraxContainer* c, const std::uint8_t* data, std::uint32_t length);
typedef NimbraxStatus (*NimbraxMacFinalFn)(NimbraxContainer* c, std::uint8_t* mac, std::uint32_t* macLength);
typedef NimbraxStatus (*NimbraxMacComputeFn)(NimbraxContainer* c, const std::uint8_t* key, std::uint32_t keyLength,
                                             const std::uint8_t* data, std::uint32_t length, std::uint8_t* mac,
                                             std::uint32_t* macLength);
typedef NimbraxStatus (*NimbraxDHGenerateKeypairFn)(NimbraxContainer* c, std::uint8_t* privateKey,
                                                    std::uint8_t* publicKey);
typedef NimbraxStatus (*NimbraxGenerateDHKeyFn)(NimbraxContainer* c, const std::uint8_t* privateKey,
                                                const std::uint8_t* peerPublicKey, std::uint8_t* shared);
typedef NimbraxStatus (*NimbraxCipherInitFn)(NimbraxContainer* c, std::uint32_t modeId, std::int32_t paddingId,
                                             const std::uint8_t* key, std::int32_t keyLength, const std::uint8_t* iv);
typedef NimbraxStatus (*NimbraxCipherUpdateFn)(NimbraxContainer* c, const std::uint8_t* in, std::uint32_t inLength,
                                               std::uint8_t* out, std::uint32_t* outLength);
typedef NimbraxStatus (*NimbraxCipherFinalFn)(NimbraxContainer* c, const std::uint8_t* in, std::uint32_t inLength,
                                              std::uint8_t* out, std::uint32_t* outLength);
typedef NimbraxStatus (*NimbraxCipherBlockFn)(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key);
typedef NimbraxStatus (*NimbraxPkCryptFn)(NimbraxContainer* c, const std::uint8_t* in, std::uint32_t inLength,
                                          std::uint8_t* out, std::uint32_t* outLength);
typedef NimbraxStatus (*NimbraxSignFn)(NimbraxContainer* c, const std::uint8_t* in, std::uint32_t inLength,
                                       std::uint8_t* signature, std::uint32_t* signatureLength);
typedef NimbraxStatus (*NimbraxVerifyFn)(NimbraxContainer* c, const std::uint8_t* data, std::uint32_t dataLength,
                                         const std::uint8_t* signature, std::uint32_t signatureLength,
                                         NimbraxStatus* result);
typedef NimbraxStatus (*NimbraxDSAGenerateParamsFn)(NimbraxContainer* c, std::uint32_t sizeIndex, std::uint8_t* p,
                                                    std::uint32_t* pLength, std::uint8_t* q, std::uint32_t* qLength,
                                                    std::uint8_t* g, std::uint32_t* gLength);
typedef NimbraxStatus (*NimbraxDSASetParamsFn)(NimbraxContainer* c, const std::uint8_t* p, std::uint32_t pLength,
                                               const std::uint8_t* q, std::uint32_t qLength, const std::uint8_t* g,
                                               std::uint32_t gLength);
typedef NimbraxStatus (*NimbraxDSAGenerateKeypairFn)(NimbraxContainer* c, std::uint8_t* y, std::uint32_t* yLength,
                                                     std::uint8_t* x, std::uint32_t* xLength);
typedef NimbraxStatus (*NimbraxDSASetKeyFn)(NimbraxContainer* c, const std::uint8_t* y, std::uint32_t yLength,
                                            const std::uint8_t* x, std::uint32_t xLength);
typedef NimbraxStatus (*NimbraxRSAGenerateKeypairFn)(NimbraxContainer* c, std::uint32_t encodingId, std::uint8_t* n,
                                                     std::uint32_t* nLength, std::uint8_t* e, std::uint32_t* eLength,
                                                     std::uint8_t* d, std::uint32_t* dLength);
typedef NimbraxStatus (*NimbraxRSAGenerateKeypairWithEFn)(NimbraxContainer* c, std::uint32_t encodingId,
                                                          const std::uint8_t* e, std::uint32_t eLength,
                                                          std::uint8_t* n, std::uint32_t* nLength, std::uint8_t* d,
                                                          std::uint32_t* dLength);
typedef NimbraxStatus (*NimbraxRSASetKeyFn)(NimbraxContainer* c, std::uint32_t encodingId, const std::uint8_t* n,
                                            std::uint32_t nLength, const std::uint8_t* e, std::uint32_t eLength,
                                            const std::uint8_t* d, std::uint32_t dLength);
typedef NimbraxStatus (*NimbraxECSetCurveFn)(NimbraxContainer* c, std::uint16_t fieldBits, const std::uint8_t* p,
                                             std::uint32_t pLength, const std::uint8_t* a, std::uint32_t aLength,
                                             const std::uint8_t* b, std::uint32_t bLength, const std::uint8_t* gx,
                                             std::uint32_t gxLength, const std::uint8_t* gy, std::uint32_t gyLength,
                                             const std::uint8_t* n, std::uint32_t nLength);
typedef NimbraxStatus (*NimbraxECGenerateKeypairFn)(NimbraxContainer* c, std::uint8_t* d, std::uint32_t* dLength,
                                                    std::uint8_t* qx, std::uint32_t* qxLength, std::uint8_t* qy,
                                                    std::uint32_t* qyLength);
typedef NimbraxStatus (*NimbraxECSetKeyFn)(NimbraxContainer* c, const std::uint8_t* d, std::uint32_t dLength,
                                           const std::uint8_t* qx, std::uint32_t qxLength, const std::uint8_t* qy,
                                           std::uint32_t qyLength);

struct NimbraxContainer {
    std::uint32_t algorithmId; // the container id; 0 once released
    void** ctx;                // a cell of its own holding the context pointer (null: no context)

    NimbraxSetSeedFn setSeed;                                 //  1
    NimbraxGenerateRandomFn generateRandom;                   //  2
    NimbraxHashInitFn hashInit;                               //  3
    NimbraxHashUpdateFn hashUpdate;                           //  4
    NimbraxHashFinalFn hashFinal;                             //  5
    NimbraxHashDigestFn hashDigest;                           //  6
    NimbraxMacInitFn macInit;                                 //  7
    NimbraxMacUpdateFn macUpdate;                             //  8
    NimbraxMacFinalFn macFinal;                               //  9
    NimbraxMacComputeFn macCompute;                           // 10
    NimbraxDHGenerateKeypairFn DH_generateKeypair;            // 11
    NimbraxGenerateDHKeyFn Zorq_generateDHKey;                // 12
    NimbraxCipherInitFn cipherInit;                           // 13
    NimbraxCipherUpdateFn cipherUpdate;                       // 14
    NimbraxCipherFinalFn cipherFinal;                         // 15
    NimbraxCipherBlockFn cipherEncrypt;                       // 16
    NimbraxCipherBlockFn cipherDecrypt;                       // 17
    NimbraxPkCryptFn pkEncrypt;                               // 18
    NimbraxPkCryptFn pkDecrypt;                               // 19
    NimbraxSignFn sign;                                       // 20
    NimbraxVerifyFn verify;                                   // 21
    NimbraxDSAGenerateParamsFn DSA_generateParams;            // 22
    NimbraxDSASetParamsFn DSA_setParams;                      // 23
    NimbraxDSAGenerateKeypairFn DSA_generateKeypair;          // 24
    NimbraxDSASetKeyFn DSA_setKey;                            // 25
    NimbraxRSAGenerateKeypairFn RSA_generateKeypair;          // 26
    NimbraxRSAGenerateKeypairWithEFn RSA_generateKeypairWithE; // 27
    NimbraxRSASetKeyFn RSA_setKey;                            // 28
    NimbraxECSetCurveFn EC_setCurve;                          // 29
    NimbraxECGenerateKeypairFn Nimbrax_gen_EC_keypair;        // 30
    NimbraxECSetKeyFn EC_setKey;                              // 31
};

// A new container for id, or null for an id the library does not make (printed messages only
// when the record or its cell cannot be allocated). A context that could not be allocated
// leaves a null in the cell, and the slots then answer NIMBRAX_ERR_NULL.
NimbraxContainer* create_NimbraxContainer(std::uint32_t id);

// Wipes and frees the context, the cell and the record. Null is ignored.
void release_NimbraxContainer(NimbraxContainer* container);

// The context of a container, or null when the container, its cell or the context is missing.
inline void* NimbraxContext(const NimbraxContainer* container)
{
    return (container == nullptr || container->ctx == nullptr) ? nullptr : *container->ctx;
}
