#pragma once
// Symmetric encryption and decryption, key import and deletion of the CrAL C interface.
//
// With encrypt type 0 these calls run the session's symmetric mapping through its dispatch
// slots. With encrypt type 1 or 2 they take the RSA path of the asymmetric mapping (which must be
// RSA): every one-shot or update call is one complete RSA operation over its input, with the
// public part of the key when encrypting (k bytes out) and the private part when decrypting; the
// final calls only end the operation. Under OAEP an input must be shorter than k - 41 bytes; raw
// inputs must be below the modulus.
//
// The output buffer is never passed with its capacity. The caller provides room for the whole
// result: for AES, DES and triple DES with PKCS #7 or the default padding ((inLen / B) + 1) * B
// bytes (B the block: 16 AES, 8 DES and triple DES); without padding, and for RC4 and ARIA,
// inLen bytes; for decryption inLen bytes.

#include <stdint.h>

#include "CrAL/CrALResult.h"

#ifdef __cplusplus
extern "C" {
#endif

// Starts an encryption with a stored key: the key's length must be the symmetric mapping's key
// length (CRAL_KEY_INVALID); the key becomes the session's current key.
CrALResult C_EncryptInit(uint32_t session, uint32_t key);
// Encrypts the whole input and ends the operation; *outLen is the ciphertext length.
CrALResult C_Encrypt(uint32_t session, const uint8_t* input, uint32_t inLen, uint8_t* output, uint32_t* outLen);
// Encrypts a part; the output starts at output and *outLen is set to the bytes written.
CrALResult C_EncryptUpdate(uint32_t session, const uint8_t* input, uint32_t inLen, uint8_t* output,
                           uint32_t* outLen);
// Ends an encryption: the last block goes to output + *outLen, so *outLen must hold the bytes
// produced so far; the input must be given although it is not read.
CrALResult C_EncryptFinal(uint32_t session, const uint8_t* input, uint32_t inLen, uint8_t* output,
                          uint32_t* outLen);

CrALResult C_DecryptInit(uint32_t session, uint32_t key);
// Decrypts the whole input (at least 16 bytes) and ends the operation; *outLen is the plaintext
// length after the padding is removed.
CrALResult C_Decrypt(uint32_t session, const uint8_t* input, uint32_t inLen, uint8_t* output, uint32_t* outLen);
// For the block ciphers, decrypts all but the last block of the input; the final call is given
// the same input and decrypts that last block.
CrALResult C_DecryptUpdate(uint32_t session, const uint8_t* input, uint32_t inLen, uint8_t* output,
                           uint32_t* outLen);
CrALResult C_DecryptFinal(uint32_t session, const uint8_t* input, uint32_t inLen, uint8_t* output,
                          uint32_t* outLen);

// Imports a key. Without an unwrapping key and encrypt type 0 the data is a plain key of the
// session's symmetric algorithm (its length must be one the algorithm's mapping admits); with
// encrypt type 1 or 2 it is an RSA (4136 bytes) or EC/ECDH (240 bytes) key record in wire form,
// converted to host form in place in the caller's buffer. With an unwrapping key and encrypt
// type 1 or 2 the data is a symmetric key encrypted under that RSA key; its plain length must be
// one the symmetric algorithm admits (CRAL_KEY_SIZE_INVALID). The new handle goes to *key.
CrALResult C_UnwrapKey(uint32_t session, uint32_t unwrappingKey, uint8_t* data, uint32_t length, uint32_t* key);
// Deletes a key; keys belong to the layer, so any session may delete any key.
CrALResult C_DeleteKey(uint32_t session, uint32_t key);

#ifdef __cplusplus
}
#endif
