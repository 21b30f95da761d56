#pragma once
// The C layer's key getters: thin forwards to the key manager for the operations of a session.

#include <stdint.h>

#include "CrAL/CrALKeyRecords.h"
#include "CrAL/CrALResult.h"

// The bytes and length of a stored key, read as a key of the session's symmetric algorithm.
// bytes needs room for the longest symmetric key (32 bytes). CRAL_NOT_INITIALIZED,
// CRAL_SESSION_HANDLE_INVALID, then CRAL_KMM_INVALID when the key is unknown or of another
// algorithm.
CrALResult CrALGetSymmetricKeyBytes(uint32_t session, uint32_t key, uint8_t* bytes, uint32_t* length);

// A part of a stored key pair: 1 public, 2 private. The key manager's answer.
CrALResult CrALGetRSAKeyPart(uint32_t session, CrALRSAKeyRecord* record, uint32_t key, uint32_t part);
CrALResult CrALGetECDHKeyPart(uint32_t session, CrALECKeyRecord* record, uint32_t key, uint32_t part);
CrALResult CrALGetECKeyPart(uint32_t session, CrALECKeyRecord* record, uint32_t key, uint32_t part);
